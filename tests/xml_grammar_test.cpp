/*
 * Drives the wide-character XML grammar from single rules up to whole headers, mostly through
 * tables whose rows carry their own line number for the failure message. The parse functions take
 * one piece from a stream and leave what they find in g->results, where several fields outlive the
 * tag that set them, so tests seed or clear them before they judge a row. Three kinds of failure
 * are kept apart: input that does not fit returns false, a malformed bookkeeping attribute or
 * header throws, and a stream that has already failed throws a stream error. Reading a text also
 * takes the '<' of the tag after it, a state that lasts into the next call, which is why restart()
 * comes before an unrelated input.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::xml_archive_exception;
using grammar = kelvo::archive::basic_xml_grammar<wchar_t>;
using rule_member = grammar::rule_t grammar::*;
using namespace std::string_literals;

// The grammar is large to build; one per test is enough.
class XmlGrammar : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so no grammar is shared between tests. The
    // rows inside one test do share it, along with whatever the row before left in results.
    std::unique_ptr<grammar> g = std::make_unique<grammar>();

    // Matches one rule at the start of `input`: the number of characters consumed, or -1.
    std::ptrdiff_t match(rule_member rule, std::wstring input) {
        // The iterators point into `input`, which is taken by value and so lives until the match
        // is done.
        grammar::iterator_type first = input.begin();
        const grammar::scanner_t scan(first, input.end());
        // A match need not reach the end of the input: Name on "item>" gives 4 and leaves the '>'.
        // An empty match gives 0, which differs from the -1 of no match. get() is needed because
        // unique_ptr has no ->* operator.
        return (g.get()->*rule).parse(scan).length();
    }
};

// Drains what is left in the buffer, so the stream is empty afterwards. The state flags are
// cleared first, which lets a test look into a stream it has made fail. istreambuf_iterator skips
// no white space, so leading blanks and newlines show in the result.
std::wstring rest_of(std::wistream& is) {
    is.clear();
    return std::wstring(std::istreambuf_iterator<wchar_t>(is), {});
}

// Rules on their own: rule, input, characters matched (-1: no match).
struct rule_row {
    // Taken from __LINE__, so that a failure names its row in the table and not just the loop.
    int line;
    // A pointer to member, so that a row can name a rule without having a grammar at hand; match()
    // applies it to the fixture's.
    rule_member rule;
    const wchar_t* input;
    std::ptrdiff_t length;
};

TEST_F(XmlGrammar, RulesMatchWhatTheyDefine) {
    // Lengths show where a rule stops. TextChars takes 4 characters of "ab>c&d", since '>' is
    // plain text but '&' is not, and it matches '<' with length 0. Content must end in a '<' and
    // counts it: two letters, the four of the reference, one letter and the '<' make 8. Eq takes
    // the white space on both sides of the sign, 5 characters, and leaves the quote.
    const rule_row rows[] = {
        {__LINE__, &grammar::S, L" \t\r\nx", 4},
        {__LINE__, &grammar::S, L"x", -1},
        {__LINE__, &grammar::S, L"\v", -1},
        {__LINE__, &grammar::Eq, L"=", 1},
        {__LINE__, &grammar::Eq, L" \t= \n\"", 5},
        {__LINE__, &grammar::Eq, L" :", -1},
        {__LINE__, &grammar::Name, L"item>", 4},
        {__LINE__, &grammar::Name, L"_x", 2},
        {__LINE__, &grammar::Name, L":y", 2},
        {__LINE__, &grammar::Name, L"p.q-r", 5},
        {__LINE__, &grammar::Name, L"a\u00b7\u0300\u0660b", 5},
        {__LINE__, &grammar::Name, L"\u00c0\u4e00\u3007", 3},
        {__LINE__, &grammar::Name, L"1a", -1},
        {__LINE__, &grammar::Name, L"-a", -1},
        {__LINE__, &grammar::Name, L".a", -1},
        {__LINE__, &grammar::Name, L"\u00d7", -1},
        {__LINE__, &grammar::Name, L"a b", 1},
        {__LINE__, &grammar::TextChars, L"ab>c&d", 4},
        {__LINE__, &grammar::TextChars, L"<", 0},
        {__LINE__, &grammar::Reference, L"&amp;", 5},
        {__LINE__, &grammar::Reference, L"&apos;", 6},
        {__LINE__, &grammar::Reference, L"&#x4a;", 6},
        {__LINE__, &grammar::Reference, L"&#X4a;", -1},
        {__LINE__, &grammar::Reference, L"&#65", -1},
        {__LINE__, &grammar::Reference, L"&nbsp;", -1},
        // Each named form takes its own spelling only.
        {__LINE__, &grammar::AmpEntity, L"&amp;", 5},
        {__LINE__, &grammar::AmpEntity, L"&#38;", -1},
        {__LINE__, &grammar::QuotEntity, L"&quot;x", 6},
        {__LINE__, &grammar::QuotEntity, L"&apos;", -1},
        {__LINE__, &grammar::CharRef, L"&#65;", 5},
        {__LINE__, &grammar::CharRef, L"&lt;", -1},
        {__LINE__, &grammar::DecCharRef, L"&#65;", 5},
        {__LINE__, &grammar::DecCharRef, L"&#x41;", -1},
        {__LINE__, &grammar::HexCharRef, L"&#x41;", 6},
        {__LINE__, &grammar::HexCharRef, L"&#65;", -1},
        {__LINE__, &grammar::ClassNameRef, L"&gt;", 4},
        {__LINE__, &grammar::ClassNameCharRef, L"&#xD800;", -1},
        {__LINE__, &grammar::ClassNameApos, L"&apos;", 6},
        {__LINE__, &grammar::Content, L"ab&lt;c<", 8},
        {__LINE__, &grammar::Content, L"<", 1},
        {__LINE__, &grammar::Content, L"ab", -1},
        {__LINE__, &grammar::Content, L"a&b<", -1},
        {__LINE__, &grammar::OtherAttr, L"foo = \"a b&c\"", 13},
        {__LINE__, &grammar::OtherAttr, L"foo=\"a<b\"", -1},
        {__LINE__, &grammar::OtherAttr, L"foo='a\"b'", 9},
        {__LINE__, &grammar::OtherAttr, L"foo='a\"", -1},
        {__LINE__, &grammar::Attribute, L"object_id_reference=\"_3\"", 24},
        {__LINE__, &grammar::Attribute, L"class_id_reference=\"-3\"", 23},
        {__LINE__, &grammar::STag, L"<a/>", 4},
        {__LINE__, &grammar::STag, L"<a / >", -1},
        {__LINE__, &grammar::Comment, L"<!-- a - b -->", 14},
        {__LINE__, &grammar::Comment, L"<!---->", 7},
        {__LINE__, &grammar::Comment, L"<!-- a -- b -->", -1},
        {__LINE__, &grammar::Comment, L"<!-- a --->", -1},
        {__LINE__, &grammar::PI, L"<?pi some data?>", 16},
        {__LINE__, &grammar::PI, L"<?xml-stylesheet?>", 18},
        {__LINE__, &grammar::PI, L"<?XmL x?>", -1},
        {__LINE__, &grammar::PI, L"<? pi?>", -1},
        {__LINE__, &grammar::CDSect, L"<![CDATA[<&>]]>", 15},
        {__LINE__, &grammar::EncName, L"uTf-8", 5},
        {__LINE__, &grammar::EncName, L"UTF8", -1},
    };
    for (const rule_row& row : rows) {
        // The trace is added to each failure inside this pass of the loop, also to those reported
        // from a called function.
        SCOPED_TRACE(row.line);
        EXPECT_EQ(match(row.rule, row.input), row.length);
    }
}

// A rule that was declared but never given a definition must report no match, and must not fail in
// some other way, even when there is input it could take.
TEST_F(XmlGrammar, RuleWithoutDefinitionNeverMatches) {
    grammar::rule_t empty;
    std::wstring input = L"<";
    grammar::iterator_type first = input.begin();
    EXPECT_FALSE(empty.parse(grammar::scanner_t(first, input.end())));
}

// Start tags: the input, whether it matches, and the fields afterwards. The fields start
// from class_id 11, object_id 22, version 33, tracking true before each row.
struct start_tag_row {
    int line;
    const wchar_t* input;
    // False means that parse_start_tag returned false. Rows of this table never expect an
    // exception; tags that raise one have a test of their own.
    bool matched;
    // Also checked when the tag does not match. The name is stored as soon as it is read, so a tag
    // that fails later, at an attribute, still leaves "a" here, while one that fails before its
    // name leaves the field empty.
    const wchar_t* element_name;
    // Signed, since -1 is a class id the tags may carry; object_id and version are unsigned.
    std::int32_t class_id;
    std::uint32_t object_id;
    // Like the name, a value read before the point of failure stays: where two version attributes
    // stand without white space between them, the tag is refused but the first one's 2 is already
    // stored.
    std::uint32_t version;
    bool tracking;
    // Compared only for rows that match.
    const wchar_t* class_name;
};

TEST_F(XmlGrammar, StartTags) {
    // The numbers 11, 22 and 33 are given by no tag in the table, so finding one afterwards proves
    // that the tag left that field alone. An object id is written with a leading underscore, which
    // is not part of the value: "_5" gives 5. In a class name the references are decoded, so
    // "&#9;" becomes a tab and "&#x41;" an 'A'.
    const start_tag_row rows[] = {
        {__LINE__, L"<a>", true, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"<a >", true, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"\n\t\t<a\t\r\n>", true, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"<item>", true, L"item", 11, 22, 33, true, L""},
        {__LINE__, L"<_x>", true, L"_x", 11, 22, 33, true, L""},
        {__LINE__, L"<:y>", true, L":y", 11, 22, 33, true, L""},
        {__LINE__, L"<p.q-r>", true, L"p.q-r", 11, 22, 33, true, L""},
        {__LINE__, L"<\u00e9t\u00e9>", true, L"\u00e9t\u00e9", 11, 22, 33, true, L""},
        {__LINE__, L"<a class_id=\"3\" version=\"2\">", true, L"a", 3, 22, 2, true, L""},
        {__LINE__, L"<a version=\"2\" class_id=\"3\">", true, L"a", 3, 22, 2, true, L""},
        {__LINE__, L"<a class_id = \"-1\"  tracking_level=\"0\">", true, L"a", -1, 22, 33, false,
         L""},
        {__LINE__, L"<a class_id_reference=\"7\">", true, L"a", 7, 22, 33, true, L""},
        {__LINE__, L"<a object_id=\"_5\">", true, L"a", 11, 5, 33, true, L""},
        {__LINE__, L"<a object_id_reference=\"_9\">", true, L"a", 11, 9, 33, true, L""},
        {__LINE__, L"<a tracking_level=\"0\">", true, L"a", 11, 22, 33, false, L""},
        {__LINE__, L"<a class_name=\"ns::t\">", true, L"a", 11, 22, 33, true, L"ns::t"},
        {__LINE__, L"<a class_name=\"x&amp;y&lt;z&gt;&quot;'&apos;\">", true, L"a", 11, 22, 33,
         true, L"x&y<z>\"''"},
        {__LINE__, L"<a class_name=\"\">", true, L"a", 11, 22, 33, true, L""},
        // White space the writer gives as references, which a parser would read as spaces.
        {__LINE__, L"<a class_name=\"a&#9;b&#10;c&#13;d&#x41;\">", true, L"a", 11, 22, 33, true,
         L"a\tb\nc\rdA"},
        {__LINE__,
         L"<px class_id=\"4\" tracking_level=\"1\" version=\"0\" class_name=\"C\" "
         L"object_id=\"_0\">",
         true, L"px", 4, 0, 0, true, L"C"},
        // Foreign attributes are skipped and reach no field.
        {__LINE__, L"<a foo=\"1 &amp; 2\" version=\"4\" bar=\"\">", true, L"a", 11, 22, 4, true,
         L""},
        // A name that only resembles a bookkeeping one is foreign.
        {__LINE__, L"<a Version=\"x\" clas_id=\"y\" xversion=\"z\">", true, L"a", 11, 22, 33, true,
         L""},
        {__LINE__, L"< a>", false, L"", 11, 22, 33, true, L""},
        {__LINE__, L"<1a>", false, L"", 11, 22, 33, true, L""},
        {__LINE__, L"<a/>", true, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"<a class_id='-1' />", true, L"a", -1, 22, 33, true, L""},
        {__LINE__, L"<a class_name='x\"y&apos;'>", true, L"a", 11, 22, 33, true, L"x\"y'"},
        {__LINE__, L"<!-- c > d -->\n<?pi x?><a>", true, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"<!-- c -- d --><a>", false, L"", 11, 22, 33, true, L""},
        {__LINE__, L"<a foo=\"x<y\">", false, L"a", 11, 22, 33, true, L""},
        {__LINE__, L"<a version=\"2\"version=\"3\">", false, L"a", 11, 22, 2, true, L""},
        {__LINE__, L"x<a>", false, L"", 11, 22, 33, true, L""},
    };
    for (const start_tag_row& row : rows) {
        SCOPED_TRACE(row.line);
        g->results.element_name.clear();
        // Unlike the numbers, the class name does not outlive its tag: rows without the attribute
        // expect an empty string, so "stale" must be gone after a match.
        g->results.class_name = L"stale";
        g->results.class_id = 11;
        g->results.object_id = 22;
        g->results.version = 33;
        g->results.tracking = true;
        std::wistringstream is(row.input);
        // The row before may have ended in the middle of a tag, so the grammar is told that a new
        // input begins.
        g->restart();
        EXPECT_EQ(g->parse_start_tag(is), row.matched);
        EXPECT_EQ(g->results.element_name, row.element_name);
        EXPECT_EQ(g->results.class_id, row.class_id);
        EXPECT_EQ(g->results.object_id, row.object_id);
        EXPECT_EQ(g->results.version, row.version);
        EXPECT_EQ(g->results.tracking, row.tracking);
        if (row.matched) {
            EXPECT_EQ(g->results.class_name, row.class_name);
        }
    }
}

// A bookkeeping attribute is known by its exact name and must carry what the output archive
// writes; anything else under such a name refuses the whole tag, so that no token keeps an
// earlier tag's value.
TEST_F(XmlGrammar, MalformedBookkeepingAttributesRefuseTheTag) {
    // The numeric rows stand just past the limits: 4294967296 is 2^32, one more than a 32-bit
    // unsigned version or object id can hold, and 2147483648 is 2^31, one more than a signed class
    // id can. The entries are std::wstring literals because the last one holds a NUL, at which a
    // plain pointer would end.
    const std::wstring tags[] = {
        L"<a version=\"-1\">"s,
        L"<a version=\"x\">"s,
        L"<a version=\"\">"s,
        L"<a version=\"4294967296\">"s,
        L"<a version=\"2 \">"s,
        L"<a version='2\">"s,
        L"<a object_id=\"14\">"s,
        L"<a object_id=\"_\">"s,
        L"<a object_id=\"_4294967296\">"s,
        L"<a object_id_reference=\"3\">"s,
        L"<a class_id=\"2147483648\">"s,
        L"<a class_id=\"\">"s,
        L"<a class_id=\"1junk\">"s,
        L"<a class_id_reference=\"x\">"s,
        L"<a tracking_level=\"7\">"s,
        L"<a tracking_level=\"10\">"s,
        L"<a tracking_level=\"\">"s,
        // Given twice, also under the two names of one token.
        L"<a version=\"1\" version=\"2\">"s,
        L"<a class_id=\"1\" class_id=\"1\">"s,
        L"<a class_id=\"1\" class_id_reference=\"1\">"s,
        L"<a object_id=\"_1\" object_id_reference=\"_2\">"s,
        L"<a tracking_level=\"1\" tracking_level=\"0\">"s,
        L"<a class_name=\"x\" class_name=\"y\">"s,
        // Names that merely begin with a bookkeeping name.
        L"<a class_idXYZ=\"3\">"s,
        L"<a class_id_referenceX=\"3\">"s,
        L"<a object_id2=\"_3\">"s,
        L"<a versions=\"3\">"s,
        L"<a class_name_=\"x\">"s,
        L"<a tracking_level_=\"1\">"s,
        // Class names the writer never produces: a bare '&' or '<', a NUL, a reference to a
        // character XML forbids or without its ';'.
        L"<a class_name=\"a&b\">"s,
        L"<a class_name=\"a&#1;\">"s,
        L"<a class_name=\"a&#65\">"s,
        L"<a class_name=\"a&#X41;\">"s,
        L"<a class_name=\"a<b\">"s,
        L"<a class_name=\"x>y\">"s,
        L"<a class_name=\"a\0b\">"s,
    };
    for (const std::wstring& tag : tags) {
        // Each tag as it stands, then the same after a valid attribute and before another.
        const std::wstring body = tag.substr(2, tag.size() - 3);
        // The body is what stands between the element name and the closing '>', with its leading
        // space. For the first entry that is version="-1", which the second variant puts between a
        // class_id and an object_id, so the fault is met in the middle of a tag as well.
        const std::wstring variants[] = {
            tag,
            L"<b class_id=\"0\" " + body + L" object_id=\"_0\">",
        };
        for (const std::wstring& variant : variants) {
            // PrintToString quotes and escapes the text, so an embedded NUL does not cut the
            // message short.
            SCOPED_TRACE(testing::PrintToString(variant));
            std::wistringstream is(variant);
            // The variant before ended in an exception, part of the way through its tag.
            g->restart();
            try {
                g->parse_start_tag(is);
                // Reached whenever the call returns, with true or with false: a plain mismatch is
                // not enough here. The failure is not fatal, so the remaining variants still run.
                ADD_FAILURE() << "no exception";
            } catch (const xml_archive_exception& e) {
                EXPECT_EQ(e.code, xml_archive_exception::unrecognized_xml_syntax);
                EXPECT_STREQ(e.what(), "unrecognized XML syntax");
            }
        }
    }
}

// Which bookkeeping attributes the last start tag carried, whatever earlier tags held.
TEST_F(XmlGrammar, StartTagsRecordWhichAttributesTheyCarry) {
    // Three tags stand back to back in one stream and are read without restart(). The first has
    // all five attributes in their plain form, the second only the two reference forms, the third
    // none.
    std::wistringstream is(
        L"<a class_id=\"1\" class_name=\"\" tracking_level=\"0\" version=\"2\" "
        L"object_id=\"_3\"><b class_id_reference=\"1\" object_id_reference=\"_3\"><c>");
    ASSERT_TRUE(g->parse_start_tag(is));
    // A reference into the grammar's results, not a copy, so the checks after each later call see
    // that tag's flags.
    const grammar::attribute_set& carried = g->results.carried;
    // class_name counts as carried although its value is empty: the flag tells presence, not
    // content.
    EXPECT_TRUE(carried.class_id && carried.class_name && carried.tracking && carried.version &&
                carried.object_id);
    ASSERT_TRUE(g->parse_start_tag(is));
    // The reference forms set the same two flags as class_id and object_id.
    EXPECT_TRUE(carried.class_id && carried.object_id);
    EXPECT_FALSE(carried.class_name || carried.tracking || carried.version);
    ASSERT_TRUE(g->parse_start_tag(is));
    EXPECT_FALSE(carried.class_id || carried.class_name || carried.tracking || carried.version ||
                 carried.object_id);
    // The values themselves stay as the last tag that carried them left them.
    EXPECT_EQ(g->results.version, 2u);
    EXPECT_EQ(g->results.object_id, 3u);
}

TEST_F(XmlGrammar, TagReadsExactlyOnePiece) {
    // Reading stops directly behind the '>' that ends a tag, which leaves the value 5 for the
    // caller to take. White space before a tag is skipped, as the newline before the second start
    // tag shows.
    std::wistringstream is(L"<a version=\"3\">5</a>\n<b>");
    ASSERT_TRUE(g->parse_start_tag(is));
    EXPECT_EQ(is.get(), L'5');
    ASSERT_TRUE(g->parse_end_tag(is));
    EXPECT_EQ(g->results.element_name, L"a");
    ASSERT_TRUE(g->parse_start_tag(is));
    EXPECT_EQ(g->results.element_name, L"b");
    // The second tag carried no version: the first one's stays.
    EXPECT_EQ(g->results.version, 3u);
    // Nothing is read past the last tag, and nothing of it is left over.
    EXPECT_EQ(is.peek(), std::char_traits<wchar_t>::eof());
}

struct end_tag_row {
    int line;
    const wchar_t* input;
    bool matched;
    // Both kinds of tag store their name in the same field of results. It is compared for failed
    // rows too: an end tag with an attribute fails after its name was stored, while one whose
    // input ends before the '>' stores nothing.
    const wchar_t* element_name;
};

// The end tags are read with no start tag before them: parse_end_tag only reports the name, and
// does not ask whether it closes the right element.
TEST_F(XmlGrammar, EndTags) {
    const end_tag_row rows[] = {
        {__LINE__, L"</a>", true, L"a"},          {__LINE__, L"</a \t>", true, L"a"},
        {__LINE__, L"\n\t</p.q>", true, L"p.q"},  {__LINE__, L"</ a>", false, L""},
        {__LINE__, L"</a x=\"1\">", false, L"a"}, {__LINE__, L"<a>", false, L""},
        {__LINE__, L"</a", false, L""},
    };
    for (const end_tag_row& row : rows) {
        SCOPED_TRACE(row.line);
        // Without this, a row that expects no name could see the one left by the row before.
        g->results.element_name.clear();
        std::wistringstream is(row.input);
        EXPECT_EQ(g->parse_end_tag(is), row.matched);
        EXPECT_EQ(g->results.element_name, row.element_name);
    }
}

// Text values: the input, whether it parses, and the decoded text.
struct text_row {
    int line;
    // Ends in '<', since a text is only complete where the next tag begins.
    std::wstring input;
    bool matched;
    // Used only for rows that match; the others must leave the caller's string as it was.
    std::wstring text;
};

TEST_F(XmlGrammar, TextValues) {
    // Decimal and hexadecimal references meet in one row: 65 and 0x41 are both 'A', and 0x4a and
    // 0x4A both 'J', so hexadecimal digits may have either case although the 'x' may not. 0x110000
    // is one past the last code point, and 4294967296 is 2^32, which must be refused and not wrap
    // round. The sequence "]]>" may not stand in plain text, but is accepted with its last
    // character written as a reference.
    const text_row rows[] = {
        {__LINE__, L"<", true, L""},
        {__LINE__, L"plain<", true, L"plain"},
        {__LINE__, L"x&lt;y&amp;z&quot;<", true, L"x<y&z\""},
        {__LINE__, L"&apos;&gt;<", true, L"'>"},
        {__LINE__, L"&#65;&#x41;&#x4a;&#x4A;<", true, L"AAJJ"},
        {__LINE__, L"&#0;<", false, L""},
        {__LINE__, L"&#x110000;<", false, L""},
        {__LINE__, L"&#4294967295;<", false, L""},
        {__LINE__, L" \t a\r\n b \n<", true, L" \t a\r\n b \n"},
        {__LINE__, L"a>b\"c'<", true, L"a>b\"c'"},
        {__LINE__, L"\u00e9\u4e2d\U0001F600<", true, L"\u00e9\u4e2d\U0001F600"},
        {__LINE__, L"&nbsp;<", false, L""},
        {__LINE__, L"&#X41;<", false, L""},
        {__LINE__, L"&#65<", false, L""},
        {__LINE__, L"&#x;<", false, L""},
        {__LINE__, L"&#4294967296;<", false, L""},
        {__LINE__, L"a & b<", false, L""},
        {__LINE__, L"ab&<", false, L""},
        {__LINE__, L"&amp<", false, L""},
        // Markup inside the text: one value.
        {__LINE__, L"a<!-- c > -->b<?pi ?>c<![CDATA[<&amp;>]]>d<", true, L"abc<&amp;>d"},
        {__LINE__, L"<![CDATA[]]><", true, L""},
        {__LINE__, L"a]]>b<", false, L""},
        {__LINE__, L"a]]&gt;b<", true, L"a]]>b"},
        {__LINE__, L"a<!-- -- --><", false, L""},
        {__LINE__, L"a<!DOCTYPE x><", false, L""},
        {__LINE__, L"a<?xml x?><", false, L""},
        {__LINE__, L"a<![CDATA[\u0001]]><", false, L""},
    };
    for (const text_row& row : rows) {
        SCOPED_TRACE(row.line);
        // Turns the final '<' of the row into the start of an end tag, so that the check below can
        // see exactly how much was taken from the stream.
        std::wistringstream is(row.input + L"/x>");
        g->restart();
        // A value no row decodes to, which shows whether a failed parse wrote to the string.
        std::wstring s = L"unchanged";
        EXPECT_EQ(g->parse_string(is, s), row.matched);
        EXPECT_EQ(s, row.matched ? row.text : L"unchanged");
        if (!row.matched) continue;
        // The '<' of the tag after the text is taken with it, and the tag reads.
        EXPECT_TRUE(g->tag_opened());
        EXPECT_EQ(rest_of(is), L"/x>");
        is.clear();
    }
}

// Markup holding many '>' is gathered in one pass, in time in proportion to its length.
TEST_F(XmlGrammar, MarkupWithManyGreaterThanSignsIsReadInOnePass) {
    // Only the '>' that completes "-->" or "]]>" may end these sections. A reader that went back
    // to the start of the section at each of the 200000 signs would take about 200000 * 200000 /
    // 2, or 20 billion, steps. Such a reader would show by its running time, as the checks look at
    // results alone.
    const std::wstring many(200000, L'>');
    std::wistringstream is(L"<!--" + many + L"--><a>x<![CDATA[" + many + L"]]>y</a>");
    ASSERT_TRUE(g->parse_start_tag(is));
    ASSERT_TRUE(g->parse_text(is));
    // The CDATA content joins the characters around it in one value, with its '>' signs unchanged.
    EXPECT_EQ(g->results.text, L"x" + many + L"y");
    // The '<' of this end tag was already taken by parse_text, and the grammar remembers it, so
    // the tag still reads as a whole.
    EXPECT_TRUE(g->parse_end_tag(is));
    EXPECT_EQ(g->results.element_name, L"a");
}

// A text without a closing '<' cannot be told from one that was cut short, so nothing is handed
// out. The input ran dry on the way, which leaves the stream failed as well.
TEST_F(XmlGrammar, TextEndingWithoutLessThanFails) {
    std::wistringstream is(L"abc");
    std::wstring s = L"unchanged";
    EXPECT_FALSE(g->parse_string(is, s));
    EXPECT_EQ(s, L"unchanged");
    EXPECT_TRUE(is.fail());
}

// A parser that went one call deeper for each reference would run out of stack long before the end
// of this input.
TEST_F(XmlGrammar, MillionReferencesDoNotExhaustTheStack) {
    std::wstring input;
    // Even steps add the 4 characters of a named reference to '<', odd ones the 6 of a numeric
    // reference to 'x' (120). The input grows to 5000000 characters, which decode to 1000000, the
    // last of them from the odd step 999999.
    for (int i = 0; i < 1000000; ++i)
        input += (i % 2 == 0) ? L"&lt;" : L"&#120;";
    input += L"<";
    std::wstring s;
    std::wistringstream is(input);
    ASSERT_TRUE(g->parse_string(is, s));
    ASSERT_EQ(s.size(), 1000000u);
    EXPECT_EQ(s.substr(0, 4), L"<x<x");
    EXPECT_EQ(s.back(), L'x');

    // A long text that ends in an unknown reference fails at that reference.
    std::wstring bad(100000, L'y');
    // A valid reference stands directly before the unknown one, so the failure comes after a long
    // stretch that was read without trouble.
    bad += L"&lt;&bogus;<";
    std::wistringstream bad_is(bad);
    // The first text was read together with its closing '<', and that state must not carry over to
    // the second stream.
    g->restart();
    EXPECT_FALSE(g->parse_string(bad_is, s));
}

// Header lines: the input and the outcome.
enum class header_outcome { ok, syntax, signature };

struct header_row {
    int line;
    const wchar_t* input;
    // ok means that init() returns, syntax that it throws xml_archive_exception, and signature
    // that the header is well formed but names another signature, which gives archive_exception
    // with invalid_signature.
    header_outcome outcome;
};

TEST_F(XmlGrammar, Headers) {
    // The root tag is stricter than other start tags: signature must come before version, and no
    // further attribute may follow. The signature is compared as a whole and by case, so the last
    // three rows, one letter short, one letter long and with a capital, are each refused, although
    // as XML they are correct.
    const header_row rows[] = {
        {__LINE__,
         L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
         L"<!DOCTYPE kelvo_serialization>\n"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n",
         header_outcome::ok},
        {__LINE__,
         L" \n<?xml  version = \"1.0\"?>\r\n\t<!DOCTYPE x y z>\n  <kelvo_serialization\n"
         L"signature=\"kelvo_serialization\"\tversion=\"1\" >",
         header_outcome::ok},
        {__LINE__,
         L"<?xml version=\"1.1\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        // No document type declaration, no XML declaration: both are optional.
        {__LINE__,
         L"<?xml version=\"1.0\"?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::ok},
        {__LINE__, L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::ok},
        // What other tools write: a byte order mark, apostrophes, a lower-case encoding name,
        // comments and processing instructions around the declarations.
        {__LINE__,
         L"\uFEFF<?xml version='1.0' encoding='utf-8'?>\n<!-- made > by hand -->\n"
         L"<?pi data?><!DOCTYPE kelvo_serialization><!---->\r\n"
         L"<kelvo_serialization signature='kelvo_serialization' version='1'>",
         header_outcome::ok},
        {__LINE__,
         L"<?xml version=\"1.0\" standalone='no' ?><kelvo_serialization "
         L"signature = \"kelvo_serialization\"  version = '1' >",
         header_outcome::ok},
        // Refused: another encoding, the attributes out of order or unknown, a second
        // declaration, a BOM that is not first, a malformed comment, quotes that differ.
        {__LINE__,
         L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\" other=\"x\"?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\"?><?xml version=\"1.0\"?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L" \uFEFF<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<!-- a -- b --><kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<!-- a <kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0'?>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization version=\"1\" signature=\"kelvo_serialization\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\" x=\"y\">",
         header_outcome::syntax},
        {__LINE__,
         L"<?xml version='1.0'?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">",
         header_outcome::ok},
        {__LINE__, L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>",
         header_outcome::syntax},
        {__LINE__, L"", header_outcome::syntax},
        {__LINE__, L"22 serialization::archive 1", header_outcome::syntax},
        {__LINE__,
         L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"kelvo_serializatio\" version=\"1\">",
         header_outcome::signature},
        {__LINE__,
         L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"kelvo_serializations\" version=\"1\">",
         header_outcome::signature},
        {__LINE__,
         L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
         L"<kelvo_serialization signature=\"Kelvo_serialization\" version=\"1\">",
         header_outcome::signature},
    };
    for (const header_row& row : rows) {
        SCOPED_TRACE(row.line);
        // A new grammar for each row, since init() reads the beginning of an archive and the
        // values checked below must not come from an earlier header.
        grammar fresh;
        std::wistringstream is(row.input);
        try {
            fresh.init(is);
            // Reached only if init() returned, so a row that expected an exception fails here.
            EXPECT_EQ(row.outcome, header_outcome::ok);
            EXPECT_EQ(fresh.results.version, 1u);
            // init() leaves the signature in the field that start tags use for the class name, and
            // the version in theirs.
            EXPECT_EQ(fresh.results.class_name, L"kelvo_serialization");
        } catch (const xml_archive_exception& e) {
            EXPECT_EQ(row.outcome, header_outcome::syntax);
            EXPECT_EQ(e.code, xml_archive_exception::unrecognized_xml_syntax);
            EXPECT_STREQ(e.what(), "unrecognized XML syntax");
        } catch (const archive_exception& e) {
            EXPECT_EQ(row.outcome, header_outcome::signature);
            EXPECT_EQ(e.code, archive_exception::invalid_signature);
            EXPECT_STREQ(e.what(), "invalid signature");
        }
    }
}

// Runs the callable once and passes only if it throws archive_exception with the stream_error
// code. An exception of an unrelated type is not caught here and ends the test as a failure.
template <class F>
void expect_stream_error(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const archive_exception& e) {
        EXPECT_EQ(e.code, archive_exception::stream_error);
        EXPECT_STREQ(e.what(), "stream error");
    }
}

TEST_F(XmlGrammar, FailedStreamThrowsStreamErrorAndChangesNothing) {
    std::wistringstream is(L"<a class_name=\"n\">text</a>");
    // Set by hand while the buffer still holds the whole tag, so each call could read it if it
    // ignored the state.
    is.setstate(std::ios_base::failbit);
    // Seeded so that a call which cleared or filled the results before looking at the stream would
    // show.
    g->results.class_name = L"kept";
    g->results.text = L"kept";
    std::wstring s = L"unchanged";
    expect_stream_error([&] { g->init(is); });
    expect_stream_error([&] { g->parse_start_tag(is); });
    expect_stream_error([&] { g->parse_end_tag(is); });
    expect_stream_error([&] { g->parse_string(is, s); });
    EXPECT_EQ(g->results.class_name, L"kept");
    EXPECT_EQ(g->results.text, L"kept");
    EXPECT_EQ(s, L"unchanged");
    // windup does not read a failed stream and reports nothing.
    g->windup(is);
    // rest_of() clears the failure and finds the input complete: none of the calls above took a
    // character.
    EXPECT_EQ(rest_of(is), L"<a class_name=\"n\">text</a>");

    std::wistringstream bad(L"</a>");
    // badbit must be reported in the same way as failbit.
    bad.setstate(std::ios_base::badbit);
    expect_stream_error([&] { g->parse_end_tag(bad); });
}

// The call that meets the end of the input returns false and leaves both failbit and eofbit set.
// Only the next call, which finds the stream already failed, throws. A caller that needs to tell a
// cut input from a tag that does not fit can look at the stream's state.
TEST_F(XmlGrammar, InputEndingInsideATagReturnsFalseAndFailsTheStream) {
    std::wistringstream is(L"<a class_id=\"3\"");
    EXPECT_FALSE(g->parse_start_tag(is));
    EXPECT_TRUE(is.fail());
    EXPECT_TRUE(is.eof());
    // The next call reports the failure.
    expect_stream_error([&] { g->parse_end_tag(is); });
}

TEST_F(XmlGrammar, WindupConsumesUpToTheNextGreaterThan) {
    // The text is no end tag, yet windup raises nothing: it takes everything through the first '>'
    // and leaves the rest, including the blank after it.
    std::wistringstream is(L"junk here> after");
    g->windup(is);
    EXPECT_EQ(rest_of(is), L" after");
    std::wistringstream end(L"\n</kelvo_serialization>\n");
    g->windup(end);
    // Where the piece is a proper end tag, its name is stored as parse_end_tag would store it.
    EXPECT_EQ(g->results.element_name, L"kelvo_serialization");
    EXPECT_EQ(rest_of(end), L"\n");
    // With nothing to read, windup must simply return; an exception here would fail the test.
    std::wistringstream empty(L"");
    g->windup(empty);
}

TEST_F(XmlGrammar, StreamFlagsAreKept) {
    std::wistringstream is(L" <a> x < ");
    // skipws would make formatted reads drop the blanks around the text, so the check for " x "
    // shows that they are kept with the flag set. hex is not among a stream's default flags, so a
    // reset to the defaults would be noticed too.
    is.setf(std::ios_base::skipws | std::ios_base::hex);
    const std::ios_base::fmtflags flags = is.flags();
    ASSERT_TRUE(g->parse_start_tag(is));
    std::wstring s;
    ASSERT_TRUE(g->parse_string(is, s));
    EXPECT_EQ(s, L" x ");
    EXPECT_EQ(is.flags(), flags);
}

// Builds the sets a second time under rules that already use them. The rules must go on matching,
// and the members must hold their values again.
TEST_F(XmlGrammar, CharacterClassesCanBeRebuiltWithoutAffectingRules) {
    g->init_chset();
    // The middle character is the extender 0x00B7, which is no letter but may continue a name, so
    // all 3 characters match only if the rule still has its full set.
    EXPECT_EQ(match(&grammar::Name, L"a\u00b7b"), 3);
    EXPECT_TRUE(g->name_char.test(L'-'));
    // An underscore may start a name, but the Name rule allows that on its own account; it does
    // not belong to the letters.
    EXPECT_FALSE(g->letter.test(L'_'));
}

}  // namespace
