// Characters the XML output archive refuses because no XML parser would read them: in text,
// in class names and in element names. A refused save writes nothing and the archive goes on.
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <sstream>
#include <string>

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::no_header;
using kelvo::archive::tag_checking;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;
using kelvo::archive::iterators::dataflow_exception;

enum class refusal { character, name, conversion };

// Runs `f`, which must throw the exception of `kind` with its code and message.
template <class F>
void expect_refusal(refusal kind, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const xml_archive_exception& e) {
        if (kind == refusal::character) {
            EXPECT_EQ(e.code, static_cast<archive_exception::exception_code>(
                                  xml_archive_exception::invalid_xml_character));
            EXPECT_STREQ(e.what(), "Invalid XML character");
        } else {
            EXPECT_EQ(kind, refusal::name);
            EXPECT_EQ(e.code, static_cast<archive_exception::exception_code>(
                                  xml_archive_exception::invalid_xml_tag_name));
            EXPECT_STREQ(e.what(), "Invalid XML tag name");
        }
    } catch (const dataflow_exception& e) {
        EXPECT_EQ(kind, refusal::conversion);
        EXPECT_EQ(e.code, dataflow_exception::invalid_multibyte_conversion);
    }
}

// Narrow text is converted in the current global C locale, here UTF-8.
class XmlOarchiveCharacters : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

// Every value XML 1.0 has no character for, at the edges of the allowed ranges.
const wchar_t forbidden_wide[] = {
    0x0000, 0x0001, 0x0008, 0x000B, 0x000C,   0x000E,     0x001F, 0xD800,    0xDBFF,
    0xDC00, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, 0x7FFFFFFF, -1,     WCHAR_MIN,
};

// The same refused character at the start, after an entity, and after a plain run longer
// than the writer's buffers.
std::wstring texts_around(wchar_t c, int where) {
    switch (where) {
        case 0:
            return std::wstring(1, c) + L"tail";
        case 1:
            return std::wstring(L"a&b") + c;
        default:
            return std::wstring(300, L'x') + c + L"x";
    }
}

TEST_F(XmlOarchiveCharacters, ForbiddenWideCharactersInTextAreRefusedBeforeWriting) {
    for (const wchar_t c : forbidden_wide) {
        for (int where = 0; where < 3; ++where) {
            const std::wstring text = texts_around(c, where);
            SCOPED_TRACE(testing::Message()
                         << "U+" << std::hex << static_cast<unsigned>(c) << " at " << where);
            for (const bool pointer : {false, true}) {
                if (pointer && c == 0) continue;  // a wide C string ends at its NUL
                std::wostringstream os;
                {
                    xml_woarchive oa(os, no_header);
                    oa.save_start("s");
                    oa.end_preamble();
                    oa.save(std::wstring(L"kept"));
                    expect_refusal(refusal::character, [&] {
                        if (pointer) {
                            oa.save(text.c_str());
                        } else {
                            oa.save(text);
                        }
                    });
                    EXPECT_EQ(os.str(), L"<s>kept");
                    oa.save_end("s");
                }
                EXPECT_EQ(os.str(), L"<s>kept</s>\n");
            }
        }
    }
}

// Narrow text is refused for what it widens to; bytes that are no text stay a conversion error.
TEST_F(XmlOarchiveCharacters, ForbiddenNarrowTextIsRefusedBeforeWriting) {
    const struct {
        std::string text;
        refusal kind;
    } cases[] = {
        {"\x01", refusal::character},
        {"ok\x08", refusal::character},
        {"a&b\x0B", refusal::character},
        {std::string(300, 'x') + "\x1F", refusal::character},
        {"\xC3\xA9\x0C", refusal::character},   // after a character outside ASCII
        {"\xEF\xBF\xBE", refusal::character},   // U+FFFE
        {"x\xEF\xBF\xBF", refusal::character},  // U+FFFF
        {"\xED\xA0\x80", refusal::conversion},  // a surrogate: not UTF-8
        // Above U+10FFFF: the C library widens these longer forms.
        {"\xF4\x90\x80\x80", refusal::character},
        {"a\xF8\x88\x80\x80\x80", refusal::character},
        // A zero byte is the NUL character, which XML has no place for.
        {std::string("a\0b", 3), refusal::character},
        {std::string("\xC3\xA9\0", 3), refusal::character},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool pointer : {false, true}) {
            if (pointer && c.text.find('\0') != std::string::npos) continue;
            std::wostringstream os;
            {
                xml_woarchive oa(os, no_header);
                oa.save_start("s");
                oa.end_preamble();
                expect_refusal(c.kind, [&] {
                    if (pointer) {
                        oa.save(c.text.c_str());
                    } else {
                        oa.save(c.text);
                    }
                });
                EXPECT_EQ(os.str(), L"<s>");
                oa.save_end("s");
            }
            EXPECT_EQ(os.str(), L"<s></s>\n");
        }
    }
}

// A refused class name writes no part of its attribute; the start tag stays open for others.
TEST_F(XmlOarchiveCharacters, ForbiddenCharactersInClassNamesAreRefusedBeforeTheAttribute) {
    const struct {
        const char* name;
        refusal kind;
    } cases[] = {
        {"\x01", refusal::character},           {"ns::a\x1F", refusal::character},
        {"a\x7F\x0B", refusal::character},      {"a\xEF\xBF\xBF", refusal::character},
        {"a\xED\xBF\xBF", refusal::conversion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            oa.save_start("c");
            oa.vsave(class_id_type(1));
            expect_refusal(c.kind, [&] { oa.vsave(class_name_type(c.name)); });
            EXPECT_EQ(os.str(), L"<c class_id=\"1\"");
            oa.vsave(class_name_type("ns::a\t<b>"));
            oa.save_end("c");
        }
        // A tab in an attribute value goes out as a reference: a parser would read it raw
        // as a space.
        EXPECT_EQ(os.str(), L"<c class_id=\"1\" class_name=\"ns::a&#9;&lt;b&gt;\"></c>\n");
    }
}

// Names with characters outside ASCII are tested as the XML reader reads names: a letter or
// '_' first, then also digits, combining characters and extenders; nothing else.
TEST_F(XmlOarchiveCharacters, NamesOutsideAsciiTheReaderCannotReadAreRefused) {
    const struct {
        const char* name;
        refusal kind;
    } cases[] = {
        {"a\xC3\x97", refusal::name},         // U+00D7, multiplication sign
        {"\xE2\x82\xAC", refusal::name},      // U+20AC, euro sign
        {"\xC2\xB7x", refusal::name},         // U+00B7, an extender, not first
        {"\xCC\x80x", refusal::name},         // U+0300, a combining character, not first
        {"\xD9\xA0x", refusal::name},         // U+0660, a digit, not first
        {"x\xC2\xA0", refusal::name},         // U+00A0, no-break space
        {"x\xEF\xBF\xBE", refusal::name},     // U+FFFE
        {"\xF0\x90\x80\x80", refusal::name},  // U+10000: not a letter of XML 1.0
        {"\xC3\xA9<", refusal::name},         // ASCII after non-ASCII is still tested
        {"\xC3\xA9:x", refusal::name},       {"\xC3\xA9 x", refusal::name},
        {"1\xC3\xA9", refusal::name},        {"\xC3\xA9\xFF", refusal::conversion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            oa.save_start("outer");
            expect_refusal(c.kind, [&] { oa.save_start(c.name); });
            expect_refusal(c.kind, [&] { oa.save_end(c.name); });
            EXPECT_EQ(os.str(), L"<outer");
            oa.save_end("outer");
        }
        EXPECT_EQ(os.str(), L"<outer></outer>\n");
    }
}

// Every name the writer takes, the reader reads back, with its end tag compared.
TEST_F(XmlOarchiveCharacters, AcceptedNamesOutsideAsciiReadBack) {
    const char* const names[] = {
        "\xC3\xA9l\xC3\xA9ment",     // letters U+00E9
        "\xE4\xB8\xAD\xE6\x96\x87",  // ideographs
        "_\xC2\xB7",                 // an extender after the first place
        "a\xCC\x80",                 // a combining character after the first place
        "x\xD9\xA0\xD9\xA9",         // Arabic-Indic digits after the first place
        "\xE3\x80\x87-1.b_",         // U+3007 first, then ASCII name characters
        "\xD0\x96",                  // U+0416
    };
    std::wostringstream os;
    {
        xml_woarchive oa(os);
        int value = 0;
        for (const char* name : names) {
            oa.save_start(name);
            oa.end_preamble();
            oa.save(value++);
            oa.save_end(name);
        }
    }
    std::wistringstream is(os.str());
    xml_wiarchive ia(is, tag_checking);
    int expected = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        int value = -1;
        ia.load_start(name);
        ia.load(value);
        ia.load_end(name);
        EXPECT_EQ(value, expected++);
    }
}

// Long plain text is checked a block at a time: a refused character, or an allowed one that
// is not plain (TAB, LF, CR, DEL, a character outside ASCII), is seen at every position.
TEST_F(XmlOarchiveCharacters, EveryPositionOfALongTextIsChecked) {
    for (std::size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        for (const char refused : {'\x01', '\x0B', '\x1F'}) {
            std::string narrow(40, 'x');
            narrow[at] = refused;
            std::wstring wide(40, L'x');
            wide[at] = static_cast<wchar_t>(refused);
            std::wostringstream os;
            xml_woarchive oa(os, no_header);
            expect_refusal(refusal::character, [&] { oa.save(narrow); });
            expect_refusal(refusal::character, [&] { oa.save(wide); });
            wide[at] = 0xFFFE;
            expect_refusal(refusal::character, [&] { oa.save(wide); });
            EXPECT_EQ(os.str(), L"");
        }
        for (const char* allowed : {"\t", "\n", "\r", "\x7F", "\xC3\xA9", "<"}) {
            std::string narrow(40, 'x');
            narrow.replace(at, 1, allowed);
            std::wostringstream os;
            {
                xml_woarchive oa(os, no_header);
                oa.save(narrow);
            }
            std::wstring expected(40, L'x');
            const std::wstring replacement = allowed[0] == '<'      ? L"&lt;"
                                             : allowed[0] == '\r'   ? L"&#13;"
                                             : allowed[0] == '\xC3' ? L"\u00e9"
                                                                    : std::wstring(1, allowed[0]);
            expected.replace(at, 1, replacement);
            EXPECT_EQ(os.str(), expected) << allowed;
        }
    }
}

// Text outside ASCII is converted for the check and again for the write, whether short or
// long: the refused character at the very end is seen before anything is written, and
// accepted text comes out whole.
TEST_F(XmlOarchiveCharacters, TextOutsideAsciiOfAnyLengthIsCheckedWhole) {
    for (const std::size_t count : {1u, 100u, 128u, 129u, 2000u}) {
        SCOPED_TRACE(count);
        std::string text = "a";
        std::wstring expected = L"a";
        for (std::size_t i = 0; i < count; ++i) {
            text += "\xC3\xA9<";
            expected += L"\u00e9&lt;";
        }
        std::wostringstream os;
        {
            xml_woarchive oa(os, no_header);
            expect_refusal(refusal::character, [&] { oa.save(text + "\x02"); });
            expect_refusal(refusal::conversion, [&] { oa.save(text + "\xC3"); });
            EXPECT_EQ(os.str(), L"");
            oa.save(text);
        }
        EXPECT_EQ(os.str(), expected);
    }
}

}  // namespace
