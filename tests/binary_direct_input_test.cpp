// The binary input archive takes items that its stream buffer already holds straight from the
// buffer's get area, and leaves everything else (refills, the end of the input, buffers that
// keep no get area, tied streams) to the stream's own path. Both paths must read the same
// units, stop at the same place and fail at the same call.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

namespace ka = kelvo::archive;

constexpr wchar_t eof_char = static_cast<wchar_t>(-1);
constexpr wchar_t sentinel = L'Z';

// Serves its units `chunk` at a time through the get area, or, with chunk 0, keeps no get
// area and answers unit by unit as an unbuffered buffer does. Counts the block reads the
// archive asks of it.
class chunked_source : public std::wstreambuf {
public:
    chunked_source(std::wstring units, std::size_t chunk)
        : units_(std::move(units)), chunk_(chunk), area_(std::max<std::size_t>(chunk, 1)) {}

    int block_reads = 0;

protected:
    int_type underflow() override {
        if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (at_ == units_.size()) return traits_type::eof();
        if (chunk_ == 0) return traits_type::to_int_type(units_[at_]);
        const std::size_t n = std::min(chunk_, units_.size() - at_);
        std::copy_n(units_.data() + at_, n, area_.data());
        at_ += n;
        setg(area_.data(), area_.data(), area_.data() + n);
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override {
        if (chunk_ != 0) return std::wstreambuf::uflow();
        if (at_ == units_.size()) return traits_type::eof();
        return traits_type::to_int_type(units_[at_++]);
    }
    std::streamsize xsgetn(wchar_t* s, std::streamsize n) override {
        ++block_reads;
        return std::wstreambuf::xsgetn(s, n);
    }

private:
    std::wstring units_;
    std::size_t chunk_;
    std::vector<wchar_t> area_;
    std::size_t at_ = 0;
};

// One item of the test archive: how it is written, how it is read back (as text, for the
// transcript) and how many units it takes.
struct item {
    std::function<void(ka::binary_woarchive&)> save;
    std::function<std::string(ka::binary_wiarchive&)> load;
    std::size_t units;
};

template <class T>
std::string bytes_of(const T* data, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(data), n * sizeof(T));
}

template <class T>
item value(T t, std::size_t units) {
    return {[t](ka::binary_woarchive& oa) { oa << t; },
            [](ka::binary_wiarchive& ia) {
                T back{};
                ia >> back;
                return bytes_of(&back, 1);
            },
            units};
}

item narrow(std::string s) {
    return {[s](ka::binary_woarchive& oa) { oa << s; },
            [](ka::binary_wiarchive& ia) {
                std::string back;
                ia >> back;
                return back;
            },
            2 + (s.size() + 3) / 4};
}

item wide(std::wstring s) {
    return {[s](ka::binary_woarchive& oa) { oa << s; },
            [](ka::binary_wiarchive& ia) {
                std::wstring back;
                ia >> back;
                return bytes_of(back.data(), back.size());
            },
            2 + s.size()};
}

item wide_into_buffer(std::wstring s) {
    return {[s](ka::binary_woarchive& oa) { oa << s; },
            [](ka::binary_wiarchive& ia) {
                wchar_t back[16];
                ia.load(back, 16);
                return bytes_of(back, std::wcslen(back));
            },
            2 + s.size()};
}

item block(std::string bytes) {
    return {[bytes](ka::binary_woarchive& oa) { oa.save_binary(bytes.data(), bytes.size()); },
            [n = bytes.size()](ka::binary_wiarchive& ia) {
                std::string back(n, '?');
                ia.load_binary(back.data(), n);
                return back;
            },
            (bytes.size() + 3) / 4};
}

// Every kind of item, of one and of several units, unaligned blocks and strings included.
std::vector<item> plain_items() {
    return {value<int>(7, 1),
            value<double>(2.5, 2),
            value<bool>(true, 1),
            narrow("abcde"),
            value<short>(-3, 1),
            wide(L"xyz"),
            block("\x01\x02\x03\x04\x05\x06"),
            narrow(""),
            value<long>(1234567890123L, 2),
            wide_into_buffer(L"pointer"),
            value<char>('q', 1),
            block("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F")};
}

// The same, with the end-of-file value in every position an item can hold it.
std::vector<item> eof_valued_items() {
    std::vector<item> items = plain_items();
    const std::string ff(9, '\xFF');
    std::vector<item> more = {value<int>(-1, 1),
                              value<wchar_t>(eof_char, 1),
                              wide(std::wstring(5, eof_char)),
                              value<long>(-1L, 2),
                              narrow(ff),
                              block(ff.substr(0, 1)),
                              block(ff.substr(0, 4)),
                              block(ff),
                              wide_into_buffer(L"a\xFFFFFFFF"
                                               L"b\xFFFFFFFF"),
                              value<int>(-1, 1)};
    // Interleaved, so that the FF units meet the ends of every chunk size below.
    std::vector<item> mixed;
    for (std::size_t i = 0; i < std::max(items.size(), more.size()); ++i) {
        if (i < more.size()) mixed.push_back(more[i]);
        if (i < items.size()) mixed.push_back(items[i]);
    }
    return mixed;
}

std::wstring archive_of(const std::vector<item>& items) {
    std::wostringstream os;
    {
        ka::binary_woarchive oa(os, ka::no_header);
        for (const item& i : items)
            i.save(oa);
    }
    return os.str();
}

// What each load gave back, then the first failure's code, as one line per call.
std::vector<std::string> transcript(std::wistream& is, const std::vector<item>& items) {
    std::vector<std::string> lines;
    ka::binary_wiarchive ia(is, ka::no_header);
    for (const item& i : items) {
        try {
            lines.push_back(i.load(ia));
        } catch (const ka::archive_exception& e) {
            lines.push_back("failed: " + std::to_string(e.code));
            break;
        }
    }
    return lines;
}

std::vector<std::string> expected_transcript(const std::vector<item>& items) {
    std::wistringstream is(archive_of(items));
    return transcript(is, items);
}

struct source_case {
    const char* name;
    std::size_t chunk;  // 0: no get area
};

TEST(BinaryDirectInput, ItemsSplitAcrossRefillsComeBackWholeAndTheReadStopsAtTheArchivesEnd) {
    const std::vector<item> items = eof_valued_items();
    const std::wstring units = archive_of(items);
    std::vector<std::string> expected;
    {
        std::wistringstream is(units);
        expected = transcript(is, items);
    }
    // The values themselves, not only agreement between the paths.
    ASSERT_EQ(expected.size(), items.size());
    EXPECT_EQ(expected[0], bytes_of(std::vector<int>{-1}.data(), 1));
    EXPECT_EQ(expected[7], std::string("abcde"));
    EXPECT_EQ(expected[8], std::string(9, '\xFF'));
    EXPECT_EQ(expected[12], std::string(4, '\xFF'));
    EXPECT_EQ(expected.back(), std::string("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"));
    for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 13u, 16u, 17u, 64u}) {
        SCOPED_TRACE(chunk);
        chunked_source source(units + std::wstring(3, sentinel), chunk);
        std::wistream is(&source);
        EXPECT_EQ(transcript(is, items), expected);
        EXPECT_EQ(source.sgetc(), std::char_traits<wchar_t>::to_int_type(sentinel));
    }
}

TEST(BinaryDirectInput, BufferWithoutGetAreaReadsTheSameAndStopsAtTheArchivesEnd) {
    const std::vector<item> items = plain_items();
    chunked_source source(archive_of(items) + sentinel, 0);
    std::wistream is(&source);
    EXPECT_EQ(transcript(is, items), expected_transcript(items));
    EXPECT_EQ(source.sbumpc(), std::char_traits<wchar_t>::to_int_type(sentinel));
}

// Cut after every unit, the archive fails at the call whose item the cut reaches, with
// stream_error, after the same values, whichever way the stream buffer serves it.
TEST(BinaryDirectInput, CutShortArchiveFailsAtTheCallThatNeededTheMissingUnits) {
    const std::vector<item> items = plain_items();
    const std::wstring units = archive_of(items);
    const std::vector<std::string> whole = expected_transcript(items);
    const source_case sources[] = {{"one get area", units.size()},
                                   {"chunks of 1", 1},
                                   {"chunks of 3", 3},
                                   {"chunks of 5", 5},
                                   {"no get area", 0}};
    std::size_t item_end = 0;
    std::size_t failing = 0;
    for (std::size_t cut = 0; cut < units.size(); ++cut) {
        while (item_end + items[failing].units <= cut)
            item_end += items[failing++].units;
        std::vector<std::string> expected(whole.begin(),
                                          whole.begin() + static_cast<std::ptrdiff_t>(failing));
        expected.push_back("failed: " + std::to_string(ka::archive_exception::stream_error));
        for (const source_case& s : sources) {
            SCOPED_TRACE(std::string(s.name) + ", cut after unit " + std::to_string(cut));
            chunked_source source(units.substr(0, cut), s.chunk);
            std::wistream is(&source);
            EXPECT_EQ(transcript(is, items), expected);
        }
    }
}

// Held items are copied from the get area: no block read of the buffer per item.
TEST(BinaryDirectInput, HeldItemsAreTakenWithoutBlockReads) {
    const std::vector<item> items = plain_items();
    const std::wstring units = archive_of(items);
    chunked_source source(units, units.size());
    std::wistream is(&source);
    EXPECT_EQ(transcript(is, items), expected_transcript(items));
    EXPECT_EQ(source.block_reads, 0);
}

class sync_counter : public std::wstreambuf {
public:
    int syncs = 0;

protected:
    int sync() override {
        ++syncs;
        return 0;
    }
};

// A tied stream is flushed before each read, as the stream's own read does.
TEST(BinaryDirectInput, TiedStreamIsFlushedBeforeEachRead) {
    const std::vector<item> items = {value<int>(5, 1), value<double>(0.5, 2)};
    std::wistringstream is(archive_of(items));
    sync_counter tied_buffer;
    std::wostream tied_to(&tied_buffer);
    is.tie(&tied_to);
    ka::binary_wiarchive ia(is, ka::no_header);
    int i = 0;
    ia >> i;
    EXPECT_EQ(tied_buffer.syncs, 1);
    double d = 0;
    ia >> d;
    EXPECT_EQ(tied_buffer.syncs, 2);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(d, 0.5);
}

}  // namespace
