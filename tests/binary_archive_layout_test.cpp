/*
 * Pins down the exact bytes that binary_woarchive produces, by running a few saves on a fresh
 * archive and comparing the result with literal octets. Output consists of 4-byte units, one
 * wchar_t each; shorter data is filled up with zero bytes, and strings are preceded by an 8-byte
 * length. The literals hold for a little-endian platform with 4-byte wchar_t and 8-byte long. An
 * archive must be destroyed, and so flushed, before its output is compared, and its destructor
 * also gives the stream its former locale back.
 */
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>

#include "binary_archive_support.hpp"

namespace {

namespace ka = kelvo::archive;
using binary_test::hex;
using binary_test::length_item;
using binary_test::octets;

class BinaryLayout : public binary_test::scratch_file {
protected:
    // The bytes a file holds after `body` ran on a binary_woarchive over it.
    std::string written(unsigned int flags,
                        const std::function<void(ka::binary_woarchive&)>& body) {
        {
            std::wofstream os(path, std::ios::binary);
            // Declared after the stream, so it is destroyed first and can still flush into it;
            // then the stream closes. Reading the file inside this scope could miss buffered
            // bytes.
            ka::binary_woarchive oa(os, flags);
            body(oa);
        }
        return file_bytes();
    }
};

TEST_F(BinaryLayout, HeaderIsLiteral) {
    // The signature length takes 8 bytes, the 19 characters and one zero byte take 20, and six
    // units take 24, which makes 52. The version is therefore at offset 28; native type sizes
    // follow it, and the last unit is a byte-order probe that would read 0, 0, 0, 1 on a
    // big-endian machine.
    const std::string expected =
        octets({19, 0, 0, 0, 0, 0, 0, 0}) + "kelvo_serialization" + octets({0}) +
        octets({1, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0});
    ASSERT_EQ(expected.size(), 52u);
    EXPECT_EQ(hex(written(0, [](ka::binary_woarchive&) {})), hex(expected));
}

TEST_F(BinaryLayout, NoHeaderWritesNothingAtConstruction) {
    EXPECT_EQ(written(ka::no_header, [](ka::binary_woarchive&) {}), "");
    // The tag-check bit means nothing to binary archives.
    EXPECT_EQ(written(ka::no_header | ka::tag_checking, [](ka::binary_woarchive&) {}), "");
}

TEST_F(BinaryLayout, NoCodecvtKeepsTheLocaleAndStillWritesTheHeaderInUnits) {
    std::wstringstream ss;
    const std::locale before = ss.getloc();
    {
        // A string stream keeps wchar_t units as they are, with no conversion to bytes, so the
        // archive works here without its facet.
        ka::binary_woarchive oa(ss, ka::no_codecvt);
        EXPECT_TRUE(ss.getloc() == before);
    }
    const std::wstring units = ss.str();
    // 52 header bytes make 13 units: two for the 64-bit length (19, then its zero upper half),
    // five for the signature and six for the rest.
    ASSERT_EQ(units.size(), 13u);
    EXPECT_EQ(units[0], 19);
    EXPECT_EQ(units[1], 0);
    // The first character lands in the lowest byte: 'k' is 0x6B, 'e' 0x65, 'l' 0x6C and 'v' 0x76.
    EXPECT_EQ(units[2], 0x766C656B);  // "kelv"
    EXPECT_EQ(units[6], 0x006E6F69);  // "ion" and a zero pad byte
    const std::wstring tail = {1, 4, 8, 4, 8, 1};
    EXPECT_EQ(units.substr(7), tail);
}

TEST_F(BinaryLayout, WithTheFacetTheStreamUsesItOnlyWhileTheArchiveLives) {
    std::wofstream os(path, std::ios::binary);
    const std::locale before = os.getloc();
    {
        ka::binary_woarchive oa(os, ka::no_header);
        // A locale with a facet put into it has no name and compares equal just to its own copies,
        // so this shows that the archive imbued another one.
        EXPECT_FALSE(os.getloc() == before);
        // use_facet returns the facet by its standard base type; the pointer form of dynamic_cast
        // then yields null, instead of throwing, if it is some other codecvt.
        EXPECT_NE(dynamic_cast<const ka::codecvt_null<wchar_t>*>(
                      &std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(os.getloc())),
                  nullptr);
        oa.save(1);
    }
    EXPECT_TRUE(os.getloc() == before);
    // The destructor flushed: the item is in the file while the stream is still open.
    EXPECT_EQ(file_bytes(), octets({1, 0, 0, 0}));
}

// One row of the table below, with the bytes expected after no_header.
struct layout_case {
    // The rows have no names, so SCOPED_TRACE prints this number to show which one failed.
    int line;
    // Rows for plain values use the archive itself; rows for tokens take its basic_oarchive base,
    // to which the argument converts.
    std::function<void(ka::binary_woarchive&)> body;
    std::string bytes;
};

TEST_F(BinaryLayout, ItemsAreLiteral) {
    const unsigned char block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Padding is zero and does not extend the sign: short -2 gives FE FF 00 00, and class id -1
    // gives FF FF 00 00, so a class id is stored in 16 bits. An optional class id writes nothing
    // at all. A zero inside a std::string is kept, since the length item and not a terminator ends
    // the text. The wide character 0xFFFFFFFF has a row because it equals the stream's eof value
    // and must be written all the same.
    const layout_case cases[] = {
        // Raw blocks: padded to whole units, no count.
        {__LINE__, [&](auto& a) { a.save_binary(block, 0); }, ""},
        {__LINE__, [&](auto& a) { a.save_binary(block, 1); }, octets({1, 0, 0, 0})},
        {__LINE__, [&](auto& a) { a.save_binary(block, 4); }, octets({1, 2, 3, 4})},
        {__LINE__, [&](auto& a) { a.save_binary(block, 5); }, octets({1, 2, 3, 4, 5, 0, 0, 0})},
        {__LINE__, [&](auto& a) { a.save_binary(block + 1, 9); },  // not unit-aligned
         octets({2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0})},
        // Narrow strings: length item, then 4 characters to a unit.
        {__LINE__, [](auto& a) { a.save(std::string()); }, length_item(0)},
        {__LINE__, [](auto& a) { a.save(std::string("abcd")); }, length_item(4) + "abcd"},
        {__LINE__, [](auto& a) { a.save("abcde"); },
         length_item(5) + "abcd" + octets({0x65, 0, 0, 0})},
        {__LINE__, [](auto& a) { a.save(std::string("a\0b", 3)); },
         length_item(3) + octets({0x61, 0, 0x62, 0})},
        // Wide strings: length in characters, then one unit per character.
        {__LINE__, [](auto& a) { a.save(std::wstring()); }, length_item(0)},
        {__LINE__, [](auto& a) { a.save(L"xy\u20AC"); },
         length_item(3) + octets({0x78, 0, 0, 0, 0x79, 0, 0, 0, 0xAC, 0x20, 0, 0})},
        {__LINE__, [](auto& a) { a.save(std::wstring(1, static_cast<wchar_t>(0xFFFFFFFFu))); },
         length_item(1) + octets({0xFF, 0xFF, 0xFF, 0xFF})},
        // Arithmetic values: their native images, padded.
        {__LINE__, [](auto& a) { a.save(true); }, octets({1, 0, 0, 0})},
        {__LINE__, [](auto& a) { a.save('A'); }, octets({0x41, 0, 0, 0})},
        {__LINE__, [](auto& a) { a.save(static_cast<signed char>(-1)); }, octets({0xFF, 0, 0, 0})},
        {__LINE__, [](auto& a) { a.save(static_cast<short>(-2)); }, octets({0xFE, 0xFF, 0, 0})},
        {__LINE__, [](auto& a) { a.save(static_cast<unsigned short>(0xBEEF)); },
         octets({0xEF, 0xBE, 0, 0})},
        {__LINE__, [](auto& a) { a.save(0x01020304); }, octets({4, 3, 2, 1})},
        {__LINE__, [](auto& a) { a.save(-1L); },
         octets({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {__LINE__, [](auto& a) { a.save(0x0102030405060708ULL); },
         octets({8, 7, 6, 5, 4, 3, 2, 1})},
        {__LINE__, [](auto& a) { a.save(1.0f); }, octets({0, 0, 0x80, 0x3F})},
        {__LINE__, [](auto& a) { a.save(1.0); }, octets({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {__LINE__, [](auto& a) { a.save(L'\u20AC'); }, octets({0xAC, 0x20, 0, 0})},
        // Tokens, through the core part's virtual slots.
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::version_type(0xFF)); },
         octets({0xFF, 0, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::object_id_type(0x12345678)); },
         octets({0x78, 0x56, 0x34, 0x12})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::object_reference_type(7)); },
         octets({7, 0, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_id_type(-1)); },
         octets({0xFF, 0xFF, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_id_type(32767)); },
         octets({0xFF, 0x7F, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_id_type(-32768)); },
         octets({0x00, 0x80, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_id_reference_type(5)); },
         octets({5, 0, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_id_optional_type(3)); },
         ""},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::tracking_type(true)); },
         octets({1, 0, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::tracking_type(false)); },
         octets({0, 0, 0, 0})},
        {__LINE__, [](ka::detail::basic_oarchive& a) { a.vsave(ka::class_name_type("ab::c")); },
         length_item(5) + "ab::" + octets({0x63, 0, 0, 0})},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.line);
        // Opening the file for output truncates it, so rows do not see each other's bytes. Both
        // sides go through hex to keep a mismatch readable when the bytes are not printable.
        EXPECT_EQ(hex(written(ka::no_header, c.body)), hex(c.bytes));
    }
}

TEST_F(BinaryLayout, ItemsFollowEachOtherWithoutSeparators) {
    // Flags of 0 bring in the header, so the items start at offset 52. "hi" gets two pad bytes and
    // the 16-bit -3 (FD FF) gets two more, which keeps the next item on a unit boundary.
    const std::string bytes = written(0, [](ka::binary_woarchive& a) {
        a.vsave(ka::class_id_type(1));
        a.save(std::string("hi"));
        a.save(std::int16_t{-3});
    });
    EXPECT_EQ(hex(bytes), hex(binary_test::header_bytes() + octets({1, 0, 0, 0}) + length_item(2) +
                              octets({0x68, 0x69, 0, 0, 0xFD, 0xFF, 0, 0})));
}

TEST_F(BinaryLayout, LongItemsAreWrittenWhole) {
    // 100003 leaves a remainder of 3 when divided by 4, so exactly one zero byte must follow the
    // text. The block of 1 << 20 bytes is a whole number of units and gets none.
    std::string text(100003, 'q');
    std::wstring wide(70001, L'\u00E9');
    std::string block(1 << 20, '\0');
    // The cast keeps i * 7 modulo 256, a pattern that repeats after 256 bytes, so a lost or
    // shifted piece shows up unless it is a multiple of that long.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    const std::string bytes = written(ka::no_header, [&](ka::binary_woarchive& a) {
        a.save(text);
        a.save(wide);
        a.save_binary(block.data(), block.size());
    });
    std::string wide_bytes;
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide_bytes += octets({0xE9, 0, 0, 0});
    // Comparing inside EXPECT_TRUE keeps a failure from printing some 1.4 million bytes.
    EXPECT_TRUE(bytes == length_item(text.size()) + text + octets({0}) + length_item(wide.size()) +
                             wide_bytes + block);
}

}  // namespace
