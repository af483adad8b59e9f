/*
 * Checks XML escaping, conversion between multibyte and wide text, and bounded copying into a char
 * buffer, by comparing whole outputs with known strings. Small helpers run one converter over a
 * complete string, so a test is mostly input and expected text. The conversions depend on the
 * process-wide C locale: fixture tests switch it to UTF-8 and put it back, while several plain
 * tests need the startup "C" locale.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/copy_to_ptr.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/narrow_from_wide.hpp>
#include <kelvo/archive/iterators/put_iterator.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>
#include <kelvo/archive/iterators/xml_escape.hpp>
#include <kelvo/archive/save_iterator.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <sstream>
#include <string>

namespace {

namespace it = kelvo::archive::iterators;
using it::dataflow_exception;
using kelvo::archive::archive_exception;
using kelvo::archive::save_iterator;
using kelvo::archive::detail::copy_to_ptr;

template <class Char>
std::basic_string<Char> escape(const std::basic_string<Char>& s) {
    using iterator = it::xml_escape<const Char*>;
    std::basic_string<Char> out;
    const iterator end(s.data() + s.size());
    for (iterator i(s.data()); i != end; ++i)
        out += *i;
    return out;
}

// Each char is converted by value without a locale, which is right for ASCII only: where char is
// signed, byte 0xE9 would turn into a negative number.
std::wstring widen_ascii(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Runs a test body under a UTF-8 global C locale and puts the previous one back.
class Utf8Locale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale argument only asks for the current name. The returned text may be
        // overwritten by the next setlocale call, so it is copied before the switch.
        previous_ = std::setlocale(LC_ALL, nullptr);
        // Skipping here keeps the test body from running, but TearDown still runs; a failed
        // setlocale has changed nothing, so restoring previous_ does no harm.
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

template <class F>
void expect_conversion_error(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const dataflow_exception& e) {
        EXPECT_EQ(e.code, dataflow_exception::invalid_multibyte_conversion);
        EXPECT_STREQ(e.what(), "invalid multbyte/wide char conversion");
    }
}

TEST(XmlEscape, NarrowAndWideKnownAnswers) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
        {"\"", "&quot;"},
        {"'", "&apos;"},
        {"&", "&amp;"},
        {"<>", "&lt;&gt;"},
        {"x&", "x&amp;"},
        {"&&", "&amp;&amp;"},
        {"say \"it's\"", "say &quot;it&apos;s&quot;"},
        {"\t\n\r;#=", "\t\n\r;#="},
        {"&amp;", "&amp;amp;"},
    };
    // Every row runs in both character widths. The last row shows that existing entities are not
    // recognised: the & that starts one is escaped again.
    for (const auto& c : cases) {
        EXPECT_EQ(escape(std::string(c.in)), c.out) << c.in;
        EXPECT_EQ(escape(widen_ascii(c.in)), widen_ascii(c.out)) << c.in;
    }
}

TEST(XmlEscape, NonAsciiAndControlCharactersPassThrough) {
    std::string narrow;
    for (int c = 1; c < 256; ++c) {
        if (std::strchr("\"&'<>", c) == nullptr) narrow += static_cast<char>(c);
    }
    EXPECT_EQ(escape(narrow), narrow);
    const std::wstring wide = {L'\x01',
                               L'\x7F',
                               L'\xE9',
                               static_cast<wchar_t>(0x20AC),
                               static_cast<wchar_t>(0x10FFFF),
                               static_cast<wchar_t>(0xFEFF)};
    EXPECT_EQ(escape(wide), wide);
}

// One & expands to five characters, so equality has to count the position within the entity. If
// the source position alone decided, a loop up to end could stop early and cut the entity short.
TEST(XmlEscape, MidEntityIsNeverEqualToTheEnd) {
    const char text[] = "&";
    using iterator = it::xml_escape<const char*>;
    iterator i(text);
    const iterator end(text + 1);
    EXPECT_EQ(*i, '&');
    for (int step = 0; step < 4; ++step) {
        ++i;
        EXPECT_NE(i, end) << step;
    }
    EXPECT_EQ(*i, ';');
    ++i;
    EXPECT_EQ(i, end);
}

TEST(XmlEscape, FillLeavesTheRangeAloneForPlainCharacters) {
    const char text[] = "a<";
    // Null markers make it visible that fill leaves both pointers unchanged for 'a'. For '<' it
    // returns the first character of the expansion and sets the range to all of it, '&' included.
    const char* begin = nullptr;
    const char* end = nullptr;
    it::xml_escape<const char*> plain(text);
    EXPECT_EQ(plain.fill(begin, end), 'a');
    EXPECT_EQ(begin, nullptr);
    it::xml_escape<const char*> special(text + 1);
    EXPECT_EQ(special.fill(begin, end), '&');
    EXPECT_EQ(std::string(begin, end), "&lt;");
}

std::wstring saved(const std::string& s) {
    std::wostringstream os;
    save_iterator(os, s.data(), s.data() + s.size());
    return os.str();
}

TEST(SaveIterator, EscapesAndWidens) {
    EXPECT_EQ(saved(""), L"");
    EXPECT_EQ(saved("a<b & c>d"), L"a&lt;b &amp; c&gt;d");
    EXPECT_EQ(saved("\"'"), L"&quot;&apos;");
}

TEST(SaveIterator, ZeroByteThrowsAfterTheTextBeforeIt) {
    const std::string s("ab\0c", 4);
    std::wostringstream os;
    expect_conversion_error([&] { save_iterator(os, s.data(), s.data() + s.size()); });
    EXPECT_EQ(os.str(), L"ab");
}

TEST(SaveIterator, FailedStreamWritesNothingAndRaisesNothing) {
    std::wostringstream os;
    os.setstate(std::ios_base::failbit);
    const std::string s = "a<b";
    EXPECT_NO_THROW(save_iterator(os, s.data(), s.data() + s.size()));
    EXPECT_EQ(os.str(), L"");
}

// A failed stream takes no output, but the input is still converted, so bad text is reported even
// when nothing can be written. Here the zero byte after a throws.
TEST(SaveIterator, FailedStreamStillReportsConversionErrors) {
    std::wostringstream os;
    os.setstate(std::ios_base::badbit);
    const std::string s("a\0", 2);
    expect_conversion_error([&] { save_iterator(os, s.data(), s.data() + s.size()); });
}

TEST(SaveIterator, NonAsciiByteInTheClassicLocaleThrows) {
    // The next check holds for the "C" locale, so a different locale left behind by another test
    // stops this one here instead of giving a misleading result.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    expect_conversion_error([] { saved("x\xE9"); });
}

TEST_F(Utf8Locale, SaveIteratorJoinsMultibyteCharacters) {
    EXPECT_EQ(saved("\xC3\xA9"), std::wstring(1, L'\xE9'));
    EXPECT_EQ(saved("<\xE2\x82\xAC>"), L"&lt;" + std::wstring(1, wchar_t(0x20AC)) + L"&gt;");
    EXPECT_EQ(saved("\xF0\x9F\x98\x80"), std::wstring(1, wchar_t(0x1F600)));
}

TEST_F(Utf8Locale, SaveIteratorRejectsInvalidUtf8) {
    // The rows cover a lead byte at the end, one followed by an ordinary character, a continuation
    // byte with no lead, a byte UTF-8 does not use, a stray continuation after a whole character,
    // and a three-byte sequence cut to two.
    const char* bad[] = {"\xC3", "a\xC3", "\xC3x", "\x80", "\xFF", "\xC3\xA9\xA9", "\xE2\x82"};
    for (const char* s : bad) {
        expect_conversion_error([&] { saved(s); });
    }
}

TEST(WcharFromMb, NeverGathersPastTheEnd) {
    // In the classic locale each ASCII byte is one character; the byte after the range would
    // throw if it were gathered.
    const char text[] = "ab\xFF";
    using escaped = it::xml_escape<const char*>;
    using iterator = it::wchar_from_mb<escaped>;
    std::wstring out;
    const iterator end(escaped(text + 2), escaped(text + 2));
    for (iterator i(escaped(text), escaped(text + 2)); i != end; ++i)
        out += *i;
    EXPECT_EQ(out, L"ab");
}

// The loop steps by output byte, not by input character: for 0xE9 followed by x under UTF-8 it
// runs three times and yields 0xC3, 0xA9 and x.
std::string narrowed(const std::wstring& ws) {
    using iterator = it::narrow_from_wide<const wchar_t*>;
    std::string out;
    const iterator end(ws.data() + ws.size());
    for (iterator i(ws.data()); i != end; ++i)
        out += *i;
    return out;
}

TEST(NarrowFromWide, AsciiByteForByte) {
    EXPECT_EQ(narrowed(L"abc <&>"), "abc <&>");
}

TEST(NarrowFromWide, NoNarrowFormThrows) {
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    expect_conversion_error([] { narrowed(std::wstring(L"a") + wchar_t(0xE9)); });
}

TEST_F(Utf8Locale, NarrowFromWideDeliversEveryByte) {
    EXPECT_EQ(narrowed(std::wstring(1, L'\xE9') + L"x"), "\xC3\xA9x");
    EXPECT_EQ(narrowed(std::wstring(1, wchar_t(0x1F600))), "\xF0\x9F\x98\x80");
    // A lone surrogate has no UTF-8 form.
    expect_conversion_error([] { narrowed(L"a" + std::wstring(1, wchar_t(0xD800))); });
}

TEST(CopyToPtr, AsciiWithTerminator) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    copy_to_ptr(buffer, sizeof buffer, L"abc");
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));
    copy_to_ptr(buffer, 1, L"");
    EXPECT_EQ(buffer[0], '\0');
}

TEST(CopyToPtr, NeverWritesPastTheCapacity) {
    const struct {
        const wchar_t* text;
        std::size_t capacity;
        // True when the text and its terminator fit: abc needs 4 bytes, so capacity 3 is too
        // short, and even empty text needs 1.
        bool fits;
    } cases[] = {
        {L"abc", 4, true}, {L"abc", 3, false}, {L"abc", 0, false},
        {L"", 0, false},   {L"", 1, true},     {L"abcdefg", 2, false},
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        try {
            copy_to_ptr(buffer, c.capacity, c.text);
            EXPECT_TRUE(c.fits) << "no exception at capacity " << c.capacity;
        } catch (const archive_exception& e) {
            EXPECT_FALSE(c.fits) << "capacity " << c.capacity;
            EXPECT_EQ(e.code, archive_exception::array_size_too_short);
        }
        // Checked after success and failure alike: everything from the capacity to the end of the
        // 16 bytes must still hold the fill. What lies below the capacity after a failure is not
        // checked.
        for (std::size_t i = c.capacity; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " at capacity " << c.capacity;
        }
    }
}

TEST_F(Utf8Locale, CopyToPtrMultibyte) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    const std::wstring text = std::wstring(1, L'\xE9') + L"x";
    copy_to_ptr(buffer, 4, text);
    EXPECT_EQ(std::string(buffer, 5), std::string("\xC3\xA9x\0#", 5));
    // Three bytes of text need four bytes of room, not three.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_THROW(copy_to_ptr(buffer, 3, text), archive_exception);
    EXPECT_EQ(buffer[3], '#');
    // A character cut in half by the capacity does not fit either.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_THROW(copy_to_ptr(buffer, 2, text), archive_exception);
    EXPECT_EQ(buffer[2], '#');
}

TEST(CopyToPtr, NoNarrowFormThrows) {
    char buffer[8];
    expect_conversion_error([&] { copy_to_ptr(buffer, sizeof buffer, std::wstring(1, L'\xE9')); });
}

TEST(PutIterator, DropsTheStreamOnceItFails) {
    std::wostringstream os;
    it::put_iterator<wchar_t> out(os);
    *out = L'a';
    os.setstate(std::ios_base::failbit);
    *out = L'b';
    // Clearing revives the stream but not the iterator, which met the failure while writing b.
    // Later text is thus not appended as if nothing had been lost.
    os.clear();
    *out = L'c';
    EXPECT_EQ(os.str(), L"a");
}

TEST(NarrowOutputOperators, AsciiStringsAndCharacters) {
    using kelvo::archive::operator<<;
    std::wostringstream os;
    EXPECT_EQ(&(os << "abc"), &os);
    os << "";
    os << 'x';
    EXPECT_EQ(os.str(), L"abcx");
    // A single zero character is written as such, unlike a zero byte inside a range given to
    // save_iterator, which throws. The length of 5 below keeps it in the expected string.
    os << '\0';
    EXPECT_EQ(os.str(), std::wstring(L"abcx\0", 5));
}

TEST(NarrowOutputOperators, InvalidBytesThrowAfterWhatCameBefore) {
    using kelvo::archive::operator<<;
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    std::wostringstream os;
    expect_conversion_error([&] { os << "ab\xE9z"; });
    EXPECT_EQ(os.str(), L"ab");
    expect_conversion_error([&] { os << '\xE9'; });
    EXPECT_EQ(os.str(), L"ab");
}

TEST_F(Utf8Locale, NarrowOutputOperatorsConvertMultibyteText) {
    using kelvo::archive::operator<<;
    std::wostringstream os;
    os << "\xC3\xA9t\xC3\xA9";
    EXPECT_EQ(os.str(), std::wstring(L"\xE9t\xE9"));
    // A lead byte alone is not a character; nor is a sequence cut by the terminator.
    expect_conversion_error([&] { os << '\xC3'; });
    // The x is delivered before the cut sequence is found, so it remains in the stream; the lone
    // lead byte before it added nothing.
    expect_conversion_error([&] { os << "x\xE2\x82"; });
    EXPECT_EQ(os.str(), std::wstring(L"\xE9t\xE9x"));
}

}  // namespace
