#include <kelvo/archive/detail/get_area.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unbuffered_source.hpp"

namespace {

using area = kelvo::archive::detail::get_area<wchar_t, std::char_traits<wchar_t>>;

// The held characters, after asking the buffer to fill its get area when it is empty, as the
// readers do before they fall back to single-character reads.
area::view refilled(std::wstreambuf& buffer) {
    const area::view v = area::held(buffer);
    if (!v.empty() || buffer.sgetc() == WEOF) return v;
    return area::held(buffer);
}

TEST(GetArea, StringBufferShowsItsCharactersAndConsumingMovesTheReadPosition) {
    std::wstringbuf buffer(L"abcdef");
    ASSERT_EQ(buffer.sbumpc(), L'a');
    const area::view v = refilled(buffer);
    ASSERT_EQ(std::wstring(v.first, v.last), L"bcdef");
    area::consume(buffer, 3);
    EXPECT_EQ(buffer.sgetc(), L'e');
    area::consume(buffer, 2);
    EXPECT_TRUE(refilled(buffer).empty());
    EXPECT_EQ(buffer.sgetc(), WEOF);
}

// Reads every character the buffer can deliver through views of its get area.
std::wstring drain(std::wstreambuf& buffer) {
    std::wstring read;
    for (area::view v = refilled(buffer); !v.empty(); v = refilled(buffer)) {
        read.append(v.first, v.last);
        area::consume(buffer, v.size());
    }
    return read;
}

TEST(GetArea, StringStreamWrittenAfterReadingShowsTheNewCharacters) {
    std::wstringstream stream;
    stream << L"ab";
    EXPECT_EQ(drain(*stream.rdbuf()), L"ab");
    stream << L"cd";
    EXPECT_EQ(drain(*stream.rdbuf()), L"cd");
}

TEST(GetArea, FileBufferRefillsBlockByBlockUntilTheEnd) {
    const std::string path = ::testing::TempDir() + "get_area_test.txt";
    const std::wstring text(20000, L'x');
    {
        std::wofstream out(path);
        out << text << L'y';
    }
    std::wifstream in(path);
    EXPECT_EQ(drain(*in.rdbuf()), text + L'y');
    std::remove(path.c_str());
}

TEST(GetArea, BufferWithoutGetAreaGivesAnEmptyViewAndKeepsItsCharacters) {
    kelvo_test::unbuffered_source buffer(L"xy");
    EXPECT_TRUE(refilled(buffer).empty());
    EXPECT_EQ(buffer.sbumpc(), L'x');
    EXPECT_EQ(buffer.sbumpc(), L'y');
}

// A buffer whose get area shows one chunk at a time, filled only by underflow.
class chunked_buffer : public std::wstreambuf {
public:
    explicit chunked_buffer(std::vector<std::wstring> chunks) : chunks_(std::move(chunks)) {}

protected:
    int_type underflow() override {
        if (next_ == chunks_.size()) return traits_type::eof();
        std::wstring& chunk = chunks_[next_++];
        setg(chunk.data(), chunk.data(), chunk.data() + chunk.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::vector<std::wstring> chunks_;
    std::size_t next_ = 0;
};

const wchar_t eof_valued = static_cast<wchar_t>(-1);

// The buffer a case starts from, what held_or_refill answers, the view it leaves and the
// answer of the refill (or the untouched sentinel when characters were held).
struct refill_case {
    const char* name;
    std::function<std::unique_ptr<std::wstreambuf>()> make;
    bool answer;
    std::wstring view;
    std::wint_t next;
};

const std::wint_t untouched = L'?';

const refill_case refill_cases[] = {
    {"held",
     [] {
         auto b = std::make_unique<chunked_buffer>(std::vector<std::wstring>{L"ab"});
         b->sgetc();
         return std::unique_ptr<std::wstreambuf>(std::move(b));
     },
     true, L"ab", untouched},
    {"refilled",
     [] { return std::make_unique<chunked_buffer>(std::vector<std::wstring>{L"ab", L"cd"}); },
     true, L"ab", L'a'},
    {"end of input", [] { return std::make_unique<chunked_buffer>(std::vector<std::wstring>{}); },
     false, L"", WEOF},
    {"refill starting with the end-of-file value",
     [] {
         return std::make_unique<chunked_buffer>(
             std::vector<std::wstring>{std::wstring{eof_valued, L'z'}});
     },
     false, std::wstring{eof_valued, L'z'}, WEOF},
    {"no get area", [] { return std::make_unique<kelvo_test::unbuffered_source>(L"q"); }, true,
     L"", L'q'},
};

TEST(GetArea, HeldOrRefillTakesTheViewAndRefillsOnlyAnEmptyOne) {
    for (const refill_case& c : refill_cases) {
        const auto buffer = c.make();
        area::view v;
        std::wint_t next = untouched;
        EXPECT_EQ(area::held_or_refill(*buffer, v, next), c.answer) << c.name;
        EXPECT_EQ(std::wstring(v.first, v.last), c.view) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }
}

}  // namespace
