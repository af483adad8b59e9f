#include <kelvo/archive/detail/get_area.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
