// Wide characters whose value is the end-of-file mark (0xFFFFFFFF, wchar_t(-1)) are data
// like any other: the text and binary archives write every one of them and read them back,
// across the stream buffer's refills, through a real file and through small buffers.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

namespace ka = kelvo::archive;

constexpr wchar_t eof_char = static_cast<wchar_t>(-1);

// The contents: wide strings in which the end-of-file value stands alone, in runs, next to
// its neighbours 0xFFFFFFFE and 0, and at every position around the usual buffer sizes.
std::vector<std::wstring> samples() {
    std::vector<std::wstring> s;
    s.push_back(std::wstring(1, eof_char));
    s.push_back(std::wstring(3, eof_char));
    s.push_back(std::wstring(100000, eof_char));
    std::wstring mixed;
    for (int i = 0; i < 30000; ++i) {
        mixed += (i % 3 == 0) ? eof_char : static_cast<wchar_t>(L'a' + i % 26);
        if (i % 7 == 0) mixed += static_cast<wchar_t>(-2);
        if (i % 11 == 0) mixed += L'\0';
    }
    s.push_back(mixed);
    std::wstring sparse(20000, L'x');
    for (std::size_t i = 1000; i < sparse.size(); i += 1021)
        sparse[i] = eof_char;
    s.push_back(sparse);
    return s;
}

struct contents {
    std::vector<std::wstring> strings;
    wchar_t value = eof_char;
    int number = -1;
};

template <class OArchive>
void save_contents(std::wostream& os, const contents& c) {
    OArchive oa(os);
    for (const std::wstring& s : c.strings) {
        oa << s;
        oa << c.value;
    }
    oa << c.number;
}

template <class IArchive>
void expect_contents(std::wistream& is, const contents& c) {
    IArchive ia(is);
    for (const std::wstring& expected : c.strings) {
        std::wstring s;
        ia >> s;
        ASSERT_EQ(s.size(), expected.size());
        EXPECT_TRUE(s == expected)
            << "first difference at "
            << std::mismatch(s.begin(), s.end(), expected.begin()).first - s.begin();
        wchar_t value = 0;
        ia >> value;
        EXPECT_EQ(value, c.value);
    }
    int number = 0;
    ia >> number;
    EXPECT_EQ(number, c.number);
}

template <class OArchive, class IArchive>
struct kind {
    using oarchive = OArchive;
    using iarchive = IArchive;
};

template <class Kind>
class EofValuedChars : public ::testing::Test {};

using kinds = ::testing::Types<kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::binary_woarchive, ka::binary_wiarchive>>;
struct kind_names {
    template <class Kind>
    static std::string GetName(int) {
        return std::is_same_v<typename Kind::oarchive, ka::text_woarchive> ? "text" : "binary";
    }
};
TYPED_TEST_SUITE(EofValuedChars, kinds, kind_names);

TYPED_TEST(EofValuedChars, SurviveARealFile) {
    const std::string path = ::testing::TempDir() + "kelvo_eof_valued_" +
                             std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const contents c{samples()};
    {
        std::wofstream os(path, std::ios::binary);
        save_contents<typename TypeParam::oarchive>(os, c);
        ASSERT_TRUE(os.good());
    }
    {
        std::wifstream is(path, std::ios::binary);
        expect_contents<typename TypeParam::iarchive>(is, c);
    }
    std::remove(path.c_str());
}

// A stream buffer with a put area and a get area of `size` characters that behaves as a file
// buffer does at their ends: overflow(eof) only makes room, and underflow answers the first
// character of a refill, which for 0xFFFFFFFF is the end-of-file value.
class small_buffer : public std::wstreambuf {
public:
    explicit small_buffer(std::size_t size, std::wstring input = L"")
        : area_(size), input_(std::move(input)) {
        setp(area_.data(), area_.data() + area_.size());
    }
    std::wstring written() {
        drain();
        return output_;
    }

protected:
    int_type overflow(int_type c) override {
        drain();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (area_.empty()) {
            output_ += traits_type::to_char_type(c);
            return c;
        }
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        drain();
        return 0;
    }
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (position_ == input_.size()) return traits_type::eof();
        const std::size_t n = std::min(get_.size(), input_.size() - position_);
        std::copy_n(input_.data() + position_, n, get_.data());
        position_ += n;
        setg(get_.data(), get_.data(), get_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    void drain() {
        output_.append(pbase(), pptr());
        setp(area_.data(), area_.data() + area_.size());
    }

    std::vector<wchar_t> area_;
    std::wstring output_;
    std::wstring input_;
    std::size_t position_ = 0;
    std::vector<wchar_t> get_ = std::vector<wchar_t>(std::max<std::size_t>(area_.size(), 1));
};

TYPED_TEST(EofValuedChars, SurviveSmallBuffersOfEverySize) {
    const contents c{{std::wstring(40, eof_char),
                      L"a\xFFFFFFFF"
                      L"b",
                      std::wstring(7, eof_char)}};
    for (std::size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 64u}) {
        SCOPED_TRACE(size);
        small_buffer out(size);
        {
            std::wostream os(&out);
            save_contents<typename TypeParam::oarchive>(os, c);
            EXPECT_TRUE(os.good());
        }
        small_buffer in(size, out.written());
        std::wistream is(&in);
        expect_contents<typename TypeParam::iarchive>(is, c);
    }
}

// The text archive's characters are those written, in place: nothing dropped, nothing added.
TEST(EofValuedCharsText, WrittenInPlace) {
    small_buffer out(2);
    {
        std::wostream os(&out);
        ka::text_woarchive oa(os, ka::no_header);
        oa << std::wstring(5, eof_char) << std::wstring(L"x\xFFFFFFFF");
    }
    const std::wstring expected =
        std::wstring(L"5 ") + std::wstring(5, eof_char) + L" 2 x" + std::wstring(1, eof_char);
    EXPECT_TRUE(out.written() == expected);
}

// A buffer with no put area that cannot step back cannot store the end-of-file value: the
// save is refused instead of losing the character.
TYPED_TEST(EofValuedChars, BufferThatCannotStoreItFailsTheSave) {
    small_buffer out(0);
    std::wostream os(&out);
    bool refused = false;
    try {
        typename TypeParam::oarchive oa(os, ka::no_header);
        oa << std::wstring(3, eof_char);
        oa << 1;
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
        refused = true;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
