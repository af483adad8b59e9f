/*
 * Pins the exact characters text_woarchive puts on a wide stream for its header, separators,
 * bookkeeping tokens, strings, binary blocks and numbers. Most tests pass a lambda to written(),
 * which runs it against an archive on a fresh stream and returns the text once that archive is
 * destroyed, to be compared with a literal. Tokens go in through vsave on the base class, reached
 * by core(), while plain values use save and save_binary. Tests that depend on the stream's format
 * flags, or that compare two output routes, build their own streams because written() exposes
 * none.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/text_woarchive.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace ka = kelvo::archive;
using ka::text_woarchive;

// Everything an archive with `flags` writes on a fresh stream while `body` runs.
std::wstring written(unsigned int flags, const std::function<void(text_woarchive&)>& body) {
    std::wostringstream os;
    {
        // The inner scope destroys the archive before the text is taken, so anything its
        // destructor does to the stream is part of the result.
        text_woarchive oa(os, flags);
        body(oa);
    }
    return os.str();
}

// Without the header, an expected literal starts directly with the first item saved.
std::wstring written(const std::function<void(text_woarchive&)>& body) {
    return written(ka::no_header, body);
}

ka::detail::basic_oarchive& core(text_woarchive& oa) {
    return oa;
}

// Gives n consecutive byte values from 0x41, so 3 yields "ABC". The bytes differ from one another,
// so a dropped or swapped one changes the encoded text; up to n = 63 they also stay within 7 bits.
std::string ascii_bytes(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(0x41 + i);
    return bytes;
}

TEST(TextArchiveLayout, WorkedExample) {
    // Flags 0 keep the header: the length 19, the 19-character name, then 1. The three tokens and
    // 42 follow, each after a space, and the string becomes "2 ab". The object id opens a new
    // line, the block brings its own line feeds, and the final 0 has no space before it because
    // the block has just ended a line.
    const std::wstring text = written(0, [](text_woarchive& oa) {
        core(oa).vsave(ka::class_id_type(0));
        core(oa).vsave(ka::tracking_type(false));
        core(oa).vsave(ka::version_type(1));
        oa.save(42);
        oa.save(std::wstring(L"ab"));
        core(oa).vsave(ka::object_id_type(3));
        oa.save_binary("ABC", 3);
        core(oa).vsave(ka::version_type(0));
    });
    EXPECT_EQ(text, L"19 kelvo_serialization 1 0 0 1 42 2 ab\n3\n\nQUJD=\n0");
}

TEST(TextArchiveLayout, HeaderAlone) {
    EXPECT_EQ(written(0, [](text_woarchive&) {}), L"19 kelvo_serialization 1");
    // Leaving out the facet must not change a character of the header.
    EXPECT_EQ(written(ka::no_codecvt, [](text_woarchive&) {}), L"19 kelvo_serialization 1");
}

// init() is public: an archive built without a header can write one when the caller asks.
TEST(TextArchiveLayout, HeaderOnRequest) {
    EXPECT_EQ(written([](text_woarchive& oa) {
                  oa.init();
                  oa.save(7);
              }),
              L"19 kelvo_serialization 1 7");
}

TEST(TextArchiveLayout, NoHeaderAndNoLeadingSeparator) {
    // An empty archive leaves the stream empty, and two items get one space between them: a
    // separator is written ahead of an item that needs it, not after the previous one.
    EXPECT_EQ(written([](text_woarchive&) {}), L"");
    EXPECT_EQ(written([](text_woarchive& oa) {
                  oa.save(7);
                  oa.save(8);
              }),
              L"7 8");
}

TEST(TextArchiveLayout, Tokens) {
    const std::wstring text = written([](text_woarchive& oa) {
        // 4294967295 is the largest 32-bit value, so a version written through a signed type would
        // show up as -1 here. The class id of -1 on the next line shows the opposite, a signed
        // token.
        core(oa).vsave(ka::version_type(4294967295u));
        core(oa).vsave(ka::class_id_type(-1));
        // This 5 appears nowhere in the expected text, and just one space stands between -1 and
        // 12.
        core(oa).vsave(ka::class_id_optional_type(5));
        core(oa).vsave(ka::class_id_reference_type(12));
        core(oa).vsave(ka::tracking_type(true));
        core(oa).vsave(ka::object_reference_type(9));
        // A class name is written like a string, with its length first: "my::widget" has 10
        // characters. Object ids and object references start a new line instead of taking a space.
        core(oa).vsave(ka::class_name_type("my::widget"));
        core(oa).vsave(ka::object_id_type(10));
        core(oa).vsave(ka::object_id_type(11));
    });
    EXPECT_EQ(text, L"4294967295 -1 12 1\n9 10 my::widget\n10\n11");
}

TEST(TextArchiveLayout, OptionalClassIdLeavesTheSeparatorAlone) {
    EXPECT_EQ(written([](text_woarchive& oa) { core(oa).vsave(ka::class_id_optional_type(1)); }),
              L"");
    // The block leaves the stream at the start of a line, so the next item needs no space. The
    // optional id writes nothing and must not use up that state, or the 1 would come out as " 1".
    EXPECT_EQ(written([](text_woarchive& oa) {
                  oa.save_binary("A", 1);
                  core(oa).vsave(ka::class_id_optional_type(1));
                  oa.save(1);
              }),
              L"\n\nQQ\n1");
}

TEST(TextArchiveLayout, Strings) {
    // The space after the length belongs to the string and is there even when no characters
    // follow. An empty string followed by 1 therefore gives "0  1", with one space from the string
    // and one as separator. Lengths count wide characters, so the two characters \x20AC\xFEFF give
    // 2.
    const struct {
        std::function<void(text_woarchive&)> body;
        const wchar_t* text;
    } cases[] = {
        {[](text_woarchive& oa) { oa.save(std::wstring()); }, L"0 "},
        {[](text_woarchive& oa) {
             oa.save(std::string());
             oa.save(1);
         },
         L"0  1"},
        {[](text_woarchive& oa) { oa.save(L" a\nb "); }, L"5  a\nb "},
        {[](text_woarchive& oa) { oa.save(" x\n"); }, L"3  x\n"},
        {[](text_woarchive& oa) {
             oa.save(std::wstring(L"\x20AC\xFEFF"));
             oa.save(std::string("xy"));
         },
         L"2 \x20AC\xFEFF 2 xy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.body), c.text);
    }
    // An embedded NUL is written like any other character.
    EXPECT_EQ(written([](text_woarchive& oa) { oa.save(std::string("a\0b", 3)); }),
              std::wstring(L"3 a\0b", 5));
}

TEST(TextArchiveLayout, NarrowBytesTheLocaleCannotWidenKeepTheirValue) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    std::wstring expected = L"256 ";
    // The expected character is the byte's unsigned value: 0xFF must become 255, not a
    // sign-extended -1.
    for (int b = 0; b < 256; ++b)
        expected += static_cast<wchar_t>(b);
    EXPECT_EQ(written([&](text_woarchive& oa) { oa.save(all); }), expected);
}

TEST(TextArchiveLayout, RawBlocks) {
    // Three bytes become four characters and a line holds 72, so 54 bytes fill one line exactly
    // and the 55th starts a second. Leftover bytes are not padded: one gives "QQ", two give "QUI".
    // A single "=" follows when the count is a nonzero multiple of 3, as for 3, 54 and 57. Zero
    // bytes leave just the two opening line feeds.
    const struct {
        std::size_t count;
        const wchar_t* text;
    } cases[] = {
        {0, L"\n\n"},
        {1, L"\n\nQQ\n"},
        {2, L"\n\nQUI\n"},
        {3, L"\n\nQUJD=\n"},
        {54, L"\n\nQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2=\n"},
        {55, L"\n\nQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2\ndw\n"},
        {56,
         L"\n\nQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2\nd3g\n"},
        {57,
         L"\n\nQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xtbm9wcXJzdHV2\nd3h5=\n"},
    };
    for (const auto& c : cases) {
        const std::string bytes = ascii_bytes(c.count);
        EXPECT_EQ(written([&](text_woarchive& oa) { oa.save_binary(bytes.data(), c.count); }),
                  c.text)
            << c.count << " bytes";
    }
}

TEST(TextArchiveLayout, LongBlockLines) {
    const std::string bytes(300, '\0');
    const std::wstring text =
        written([&](text_woarchive& oa) { oa.save_binary(bytes.data(), bytes.size()); });
    // 400 characters: five full lines and one of 40, then "=" because 300 = 3 * 100.
    std::wstring expected = L"\n";
    // Each line is added with its line feed in front, so the first one together with the initial
    // "\n" makes the two that open a block.
    for (int line = 0; line < 5; ++line)
        expected += L"\n" + std::wstring(72, L'A');
    expected += L"\n" + std::wstring(40, L'A') + L"=\n";
    EXPECT_EQ(text, expected);
}

TEST(TextArchiveLayout, ItemsAfterARawBlock) {
    // An object id writes its own line feed even after a block, which leaves an empty line; the
    // plain 5 in the second case follows the block directly. Only that first item goes without a
    // separator, so 6 gets its space again.
    EXPECT_EQ(written([](text_woarchive& oa) {
                  oa.save_binary("A", 1);
                  core(oa).vsave(ka::object_id_type(3));
              }),
              L"\n\nQQ\n\n3");
    EXPECT_EQ(written([](text_woarchive& oa) {
                  oa.save_binary("A", 1);
                  oa.save(5);
                  oa.save(6);
              }),
              L"\n\nQQ\n5 6");
}

TEST(TextArchiveLayout, PrimitiveValues) {
    // Characters are written as numbers, not as text. Floating-point values carry enough digits to
    // restore them, 9 significant ones for float and 17 for double, with trailing zeros dropped:
    // 0.1f gives 0.100000001 but 2.5f just 2.5.
    const struct {
        std::function<void(text_woarchive&)> body;
        const wchar_t* text;
    } cases[] = {
        {[](text_woarchive& oa) { oa.save('A'); }, L"65"},
        {[](text_woarchive& oa) { oa.save(static_cast<char>(0xFF)); }, L"-1"},
        {[](text_woarchive& oa) { oa.save(static_cast<signed char>(-128)); }, L"-128"},
        {[](text_woarchive& oa) { oa.save(static_cast<unsigned char>(255)); }, L"255"},
        {[](text_woarchive& oa) { oa.save(L'A'); }, L"65"},
        {[](text_woarchive& oa) { oa.save(static_cast<wchar_t>(-2)); }, L"-2"},
        {[](text_woarchive& oa) { oa.save(true); }, L"1"},
        {[](text_woarchive& oa) { oa.save(false); }, L"0"},
        {[](text_woarchive& oa) { oa.save(std::numeric_limits<long long>::min()); },
         L"-9223372036854775808"},
        {[](text_woarchive& oa) { oa.save(std::numeric_limits<unsigned long long>::max()); },
         L"18446744073709551615"},
        {[](text_woarchive& oa) { oa.save(static_cast<short>(-32768)); }, L"-32768"},
        {[](text_woarchive& oa) { oa.save(1.0f / 3); }, L"0.333333343"},
        {[](text_woarchive& oa) { oa.save(0.1f); }, L"0.100000001"},
        {[](text_woarchive& oa) { oa.save(2.5f); }, L"2.5"},
        {[](text_woarchive& oa) { oa.save(1.00058055e-36f); }, L"1.00058055e-36"},
        {[](text_woarchive& oa) { oa.save(1.0 / 3); }, L"0.33333333333333331"},
        {[](text_woarchive& oa) { oa.save(0.1); }, L"0.10000000000000001"},
        {[](text_woarchive& oa) { oa.save(1e300); }, L"1.0000000000000001e+300"},
        {[](text_woarchive& oa) { oa.save(-0.0); }, L"-0"},
        {[](text_woarchive& oa) { oa.save(1e-5); }, L"1.0000000000000001e-05"},
        {[](text_woarchive& oa) { oa.save(std::numeric_limits<double>::infinity()); }, L"inf"},
        {[](text_woarchive& oa) { oa.save(-std::numeric_limits<float>::infinity()); }, L"-inf"},
        {[](text_woarchive& oa) { oa.save(std::numeric_limits<double>::quiet_NaN()); }, L"nan"},
        {[](text_woarchive& oa) { oa.save(-std::numeric_limits<double>::quiet_NaN()); }, L"-nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.body), c.text);
    }
}

TEST(TextArchiveLayout, CallersBaseAndNotationApply) {
    std::wostringstream os;
    os << std::hex;
    {
        text_woarchive oa(os, ka::no_header);
        // In hexadecimal a narrow -1 comes out as the 16-bit ffff, not ff, while the wide
        // character and the class id use 32 bits.
        oa.save(static_cast<char>(-1));
        oa.save(static_cast<wchar_t>(-1));
        core(oa).vsave(ka::class_id_type(-1));
        oa.save(255);
    }
    os << std::dec << std::scientific;
    {
        // Separator state belongs to the archive, not the stream: this second archive starts
        // without a space, which is why 5.000000000e-01 touches the ff before it.
        text_woarchive oa(os, ka::no_header);
        oa.save(0.5f);
    }
    EXPECT_EQ(os.str(), L"ffff ffffffff ffffffff ff5.000000000e-01");
}

TEST(TextArchiveLayout, TrackingIsADigitEvenWithBoolalpha) {
    std::wostringstream os;
    os << std::boolalpha;
    {
        text_woarchive oa(os, ka::no_header);
        core(oa).vsave(ka::tracking_type(true));
        oa.save(false);
    }
    EXPECT_EQ(os.str(), L"1 0");
    // The digits must not cost the caller the flag: it is still set once the archive is gone.
    EXPECT_TRUE(os.flags() & std::ios_base::boolalpha);
}

// Numbers written straight to the stream buffer must be the characters the stream's own
// insertion gives; without the installed facet the archive always uses the stream.
TEST(TextArchiveLayout, DirectNumberOutputMatchesTheStream) {
    // The fixed seed gives the same values on each run, so a mismatch can be reproduced.
    std::mt19937_64 random(20261220);
    std::wostringstream direct_stream;
    std::wostringstream stream_stream;
    {
        text_woarchive direct(direct_stream, ka::no_header);
        text_woarchive through(stream_stream, ka::no_header | ka::no_codecvt);
        // Being generic, the lambda keeps the argument's type, so the casts below choose the save
        // overload that is compared.
        const auto both = [&](auto value) {
            direct.save(value);
            through.save(value);
        };
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t bits = random();
            both(static_cast<std::int64_t>(bits));
            both(static_cast<int>(bits >> 40));
            both(static_cast<unsigned short>(bits));
            std::uint32_t bits32 = static_cast<std::uint32_t>(bits);
            float f;
            // Copying raw bits reaches NaNs, infinities and subnormals, which arithmetic on random
            // integers would hardly produce.
            std::memcpy(&f, &bits32, sizeof f);
            both(f);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            both(d);
            // Multiples of 1/64 up to 1562.484375 are exact in binary and have short decimal
            // forms, so dropping of trailing zeros is compared too.
            both(static_cast<double>(bits % 100000) / 64);
            both(static_cast<long double>(d));
        }
    }
    EXPECT_EQ(direct_stream.str(), stream_stream.str());
}

}  // namespace
