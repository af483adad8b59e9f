/*
 * Checks that a locale facet carries wchar_t values to and from char sequences as their four
 * native bytes, whatever the value. One group of tests calls the facet directly on arrays and
 * checks the result code together with how far both the source and the destination pointers
 * advanced. The other group imbues wide file streams with the same locale and uses narrow streams
 * on the same file to see or plant the raw bytes. Each file test closes its writer before a reader
 * opens the path, so buffered output has reached the file.
 */
#include <kelvo/archive/codecvt_null.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using cvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

static_assert(sizeof(wchar_t) == 4, "the byte expectations below assume 32-bit wchar_t");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the byte expectations below assume a little-endian platform");

std::locale null_locale() {
    // The zero is the facet's initial reference count, which hands ownership to the locale: the
    // facet is deleted with the last locale that holds it. Other facets stay those of the classic
    // locale.
    return std::locale(std::locale::classic(), new kelvo::archive::codecvt_null<wchar_t>(0));
}

class CodecvtNull : public ::testing::Test {
protected:
    // Must be declared before cvt, since members initialise in order and the reference points into
    // a facet this locale keeps alive.
    std::locale loc = null_locale();
    // Found under the base's id: the facet replaces the locale's wide conversion.
    const cvt_type& cvt = std::use_facet<cvt_type>(loc);
    std::mbstate_t state{};
};

TEST_F(CodecvtNull, IsFiledUnderTheStandardConversionId) {
    EXPECT_NE(dynamic_cast<const kelvo::archive::codecvt_null<wchar_t>*>(&cvt), nullptr);
    // A positive encoding() promises a fixed number of bytes per character, so a file buffer can
    // turn character positions into byte offsets, such as 3 characters into 12 bytes.
    EXPECT_EQ(cvt.encoding(), 4);
    EXPECT_EQ(cvt.max_length(), 4);
    EXPECT_FALSE(cvt.always_noconv());
}

TEST_F(CodecvtNull, OutWritesNativeBytes) {
    // 0xFFFFFFFF equals the wide end-of-file value and 0xD800 is a lone surrogate, so a Unicode
    // conversion would refuse them. 0x12345678 has four different bytes and so shows their order.
    const wchar_t from[] = {L'A', static_cast<wchar_t>(0xFFFFFFFFu), 0xD800, 0x12345678};
    char to[16];
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    ASSERT_EQ(cvt.out(state, from, from + 4, from_next, to, to + 16, to_next), cvt_type::ok);
    EXPECT_EQ(from_next, from + 4);
    EXPECT_EQ(to_next, to + 16);
    const unsigned char expected[16] = {0x41, 0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0x00, 0xD8, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(to, expected, 16), 0);
}

TEST_F(CodecvtNull, OutEmptyInput) {
    const wchar_t from[1] = {L'x'};
    char to[4];
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    EXPECT_EQ(cvt.out(state, from, from, from_next, to, to + 4, to_next), cvt_type::ok);
    EXPECT_EQ(from_next, from);
    EXPECT_EQ(to_next, to);
}

TEST_F(CodecvtNull, OutStopsWhenLessThanOneCharacterOfRoomIsLeft) {
    const wchar_t from[] = {L'A', L'B'};
    char to[7];
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    // Seven bytes take the first character and leave three, too few for the second, so the result
    // is partial with one character consumed.
    EXPECT_EQ(cvt.out(state, from, from + 2, from_next, to, to + 7, to_next), cvt_type::partial);
    EXPECT_EQ(from_next, from + 1);
    EXPECT_EQ(to_next, to + 4);
    EXPECT_EQ(std::memcmp(to, "A\0\0\0", 4), 0);

    EXPECT_EQ(cvt.out(state, from, from + 2, from_next, to, to + 3, to_next), cvt_type::partial);
    EXPECT_EQ(from_next, from);
    EXPECT_EQ(to_next, to);
}

TEST_F(CodecvtNull, InCases) {
    struct in_case {
        // Reported through SCOPED_TRACE, so a failure names its table row.
        int line;
        std::size_t bytes;  // input bytes offered
        std::size_t room;   // output characters offered
        cvt_type::result result;
        std::size_t consumed;  // bytes
        std::size_t stored;    // characters
    };
    // Input is consumed in groups of four until the room or the whole groups run out. With 10
    // bytes and room for 5, two groups are stored and the 2 bytes left over give partial. With 9
    // bytes and no room nothing is tried, so the result is ok.
    const in_case cases[] = {
        {__LINE__, 0, 4, cvt_type::ok, 0, 0},
        {__LINE__, 10, 5, cvt_type::partial, 8, 2},  // a 2-byte fragment is left
        {__LINE__, 8, 1, cvt_type::ok, 4, 1},        // a full output is not a shortage
        {__LINE__, 8, 2, cvt_type::ok, 8, 2},
        {__LINE__, 3, 2, cvt_type::partial, 0, 0},
        {__LINE__, 9, 0, cvt_type::ok, 0, 0},
    };
    const unsigned char bytes[12] = {0x41, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xD8, 0, 0};
    const wchar_t values[3] = {L'A', static_cast<wchar_t>(0xFFFFFFFFu), 0xD800};
    for (const in_case& c : cases) {
        SCOPED_TRACE(c.line);
        const char* from = reinterpret_cast<const char*>(bytes);
        wchar_t to[5] = {};
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        EXPECT_EQ(cvt.in(state, from, from + c.bytes, from_next, to, to + c.room, to_next),
                  c.result);
        EXPECT_EQ(static_cast<std::size_t>(from_next - from), c.consumed);
        // Fatal on mismatch, because the loop below uses this count to index the arrays.
        ASSERT_EQ(static_cast<std::size_t>(to_next - to), c.stored);
        for (std::size_t i = 0; i < c.stored; ++i)
            EXPECT_EQ(to[i], values[i]);
    }
}

TEST_F(CodecvtNull, LengthCountsWholeUnits) {
    const char bytes[11] = {};
    // The result counts bytes, while the last argument limits characters: 11 bytes hold two whole
    // units, hence 8.
    EXPECT_EQ(cvt.length(state, bytes, bytes + 11, 10), 8);
    EXPECT_EQ(cvt.length(state, bytes, bytes + 11, 1), 4);
    EXPECT_EQ(cvt.length(state, bytes, bytes + 11, 0), 0);
    EXPECT_EQ(cvt.length(state, bytes, bytes + 3, 5), 0);
}

class CodecvtNullFile : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time from sharing a file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kelvo_codecvt_null_" + std::to_string(::getpid()) + ".bin");
    void TearDown() override { std::filesystem::remove(path); }

    std::string file_bytes() const {
        // Read through a narrow stream, so the facet under test plays no part in the check.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(CodecvtNullFile, ArbitraryValuesRoundTripThroughAFile) {
    std::vector<wchar_t> values = {0,
                                   L'A',
                                   0xD800,
                                   0xDFFF,
                                   0x110000,
                                   static_cast<wchar_t>(0xFFFFFFFFu),
                                   static_cast<wchar_t>(0x80000000u),
                                   0x7FFFFFFF};
    // A fixed seed gives the same values on every run.
    std::mt19937 gen(7);
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<wchar_t>(gen()));
    {
        std::wofstream out(path, std::ios::binary);
        out.imbue(null_locale());
        out.write(values.data(), static_cast<std::streamsize>(values.size()));
        ASSERT_TRUE(out.good());
    }
    const std::string bytes = file_bytes();
    ASSERT_EQ(bytes.size(), values.size() * 4);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0A\0\0\0", 8));
    EXPECT_EQ(std::memcmp(bytes.data(), values.data(), bytes.size()), 0);

    std::wifstream in(path, std::ios::binary);
    in.imbue(null_locale());
    std::vector<wchar_t> back(values.size());
    // Read as a block and checked by count, because get() could not tell the stored 0xFFFFFFFF
    // from the end of the file.
    in.read(back.data(), static_cast<std::streamsize>(back.size()));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(values.size()));
    EXPECT_EQ(back, values);
    EXPECT_EQ(in.get(), std::wifstream::traits_type::eof());
}

TEST_F(CodecvtNullFile, LiteralBytesReadBack) {
    {
        std::ofstream out(path, std::ios::binary);
        // The explicit length is needed because the literal contains zero bytes.
        out.write("\x41\0\0\0\0\xD8\0\0", 8);
    }
    std::wifstream in(path, std::ios::binary);
    in.imbue(null_locale());
    EXPECT_EQ(in.get(), 0x41);
    EXPECT_EQ(in.get(), 0xD800);
    EXPECT_EQ(in.get(), std::wifstream::traits_type::eof());
}

TEST_F(CodecvtNullFile, TrailingFragmentIsNotACharacter) {
    {
        std::ofstream out(path, std::ios::binary);
        // One whole character followed by two bytes of a second.
        out.write("\x41\0\0\0\x42\0", 6);
    }
    std::wifstream in(path, std::ios::binary);
    in.imbue(null_locale());
    EXPECT_EQ(in.get(), 0x41);
    EXPECT_EQ(in.get(), std::wifstream::traits_type::eof());
    EXPECT_FALSE(in.good());
}

// A stream whose locale changes in the middle of reading (as when an archive on it is
// destroyed) must go on at the byte after the last character it delivered.
TEST_F(CodecvtNullFile, ChangingTheLocaleMidReadKeepsThePosition) {
    std::vector<wchar_t> values;
    // Consecutive values are all distinct, so a skipped, repeated or misaligned character after
    // the switch shows up in the comparison.
    for (unsigned i = 0; i < 5000; ++i)
        values.push_back(static_cast<wchar_t>(0x80808080u + i));
    {
        std::wofstream out(path, std::ios::binary);
        out.imbue(null_locale());
        out.write(values.data(), static_cast<std::streamsize>(values.size()));
    }
    std::wifstream in(path, std::ios::binary);
    in.imbue(null_locale());
    std::vector<wchar_t> back(values.size());
    in.read(back.data(), 3);
    // Three characters were delivered, so reading must resume at byte 12 even if the buffer has
    // already fetched more of the file.
    in.imbue(null_locale());
    in.read(back.data() + 3, static_cast<std::streamsize>(values.size() - 3));
    ASSERT_TRUE(in.good());
    EXPECT_EQ(back, values);
}

}  // namespace
