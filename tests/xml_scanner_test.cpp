// The XML input archive's scanner, piece by piece, on every kind of stream buffer it meets: a
// string buffer (pieces parsed where they lie in the get area), buffers that hand over a few
// characters per refill (pieces copied across refills), and a buffer without a get area (one
// character at a time). Each case gives the result, the record and the characters left
// unread, which must be the same on all of them.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/detail/xml_scanner.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "support/chunked_wstreambuf.hpp"
#include "unbuffered_source.hpp"
#include "xml_wiarchive_support.hpp"

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::detail::xml_scanner;

// The stream buffers every case runs on.
enum class buffer_kind { string, chunk_1, chunk_5, unbuffered };
// Looping over these kinds sends the same text through parsing in place, through copying across
// refills and through single characters. Chunks of one character put a refill between any two
// neighbouring characters of a token.
const buffer_kind all_buffers[] = {buffer_kind::string, buffer_kind::chunk_1, buffer_kind::chunk_5,
                                   buffer_kind::unbuffered};

// The caller owns the buffer and must keep it alive as long as the stream built on it, because a
// std::wistream given a buffer pointer does not own it. The tests therefore declare the buffer
// before the stream.
std::unique_ptr<std::wstreambuf> make_buffer(buffer_kind kind, const std::wstring& text) {
    switch (kind) {
        case buffer_kind::string:
            return std::make_unique<std::wstringbuf>(text, std::ios_base::in);
        case buffer_kind::chunk_1:
            return std::make_unique<kelvo_fuzz::chunked_wstreambuf>(text, 1);
        case buffer_kind::chunk_5:
            return std::make_unique<kelvo_fuzz::chunked_wstreambuf>(text, 5);
        case buffer_kind::unbuffered:
            break;
    }
    // The unbuffered kind breaks out of the switch to reach this return. A kind without its own
    // case would end up here too, so a new enumerator needs a case above.
    return std::make_unique<kelvo_test::unbuffered_source>(text);
}

// Drains the stream buffer directly instead of through the stream, so the result does not depend
// on the stream's state bits. The characters are consumed, which makes this the last check on a
// stream.
std::wstring rest_of(std::wistream& is) {
    std::wstring rest;
    for (std::wint_t c = is.rdbuf()->sbumpc(); c != WEOF; c = is.rdbuf()->sbumpc())
        rest.push_back(static_cast<wchar_t>(c));
    return rest;
}

enum class result { matched, unmatched, refused };

// `rest` is what must still be unread after the call, for refused tags as well as matched ones.
// `name` is null where no tag matches, and the name checks are then skipped.
struct start_tag_case {
    const wchar_t* input;
    result expected;
    const char* name;  // for a matched tag, as the writer writes it (UTF-8 here)
    const wchar_t* rest;
};

TEST(XmlScannerStartTag, ReadsNameAndSkipsForeignAttributesOnEveryBuffer) {
    // The scanner compares a name beyond ASCII as the writer converts it: through the C locale.
    xml_test::global_c_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    // Comments and processing instructions before the tag are skipped, but a malformed comment, an
    // `<?xml` or a CDATA section ends the attempt there and leaves `<item>c` unread. A '>' inside
    // a quoted attribute value also ends the tag, so `<item note="a>b">c` is unmatched and leaves
    // `b">c`.
    const start_tag_case cases[] = {
        {L"<item>tail", result::matched, "item", L"tail"},
        {L"\n\t <a.b-c:d_1 >", result::matched, "a.b-c:d_1", L""},
        {L"<\u00e9t\u00e9 note=\"a&b'\">c", result::matched, "\xc3\xa9t\xc3\xa9", L"c"},
        {L"<item lang='x\"y'>c", result::matched, "item", L"c"},
        {L"<item lang='x\">c", result::unmatched, nullptr, L"c"},
        {L"<!-- a > b -->\n<?pi ?>\t<item >c", result::matched, "item", L"c"},
        {L"<!-- a -- b --><item>c", result::unmatched, nullptr, L"<item>c"},
        {L"<?xml x?><item>c", result::unmatched, nullptr, L"<item>c"},
        {L"<![CDATA[x]]><item>c", result::unmatched, nullptr, L"<item>c"},
        {L"<item note=\"a>b\">c", result::unmatched, nullptr, L"b\">c"},
        {L"<item foo=\"a&amp;b\" bar = \"\">x", result::matched, "item", L"x"},
        // Not a start tag: each is read up to its '>' and refused by the result.
        {L"<item foo>x", result::unmatched, nullptr, L"x"},
        {L"<1item>x", result::unmatched, nullptr, L"x"},
        {L"< item>x", result::unmatched, nullptr, L"x"},
        {L"<item foo=\"a<b\">x", result::unmatched, nullptr, L"x"},
        {L"<item foo=\"\u0001\">x", result::unmatched, nullptr, L"x"},
        {L"<item/>x", result::matched, "item", L"x"},
        {L"<item / >x", result::unmatched, nullptr, L"x"},
        {L"item>x", result::unmatched, nullptr, L"x"},
    };
    for (const start_tag_case& c : cases) {
        for (const buffer_kind kind : all_buffers) {
            SCOPED_TRACE(::testing::Message() << "input " << static_cast<int>(kind));
            const auto buffer = make_buffer(kind, c.input);
            std::wistream is(buffer.get());
            xml_scanner s;
            // A tag that does not match is reported by the return value. An exception here would
            // fail the test.
            EXPECT_EQ(s.parse_start_tag(is), c.expected == result::matched) << c.input;
            if (c.name != nullptr) {
                EXPECT_TRUE(s.element_name_is(c.name)) << c.name;
                // The longer name catches a comparison that stops at the end of the scanned name
                // and so accepts a mere prefix.
                EXPECT_FALSE(s.element_name_is((std::string(c.name) + "x").c_str())) << c.name;
            }
            // Foreign attributes are checked for syntax and then dropped, so none of the flags for
            // the archive's own attributes may be set.
            EXPECT_FALSE(s.results.carried.class_id || s.results.carried.object_id ||
                         s.results.carried.class_name || s.results.carried.tracking ||
                         s.results.carried.version);
            // A mismatch leaves the stream usable; its state bits are kept for real end of input,
            // as the end tag and text tests show.
            EXPECT_TRUE(is.good());
            EXPECT_EQ(rest_of(is), c.rest) << c.input;
        }
    }
}

TEST(XmlScannerStartTag, ReadsTheBookkeepingAttributes) {
    for (const buffer_kind kind : all_buffers) {
        // Three tags are read by one scanner from one stream, so the second and third also show
        // that values and flags from the tag before are cleared.
        const auto buffer = make_buffer(
            kind,
            L"<item class_id=\"3\" tracking_level=\"1\" version=\"7\" object_id=\"_12\" "
            L"class_name=\"n&lt;&amp;&gt;&quot;&apos;'&#9;&#x0A;&#13;\">"
            L"<p class_id_reference=\"-2147483648\" object_id_reference=\"_4294967295\">"
            L"<q tracking_level=\"0\" version=\"4294967295\" class_id=\"+0\">");
        std::wistream is(buffer.get());
        xml_scanner s;
        ASSERT_TRUE(s.parse_start_tag(is));
        // This is a reference, so after each further parse_start_tag the same name shows the new
        // tag's results.
        const auto& r = s.results;
        EXPECT_TRUE(r.carried.class_id && r.carried.object_id && r.carried.class_name &&
                    r.carried.tracking && r.carried.version);
        EXPECT_EQ(r.class_id, 3);
        EXPECT_TRUE(r.tracking);
        EXPECT_EQ(r.version, 7u);
        // The underscore in front of an object id is required and not part of the number: "_12"
        // gives 12.
        EXPECT_EQ(r.object_id, 12u);
        EXPECT_EQ(r.class_name, L"n<&>\"''\t\n\r");

        ASSERT_TRUE(s.parse_start_tag(is));
        // The `_reference` spellings fill the same fields and set the same flags as `class_id` and
        // `object_id`. The values are the limits of their types: -2147483648 is the lowest signed
        // 32-bit number and 4294967295 the highest unsigned one.
        EXPECT_TRUE(r.carried.class_id && r.carried.object_id);
        EXPECT_FALSE(r.carried.class_name || r.carried.tracking || r.carried.version);
        EXPECT_EQ(r.class_id, INT32_MIN);
        EXPECT_EQ(r.object_id, 4294967295u);
        EXPECT_EQ(r.class_name, L"");

        ASSERT_TRUE(s.parse_start_tag(is));
        EXPECT_FALSE(r.tracking);
        EXPECT_EQ(r.version, 4294967295u);
        // A plus sign is accepted for the signed class id, whereas the test below has
        // `version="+1"` refused. The attributes also come in another order here, which must not
        // matter.
        EXPECT_EQ(r.class_id, 0);
    }
}

// A bookkeeping attribute given twice, with a value the writer never writes, or imitated by
// a foreign name refuses the tag with unrecognized_xml_syntax, once the tag has been read
// to its end.
TEST(XmlScannerStartTag, RefusesBookkeepingAttributesThatDoNotRead) {
    // The numbers just outside the ranges are here: 2147483648 and -2147483649 for the class id,
    // 4294967296 for the object id. Names that merely begin like a bookkeeping name, such as
    // `versions` or `class_id_x`, are refused instead of being skipped as foreign.
    const wchar_t* const cases[] = {
        L"<a version=\"1\" version=\"1\">",
        L"<a class_id=\"1\" class_id_reference=\"1\">",
        L"<a object_id=\"_1\" object_id_reference=\"_1\">",
        L"<a class_id=\"x\">",
        L"<a class_id=\"2147483648\">",
        L"<a class_id=\"-2147483649\">",
        L"<a class_id=\"1 \">",
        L"<a class_id=\"\">",
        L"<a class_id=\"-\">",
        L"<a object_id=\"1\">",
        L"<a object_id=\"_4294967296\">",
        L"<a object_id=\"_-1\">",
        L"<a version=\"+1\">",
        L"<a tracking_level=\"2\">",
        L"<a tracking_level=\"01\">",
        L"<a class_name=\"a&b\">",
        L"<a class_name=\"a<b\">",
        L"<a class_name=\"a&#1;\">",
        L"<a class_name=\"a&#65\">",
        L"<a class_name='x\">",
        L"<a class_id=\"1'>",
        L"<a versions=\"1\">",
        L"<a class_id_x=\"1\">",
        L"<a tracking_level.=\"1\">",
        L"<a version>",
        L"<a x=\"1\" version=\"1\" version=\"2\" y>",
    };
    for (const wchar_t* input : cases) {
        for (const buffer_kind kind : all_buffers) {
            const auto buffer = make_buffer(kind, std::wstring(input) + L"rest");
            std::wistream is(buffer.get());
            xml_scanner s;
            try {
                s.parse_start_tag(is);
                ADD_FAILURE() << "accepted " << input;
            } catch (const xml_archive_exception& e) {
                EXPECT_EQ(e.code, xml_archive_exception::unrecognized_xml_syntax) << input;
            }
            // The exception comes after the tag's '>' has been taken, so exactly the appended
            // characters remain.
            EXPECT_EQ(rest_of(is), L"rest") << input;
        }
    }
}

// Only the attributes before the first one that does not parse are looked at.
TEST(XmlScannerStartTag, StopsAtTheFirstAttributeThatDoesNotParse) {
    for (const buffer_kind kind : all_buffers) {
        // The bare `x` has no value and ends the attribute list, so the bad version behind it is
        // not examined and the result is false, not an exception. In the last case of the test
        // above the duplicate version comes before the bare `y`, and that one throws.
        const auto buffer = make_buffer(kind, L"<a x version=\"z\">");
        std::wistream is(buffer.get());
        xml_scanner s;
        EXPECT_FALSE(s.parse_start_tag(is));
    }
}

TEST(XmlScannerEndTag, ReadsTheNameAndComparesItInPlace) {
    for (const buffer_kind kind : all_buffers) {
        // Four end tags share one stream: a good one, two malformed ones that are read up to their
        // '>' so the next call starts cleanly, and one cut off by the end of input.
        const auto buffer = make_buffer(kind, L"\n</item >x</ item></it em></item");
        std::wistream is(buffer.get());
        xml_scanner s;
        ASSERT_TRUE(s.parse_end_tag(is));
        EXPECT_TRUE(s.element_name_is("item"));
        EXPECT_FALSE(s.element_name_is("ite"));
        EXPECT_FALSE(s.element_name_is("items"));
        EXPECT_EQ(s.results.element_name, L"") << "compared in place, never copied";
        EXPECT_FALSE(s.parse_end_tag(is));  // "x</ item>"
        EXPECT_FALSE(s.parse_end_tag(is));  // "</it em>"
        EXPECT_TRUE(is.good());
        EXPECT_FALSE(s.parse_end_tag(is));  // cut off
        EXPECT_EQ(is.rdstate(), std::ios_base::eofbit | std::ios_base::failbit);
        // Once the stream has failed, a further call throws instead of returning false, so a
        // caller that ignored the first failure cannot go on.
        EXPECT_THROW(s.parse_end_tag(is), archive_exception);
    }
}

struct text_case {
    const wchar_t* input;
    const wchar_t* decoded;  // null: refused
};

TEST(XmlScannerText, DecodesReferencesAndLeavesTheLessThanSign) {
    // A comment's text may hold `->`, so `<!--->-->` is a whole comment, but it may not end in a
    // hyphen, so `<!----->` is refused. In the CDATA row the section ends at the last `]]>`, which
    // leaves `]]` in the text and `&amp;` undecoded. The number 4294967361 is 2^32 + 65 and must
    // not wrap to 'A'.
    const text_case cases[] = {
        {L"<", L""},
        {L"plain \u00e9\U0001F600 text><", L"plain \u00e9\U0001F600 text>"},
        {L"&amp;&lt;&gt;&apos;&quot;<", L"&<>'\""},
        {L"&#65;&#x42;&#x6a;&#0000067;&#x10FFFF;<", L"ABjC\U0010FFFF"},
        {L"a\r\n\tb<", L"a\r\n\tb"},
        {L"&#9;&#xD;&#xE000;&#xFFFD;<", L"\t\r\uE000\uFFFD"},
        {L"&bogus;<", nullptr},
        {L"a & b<", nullptr},
        {L"&amp<", nullptr},
        {L"&#;<", nullptr},
        {L"&#x;<", nullptr},
        {L"&#X41;<", nullptr},
        {L"&#65<", nullptr},
        {L"&#0;<", nullptr},
        {L"&#xD800;<", nullptr},
        {L"&#xFFFE;<", nullptr},
        {L"&#x110000;<", nullptr},
        {L"&#4294967361;<", nullptr},
        {L"a\u0001b<", nullptr},
        {L"a\uFFFFb<", nullptr},
        // Comments and processing instructions inside the text, CDATA sections as they stand.
        {L"a<!-- x > y -->b<?pi z?>c<![CDATA[<&amp;>]]]]>d<", L"abc<&amp;>]]d"},
        {L"<![CDATA[]]><", L""},
        {L"a]]>b<", nullptr},
        {L"a]]&gt;b<", L"a]]>b"},
        {L"a<!-- -- --><", nullptr},
        {L"a<!--->-->b<", L"ab"},
        {L"a<!----->b<", nullptr},
        {L"a<!DOCTYPE x><", nullptr},
        {L"a<?XML x?><", nullptr},
        {L"a<![CDATA[\u0001]]><", nullptr},
    };
    for (const text_case& c : cases) {
        for (const buffer_kind kind : all_buffers) {
            const auto buffer = make_buffer(kind, std::wstring(c.input) + L"/x>");
            std::wistream is(buffer.get());
            xml_scanner s;
            // The starting value shows that a refused text leaves the caller's string untouched,
            // with no partly decoded characters in it.
            std::wstring value = L"unchanged";
            const bool read = s.parse_string(is, value);
            EXPECT_EQ(read, c.decoded != nullptr) << c.input;
            EXPECT_EQ(value, c.decoded != nullptr ? c.decoded : L"unchanged") << c.input;
            EXPECT_TRUE(is.good());
            // How far a refused text was read is not part of what this test fixes, so the checks
            // on the position apply to decoded texts alone.
            if (c.decoded == nullptr) continue;
            // The '<' of the next tag is taken with the text; the tag still reads.
            EXPECT_TRUE(s.tag_opened()) << c.input;
            EXPECT_EQ(rest_of(is), L"/x>") << c.input;
        }
    }
}

// A comment or CDATA section holding many '>' is gathered in one pass, not copied again at
// each of them, so that a hostile one does not take time in the square of its length.
TEST(XmlScannerText, MarkupWithManyGreaterThanSignsIsReadInOnePass) {
    // Copying the gathered part again at each '>' would move about 200000 * 200000 / 2, or 2 *
    // 10^10, characters, which would show as a test that hardly finishes.
    const std::wstring many(200000, L'>');
    for (const buffer_kind kind : {buffer_kind::string, buffer_kind::chunk_5}) {
        const auto buffer = make_buffer(
            kind, L"<!--" + many + L"--><a>x<![CDATA[" + many + L"]]>y</a>");
        std::wistream is(buffer.get());
        xml_scanner s;
        ASSERT_TRUE(s.parse_start_tag(is));
        ASSERT_TRUE(s.parse_text(is));
        EXPECT_EQ(s.results.text, L"x" + many + L"y");
        // parse_text has already taken the '<', so parse_end_tag has to continue from that
        // remembered state and accept `/a>`.
        EXPECT_TRUE(s.parse_end_tag(is));
    }
}

TEST(XmlScannerText, TextWithoutItsLessThanSignFailsAtTheEnd) {
    for (const buffer_kind kind : all_buffers) {
        const auto buffer = make_buffer(kind, L"no end");
        std::wistream is(buffer.get());
        xml_scanner s;
        // Text is complete once the '<' of the next tag is seen. Running out of input first gives
        // false and sets both eofbit and failbit.
        EXPECT_FALSE(s.parse_text(is));
        EXPECT_EQ(is.rdstate(), std::ios_base::eofbit | std::ios_base::failbit);
    }
}

// A text longer than the stream buffer's get area is copied across refills in blocks.
TEST(XmlScannerText, ATextLongerThanTheGetAreaIsReadWhole) {
    std::wstring text;
    // Every thousandth position becomes a reference, 40 in all, so the input has 39960 + 40 * 5 =
    // 40160 characters before the '<'. The reference for i = 13000 starts at offset 13052, and
    // with blocks of 128 its ';' falls at 13056, the first character of a new block, so one
    // reference is split by a refill.
    for (int i = 0; i < 40000; ++i)
        text += i % 1000 == 0 ? L"&amp;" : std::wstring(1, static_cast<wchar_t>(L'a' + i % 26));
    std::wstring expected;
    for (int i = 0; i < 40000; ++i)
        expected += i % 1000 == 0 ? L'&' : static_cast<wchar_t>(L'a' + i % 26);
    kelvo_fuzz::chunked_wstreambuf buffer(text + L"<", 128);
    std::wistream is(&buffer);
    xml_scanner s;
    ASSERT_TRUE(s.parse_text(is));
    EXPECT_EQ(s.results.text, expected);
    EXPECT_TRUE(s.tag_opened());
    // The '<' was the last character, so the buffer must be empty now and tag_opened() is the one
    // trace left of it.
    EXPECT_EQ(is.rdbuf()->sgetc(), WEOF);
}

TEST(XmlScannerHeader, ReadsTheHeaderAndRefusesAnotherSignature) {
    const std::wstring declaration =
        L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        L"<!DOCTYPE kelvo_serialization>\n";
    for (const buffer_kind kind : all_buffers) {
        const auto buffer = make_buffer(
            kind,
            declaration +
                L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"17\">\n<a");
        std::wistream is(buffer.get());
        xml_scanner s;
        s.init(is);
        EXPECT_EQ(s.results.version, 17u);
        // init stops right after the root tag's '>', so the line break behind it is left for the
        // next tag, which skips leading white space.
        EXPECT_EQ(rest_of(is), L"\n<a");
    }
    const buffer_kind kind = buffer_kind::chunk_5;
    {
        // The header is well formed and just the signature differs, which gives invalid_signature
        // and not a syntax error.
        const auto buffer = make_buffer(
            kind, declaration + L"<kelvo_serialization signature=\"other\" version=\"1\">");
        std::wistream is(buffer.get());
        xml_scanner s;
        try {
            s.init(is);
            ADD_FAILURE();
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::invalid_signature);
        }
    }
    // This root carries a signature that is not the expected one. The syntax error demanded below
    // therefore also shows that a malformed prolog is refused before the signature is judged.
    const std::wstring root = L"<kelvo_serialization signature=\"s\" version=\"1\">";
    const std::wstring good_start = L"<?xml version=\"1.0\"?><!DOCTYPE x>";
    const std::wstring broken[] = {
        L"<?xml version=\"1.1\"?><!DOCTYPE x>" + root,
        L"<?xml version=\"1.0\" ?? ><!DOCTYPE x>" + root,
        L"<?xml version=\"1.0\"?><DOCTYPE x>" + root,
        good_start + L"<kelvo_serialization version=\"1\">",
        good_start + L"<kelvo_serialization signature=\"s\" versions=\"1\">",
        good_start + L"<kelvo_serialization signature=\"s\" version=\"1\"",
    };
    for (const std::wstring& input : broken) {
        const auto buffer = make_buffer(kind, input);
        std::wistream is(buffer.get());
        xml_scanner s;
        try {
            s.init(is);
            ADD_FAILURE() << "accepted " << input;
        } catch (const xml_archive_exception& e) {
            EXPECT_EQ(e.code, xml_archive_exception::unrecognized_xml_syntax) << input;
        }
    }
}

// A whole archive from a buffer that has no get area and refuses put-back: every piece is
// taken without reading past it, so nothing has to be put back.
TEST(XmlScannerArchive, LoadsFromABufferWithoutGetAreaOrPutBack) {
    // The writing archive is destroyed before os.str() is taken, so anything it hands over at that
    // point is part of the text that is loaded.
    std::wostringstream os;
    {
        kelvo::archive::xml_woarchive oa(os, kelvo::archive::no_codecvt);
        // The label needs escaping in three places, the name is a narrow string and the number is
        // negative, so the loads cover reference decoding, narrowing and a sign.
        const std::wstring label = L"a<b>&c";
        const std::string name = "plain";
        const int number = -42;
        oa.save_start("label");
        oa.end_preamble();
        oa.save(label);
        oa.save_end("label");
        oa.save_start("name");
        oa.end_preamble();
        oa.save(name);
        oa.save_end("name");
        oa.save_start("number");
        oa.end_preamble();
        oa.save(number);
        oa.save_end("number");
    }
    kelvo_test::unbuffered_source buffer(os.str() + L"after");
    std::wistream is(&buffer);
    {
        kelvo::archive::xml_wiarchive ia(is,
                                         kelvo::archive::no_codecvt | kelvo::archive::tag_checking);
        std::wstring label;
        std::string name;
        int number = 0;
        // The loads must follow the order of the saves, with each value between its own start and
        // end tag.
        ia.load_start("label");
        ia.load(label);
        ia.load_end("label");
        ia.load_start("name");
        ia.load(name);
        ia.load_end("name");
        ia.load_start("number");
        ia.load(number);
        ia.load_end("number");
        EXPECT_EQ(label, L"a<b>&c");
        EXPECT_EQ(name, "plain");
        EXPECT_EQ(number, -42);
    }
    // "after" stands for foreign data behind the archive. Finding it whole, with the line break
    // before it, shows that loading took nothing beyond the archive's last tag.
    EXPECT_EQ(rest_of(is), L"\nafter");
}

}  // namespace

namespace {

// Headers as other tools write them, through the scanner on every buffer and through the
// grammar: both accept (and leave the same characters unread) or both refuse.
struct header_case {
    int line;
    const wchar_t* input;
    bool accepted;
};

TEST(XmlScannerHeader, TakesWhatOtherToolsWriteAsTheGrammarDoes) {
    const std::wstring root = L"<kelvo_serialization signature='kelvo_serialization' version='1'>";
    // The declaration and the DOCTYPE are optional, so an empty prolog is accepted. A byte order
    // mark counts at the very start and not after other characters, and a '>' inside a comment
    // does not end it.
    const header_case cases[] = {
        {__LINE__, L"\uFEFF<?xml version='1.0' encoding='utf-8'?>\n", true},
        {__LINE__, L"<?xml version=\"1.0\" encoding='UTF-8' standalone=\"no\"?><!-- c > -->",
         true},
        {__LINE__, L"<?pi data?>\r\n<!DOCTYPE kelvo_serialization>\t<!---->", true},
        {__LINE__, L"", true},
        {__LINE__, L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", false},
        {__LINE__, L"<?xml version=\"1.0\" standalone=\"maybe\"?>", false},
        {__LINE__, L"<?xml version=\"1.0\"?><?xml version=\"1.0\"?>", false},
        {__LINE__, L"<!-- a--->", false},
        {__LINE__, L"<!-- open", false},
        {__LINE__, L"<?xml-stylesheet href='a'?><?XML x?>", false},
        {__LINE__, L"x\uFEFF", false},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.line);
        // The `<a>` stands for the first element after the header. It must be wholly unread once
        // init has accepted the root tag.
        const std::wstring document = c.input + root + L"<a>";
        kelvo::archive::basic_xml_grammar<wchar_t> g;
        std::wistringstream gis(document);
        bool grammar_accepted = true;
        try {
            g.init(gis);
        } catch (const xml_archive_exception&) {
            grammar_accepted = false;
        }
        // Grammar and scanner are each compared with the expected answer and not with each other,
        // so both being wrong in the same way fails too.
        EXPECT_EQ(grammar_accepted, c.accepted);
        for (const buffer_kind kind : all_buffers) {
            const auto buffer = make_buffer(kind, document);
            std::wistream is(buffer.get());
            xml_scanner s;
            bool accepted = true;
            try {
                s.init(is);
            } catch (const xml_archive_exception& e) {
                EXPECT_EQ(e.code, xml_archive_exception::unrecognized_xml_syntax);
                accepted = false;
            }
            EXPECT_EQ(accepted, c.accepted);
            if (accepted) {
                EXPECT_EQ(rest_of(is), L"<a>");
            }
        }
    }
}

}  // namespace
