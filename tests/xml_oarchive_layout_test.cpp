// The document layout of the XML output archive, driven token by token as the serialization
// layer drives it, and compared with literal expected text.
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

namespace {

using kelvo::archive::class_id_optional_type;
using kelvo::archive::class_id_reference_type;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::no_codecvt;
using kelvo::archive::no_header;
using kelvo::archive::object_id_type;
using kelvo::archive::object_reference_type;
using kelvo::archive::tracking_type;
using kelvo::archive::version_type;
using kelvo::archive::xml_woarchive;

// Checks the exact text xml_woarchive produces, kept in memory as wide characters so that no file
// or byte encoding is involved. Most tests pass written() a lambda that makes the archive calls;
// it builds the archive on a string stream, runs the lambda, lets the archive be destroyed and
// returns the text, which is compared with a literal. Tests that look at the stream itself, its
// locale, its format state or its content between calls, build both objects by hand. Calls follow
// the order of a document: save_start, attributes while the tag is open, end_preamble, content,
// save_end.
const std::wstring header =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    L"<!DOCTYPE kelvo_serialization>\n"
    L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
const std::wstring trailer = L"</kelvo_serialization>\n";

// Everything an archive with `flags` writes to a string stream while `body` runs and when it
// is destroyed.
template <class Body>
std::wstring written(unsigned int flags, Body body) {
    // The stream outlives the archive, and its text is taken after the inner block, because the
    // trailer is written by the archive's destructor.
    std::wostringstream os;
    {
        xml_woarchive oa(os, flags);
        body(oa);
    }
    return os.str();
}

// A named primitive value, as the serialization layer writes one.
template <class T>
void save_value(xml_woarchive& oa, const char* name, const T& value) {
    oa.save_start(name);
    // Closes the start tag, so an attribute token after this point would come too late. Tests that
    // need attributes on a value spell the calls out instead of using this helper.
    oa.end_preamble();
    oa.save(value);
    oa.save_end(name);
}

TEST(XmlOarchiveLayout, EmptyArchiveIsHeaderAndTrailer) {
    EXPECT_EQ(written(0, [](xml_woarchive&) {}), header + trailer);
}

// Without a header there is no trailer either, and the flags combine with a bitwise or.
TEST(XmlOarchiveLayout, NoHeaderFlagWritesNothingAtAll) {
    EXPECT_EQ(written(no_header, [](xml_woarchive&) {}), L"");
    EXPECT_EQ(written(no_header | no_codecvt, [](xml_woarchive&) {}), L"");
}

TEST(XmlOarchiveLayout, TopLevelElementsBetweenHeaderAndTrailer) {
    const std::wstring out = written(0, [](xml_woarchive& oa) {
        save_value(oa, "a", 5);
        save_value(oa, "b", -7);
    });
    EXPECT_EQ(out, header + L"<a>5</a>\n<b>-7</b>\n" + trailer);
}

// An end tag follows a plain value directly, but moves to a line of its own, at the depth of its
// start tag, once the element has had a child. "deep" is at depth two and gets two tabs.
TEST(XmlOarchiveLayout, NestingIndentsWithTabsAndPutsParentEndTagsOnNewLines) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start("outer");
        save_value(oa, "x", 1);
        oa.save_start("middle");
        save_value(oa, "deep", 2);
        oa.save_end("middle");
        save_value(oa, "y", 3);
        oa.save_end("outer");
    });
    EXPECT_EQ(out,
              L"<outer>\n"
              L"\t<x>1</x>\n"
              L"\t<middle>\n"
              L"\t\t<deep>2</deep>\n"
              L"\t</middle>\n"
              L"\t<y>3</y>\n"
              L"</outer>\n");
}

// None of these elements calls end_preamble, so the start tag is closed by save_end or, for
// "outer", by the child's save_start. An element without children keeps both tags on one line,
// with or without attributes.
TEST(XmlOarchiveLayout, EmptyElementIsStartTagThenEndTag) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start("e");
        oa.save_end("e");
        oa.save_start("f");
        oa.vsave(class_id_type(0));
        oa.vsave(tracking_type(false));
        oa.save_end("f");
        oa.save_start("outer");
        oa.save_start("inner");
        oa.save_end("inner");
        oa.save_end("outer");
    });
    EXPECT_EQ(out,
              L"<e></e>\n"
              L"<f class_id=\"0\" tracking_level=\"0\"></f>\n"
              L"<outer>\n"
              L"\t<inner></inner>\n"
              L"</outer>\n");
}

// Class id, version and object id are all given the number 3 to show the difference: the first two
// are written as "3", while object ids and object references take an underscore, as in "_3" and
// "_12".
TEST(XmlOarchiveLayout, TokensBecomeAttributesWithPlainAndUnderscoreSeparators) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start("item");
        oa.vsave(class_id_type(3));
        oa.vsave(class_id_reference_type(5));
        oa.vsave(class_name_type("my_class"));
        oa.vsave(tracking_type(true));
        oa.vsave(version_type(3));
        oa.vsave(object_id_type(3));
        oa.vsave(object_reference_type(12));
        oa.end_preamble();
        oa.save(42);
        oa.save_end("item");
        // The optional class id has the attribute name of the class id.
        oa.save_start("other");
        oa.vsave(class_id_optional_type(4));
        oa.save_end("other");
    });
    EXPECT_EQ(out,
              L"<item class_id=\"3\" class_id_reference=\"5\" "
              L"class_name=\"my_class\" tracking_level=\"1\" version=\"3\" object_id=\"_3\" "
              L"object_id_reference=\"_12\">42</item>\n"
              L"<other class_id=\"4\"></other>\n");
}

// XML allows each attribute once in a tag: a second one of the same name is refused, whether
// a token or an application's own, and the next tag starts afresh.
TEST(XmlOarchiveLayout, AnAttributeGivenTwiceInATagIsRefused) {
    using kelvo::archive::archive_exception;
    using kelvo::archive::xml_archive_exception;
    namespace detail = kelvo::archive::detail;
    // The code in the exception is declared with the base class's enumeration, so the XML-specific
    // value has to be cast before the two can be compared.
    const auto expect_refused = [](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const xml_archive_exception& e) {
            EXPECT_EQ(e.code, static_cast<archive_exception::exception_code>(
                                  xml_archive_exception::unrecognized_xml_syntax));
        }
    };
    const std::wstring out = written(no_header, [&](xml_woarchive& oa) {
        oa.save_start("a");
        oa.vsave(class_id_type(3));
        oa.vsave(class_name_type("n"));
        oa.write_attribute("mine", "1");
        // The optional class id is a different token type but writes the attribute name class_id,
        // so it clashes with the token saved first. Names are what is compared, not types or
        // values.
        expect_refused([&] { oa.vsave(class_id_optional_type(4)); });
        expect_refused([&] { oa.vsave(class_name_type("n")); });
        // A repeat is refused through the numeric overload although the first "mine" was text, and
        // the next line shows an application attribute clashing with a token's name.
        expect_refused([&] { oa.write_attribute("mine", 2, detail::plain_separator); });
        expect_refused([&] { oa.write_attribute("class_id", "x"); });
        oa.write_attribute("class", "ok");  // a name that only begins like another
        // Opening a child closes the tag of "a" and clears the names seen so far, so class_id can
        // be used again in "b".
        oa.save_start("b");
        oa.vsave(class_id_type(3));
        oa.save_end("b");
        oa.save_end("a");
    });
    EXPECT_EQ(out,
              L"<a class_id=\"3\" class_name=\"n\" mine=\"1\" class=\"ok\">\n"
              L"\t<b class_id=\"3\"></b>\n</a>\n");
}

// A null class name writes no attribute, whereas an empty one writes the attribute with an empty
// value.
TEST(XmlOarchiveLayout, ClassNameAttributeEdgeCases) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start("a");
        oa.vsave(class_name_type(static_cast<const char*>(nullptr)));
        oa.save_end("a");
        oa.save_start("b");
        oa.vsave(class_name_type(""));
        oa.save_end("b");
        // Template and quoted names would break the attribute if written as they are; the
        // reader decodes &amp;, &lt; and &gt; in class names.
        oa.save_start("c");
        oa.vsave(class_name_type("ns::box<a&b>\""));
        oa.save_end("c");
    });
    EXPECT_EQ(out,
              L"<a></a>\n"
              L"<b class_name=\"\"></b>\n"
              L"<c class_name=\"ns::box&lt;a&amp;b&gt;&quot;\"></c>\n");
}

// 4294967295 is the largest 32-bit unsigned value and 2147483648 is one more than the largest
// signed one, so a detour through a signed int would print them as negative. The class id is
// signed and keeps its minus sign.
TEST(XmlOarchiveLayout, LargeUnsignedTokensKeepTheirValue) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start("a");
        oa.vsave(version_type(4294967295u));
        oa.vsave(object_id_type(2147483648u));
        oa.vsave(class_id_type(-1));
        oa.save_end("a");
    });
    EXPECT_EQ(out, L"<a version=\"4294967295\" object_id=\"_2147483648\" class_id=\"-1\"></a>\n");
}

// The bytes 41 42 43 regroup into the six-bit values 16, 20, 9 and 3, which are the letters QUJD;
// a single 41 gives 16 and 16, hence QQ. The data begins at the left margin whatever the depth,
// and only the end tag is indented.
TEST(XmlOarchiveLayout, BinaryContentPutsTheEndTagOnItsOwnIndentedLine) {
    const unsigned char abc[] = {0x41, 0x42, 0x43};
    const std::wstring out = written(no_header, [&](xml_woarchive& oa) {
        oa.save_start("top");
        // save_binary is called with the start tag still open and closes it itself, with no
        // end_preamble before it.
        oa.save_binary(abc, sizeof abc);
        oa.save_end("top");
        oa.save_start("outer");
        oa.save_start("blob");
        oa.vsave(class_id_type(1));
        oa.save_binary(abc, 1);
        oa.save_end("blob");
        oa.save_end("outer");
    });
    EXPECT_EQ(out,
              L"<top>\nQUJD=\n</top>\n"
              L"<outer>\n"
              L"\t<blob class_id=\"1\">\nQQ\n"
              L"\t</blob>\n"
              L"</outer>\n");
}

// A null name makes save_start and save_end do nothing. "a" therefore stays at the top level
// without a tab, and the null save_end inside "b" neither closes its start tag nor ends the
// element, so the value 2 still lands in it.
TEST(XmlOarchiveLayout, NullNamesWriteNothingAndLeaveNestingAlone) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        oa.save_start(nullptr);
        save_value(oa, "a", 1);
        oa.save_start("b");
        oa.save_end(nullptr);
        oa.end_preamble();
        oa.save(2);
        oa.save_end("b");
    });
    EXPECT_EQ(out, L"<a>1</a>\n<b>2</b>\n");
}

TEST(XmlOarchiveLayout, NamesWithUnderscoreHyphenAndFullStop) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        save_value(oa, "a_b-c.d9", 1);
        save_value(oa, "_x", 2);
        save_value(oa, "Z", 3);
    });
    EXPECT_EQ(out, L"<a_b-c.d9>1</a_b-c.d9>\n<_x>2</_x>\n<Z>3</Z>\n");
}

// In element text all five special characters become references, while tab, line feed and
// characters beyond ASCII pass through as they are.
TEST(XmlOarchiveStrings, WideStringsAreEscaped) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        save_value(oa, "s", std::wstring(L"a<b&c"));
        oa.save_start("p");
        oa.end_preamble();
        // The pointer form of save takes its length from the terminating null and must escape
        // exactly as the std::wstring form does.
        oa.save(L"a<b&c");
        oa.save_end("p");
        save_value(oa, "all", std::wstring(L"\"&'<>"));
        save_value(oa, "plain", std::wstring(L"tab\tnl\n\u00e9\U0001F600"));
        save_value(oa, "empty", std::wstring());
        // With the special character last, no plain text is left after it, so the output must end
        // correctly on a reference.
        save_value(oa, "end", std::wstring(L"x>"));
    });
    EXPECT_EQ(out,
              L"<s>a&lt;b&amp;c</s>\n"
              L"<p>a&lt;b&amp;c</p>\n"
              L"<all>&quot;&amp;&apos;&lt;&gt;</all>\n"
              L"<plain>tab\tnl\n\u00e9\U0001F600</plain>\n"
              L"<empty></empty>\n"
              L"<end>x&gt;</end>\n");
}

TEST(XmlOarchiveStrings, LongWideStringsAreWrittenWhole) {
    // Longer than any internal run or buffer, with specials spread through it.
    std::wstring in;
    // Each round adds 8 characters to the input and 11 to the expected text, so 8000 characters
    // grow to 11000.
    std::wstring expected;
    for (int i = 0; i < 1000; ++i) {
        in += L"abcdefg<";
        expected += L"abcdefg&lt;";
    }
    const std::wstring out =
        written(no_header, [&](xml_woarchive& oa) { save_value(oa, "s", in); });
    EXPECT_EQ(out, L"<s>" + expected + L"</s>\n");
}

TEST(XmlOarchiveStrings, NarrowStringsAreEscapedAndWidened) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        save_value(oa, "s", std::string("x>'y'"));
        oa.save_start("p");
        oa.end_preamble();
        oa.save("a<b&c\"");
        oa.save_end("p");
    });
    EXPECT_EQ(out, L"<s>x&gt;&apos;y&apos;</s>\n<p>a&lt;b&amp;c&quot;</p>\n");
}

// The pattern is 11 characters long, an odd number, so the ampersand keeps shifting against any
// chunk whose size is a power of two. In all, 7700 characters become 10500.
TEST(XmlOarchiveStrings, LongNarrowStringsAreWrittenWhole) {
    std::string in;
    std::wstring expected;
    for (int i = 0; i < 700; ++i) {
        in += "0123456789&";
        expected += L"0123456789&amp;";
    }
    const std::wstring out =
        written(no_header, [&](xml_woarchive& oa) { save_value(oa, "s", in); });
    EXPECT_EQ(out, L"<s>" + expected + L"</s>\n");
}

// Narrow text and names are widened in the current global C locale.
class XmlOarchiveUtf8Locale : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept as a copy, because the string setlocale returns may be overwritten by the next
        // call.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // Also runs when SetUp skipped; a failed setlocale changes nothing, so the call then sets the
    // locale that is already in force.
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

// The expected text counts characters, not bytes: the two bytes C3 A9 must become the single wide
// character U+00E9 in an element name, in text and in an attribute value alike.
TEST_F(XmlOarchiveUtf8Locale, MultibyteTextAndNamesAreWidened) {
    const std::wstring out = written(no_header, [](xml_woarchive& oa) {
        save_value(oa, "caf\xC3\xA9", std::string("\xC3\xA9<\xE4\xB8\xAD"));
        oa.save_start("c");
        oa.vsave(class_name_type("\xC3\xA9t\xC3\xA9"));
        oa.save_end("c");
    });
    EXPECT_EQ(out,
              L"<caf\u00e9>\u00e9&lt;\u4e2d</caf\u00e9>\n"
              L"<c class_name=\"\u00e9t\u00e9\"></c>\n");
}

TEST(XmlOarchiveLocale, Utf8FacetInstalledForTheArchiveLifeAndRemovedAfter) {
    std::wostringstream os;
    const std::locale before = os.getloc();
    {
        xml_woarchive oa(os);
        // A locale keeps one facet for each standard facet type, so looking up the standard
        // codecvt finds whatever is installed in its place, and the dynamic_cast tells whether
        // that is the archive's own.
        const auto& facet =
            std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(os.getloc());
        EXPECT_NE(dynamic_cast<const kelvo::archive::detail::utf8_codecvt_facet*>(&facet), nullptr);
    }
    // Locales compare equal when one is a copy of the other, so this holds once the archive has
    // put the earlier locale back.
    EXPECT_TRUE(os.getloc() == before);
}

// The locale is checked while the archive is alive as well as afterwards. The flag affects only
// the facet: header and trailer are still written.
TEST(XmlOarchiveLocale, NoCodecvtFlagLeavesTheLocaleAlone) {
    std::wostringstream os;
    const std::locale before = os.getloc();
    {
        xml_woarchive oa(os, no_codecvt);
        EXPECT_TRUE(os.getloc() == before);
        save_value(oa, "a", 1);
    }
    EXPECT_TRUE(os.getloc() == before);
    EXPECT_EQ(os.str(), header + L"<a>1</a>\n" + trailer);
}

TEST(XmlOarchiveLocale, StreamFormatStateComesBack) {
    std::wostringstream os;
    // Neither boolalpha nor a precision of 3 is a stream default, so an archive that reset the
    // stream to defaults instead of restoring its state would be caught.
    os.setf(std::ios_base::boolalpha);
    os.precision(3);
    const auto flags = os.flags();
    {
        xml_woarchive oa(os);
        oa.save_start("d");
        oa.end_preamble();
        oa.save(0.1);
        oa.save_end("d");
    }
    EXPECT_EQ(os.flags(), flags);
    EXPECT_EQ(os.precision(), 3);
}

// Both checks run in the compiler, so a change to either constant stops the build and the test
// body itself does nothing.
TEST(XmlOarchiveInterface, RequiresNames) {
    static_assert(xml_woarchive::requires_names);
    static_assert(!xml_woarchive::bitwise_arrays);
}

// init(), indent() and write_attribute are for applications too: a document begun by hand
// with init() on a no-header archive gets its trailer, and attributes go into the open tag.
TEST(XmlOarchiveInterface, PublicStructureCallsWriteTheirBytes) {
    namespace detail = kelvo::archive::detail;
    const std::wstring text = written(no_header, [](xml_woarchive& oa) {
        // The trailer depends on a header having been written and not on the constructor's flag,
        // so the expected text ends with one.
        oa.init();
        oa.save_start("outer");
        // The separator supplies everything between the name and the number, up to and including
        // the opening quote: the plain one gives n="-5", the underscore one r="_7".
        oa.write_attribute("n", -5, detail::plain_separator);
        oa.write_attribute("r", 7u, detail::underscore_separator);
        // The text overload escapes the value. The apostrophe can stay, as the value stands in
        // double quotes, but the tab becomes a reference, since a parser would read a raw one as a
        // space.
        oa.write_attribute("s", "a<\"&>'\t");
        oa.save_start("inner");
        oa.end_preamble();
        // Writes the tabs for the current depth, two inside "inner", with no line feed. It doesn't
        // count as a child, so the end tag stays on the same line.
        oa.indent();
        oa.save_end("inner");
        oa.save_end("outer");
    });
    EXPECT_EQ(text, header +
                        L"<outer n=\"-5\" r=\"_7\" s=\"a&lt;&quot;&amp;&gt;'&#9;\">\n"
                        L"\t<inner>\t\t</inner>\n"
                        L"</outer>\n" +
                        trailer);
}

// What would make the document ill-formed is refused, and nothing of it is written.
TEST(XmlOarchiveInterface, MisplacedHeaderAndBadAttributesAreRefused) {
    using kelvo::archive::archive_exception;
    using kelvo::archive::xml_archive_exception;
    namespace detail = kelvo::archive::detail;
    // The caller names the expected code because the refusals here differ in kind: misplaced
    // header, bad name or bad character. An exception of another type would escape and fail the
    // test.
    const auto expect_code = [](auto&& f, xml_archive_exception::exception_code code) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const xml_archive_exception& e) {
            EXPECT_EQ(e.code, static_cast<archive_exception::exception_code>(code));
        }
    };
    std::wostringstream os;
    {
        xml_woarchive oa(os);
        // A second header.
        expect_code([&] { oa.init(); }, xml_archive_exception::unrecognized_xml_syntax);
        oa.save_start("e");
        // Taken after the start tag has been opened, so it is the baseline that must still hold
        // after the whole series of refused attributes.
        const std::wstring before = os.str();
        // Each bad name goes through both the numeric and the text overload, so the name check
        // can't be lost from one of them unnoticed. The trace adds the name to a failure message.
        for (const char* name : {"", "a b", "1a", "a:b", "\xC3\xA9", "a=", "a\""}) {
            SCOPED_TRACE(name);
            expect_code([&] { oa.write_attribute(name, 1, detail::plain_separator); },
                        xml_archive_exception::invalid_xml_tag_name);
            expect_code([&] { oa.write_attribute(name, "v"); },
                        xml_archive_exception::invalid_xml_tag_name);
        }
        // The separator has to begin with an equals sign directly followed by a double quote, and
        // what comes after must not hold a character that would end the value or start markup.
        for (const char* conjunction : {"", "=", "\"", "= \"", "=\"<", "=\"\"", "=\"&"}) {
            SCOPED_TRACE(conjunction);
            expect_code([&] { oa.write_attribute("a", 1, conjunction); },
                        xml_archive_exception::invalid_xml_character);
        }
        expect_code([&] { oa.write_attribute("a", "\x01"); },
                    xml_archive_exception::invalid_xml_character);
        EXPECT_EQ(os.str(), before);
        // The name "a" was used in the refused calls, yet it is still free, so a failed attempt is
        // not remembered as a duplicate. Text after the opening quote becomes a prefix of the
        // value, giving x-2.
        oa.write_attribute("a", 2u, "=\"x-");
        oa.save_end("e");
    }
    EXPECT_EQ(os.str(), header + L"<e a=\"x-2\"></e>\n" + trailer);

    // A header after the first element.
    const std::wstring text = written(no_header, [&](xml_woarchive& oa) {
        save_value(oa, "a", 1);
        // The archive has no header, but an element has already been written, so init() comes too
        // late. As it is refused, no trailer follows either.
        expect_code([&] { oa.init(); }, xml_archive_exception::unrecognized_xml_syntax);
    });
    EXPECT_EQ(text, L"<a>1</a>\n");
}

// One tab per open element up to sixteen, then no more: a deep document grows in proportion to
// its elements. With no_indent the lines carry no tabs at all.
TEST(XmlOarchiveLayout, IndentationStopsGrowingAtSixteenTabs) {
    // Eighteen levels go two past the cap: the seventeenth and eighteenth start tags would be the
    // first to show whether the count stops at sixteen.
    const auto nested = [](xml_woarchive& oa) {
        for (int i = 0; i != 18; ++i)
            oa.save_start("e");
        for (int i = 0; i != 18; ++i)
            oa.save_end("e");
    };
    // The tabs before each nested start tag, outermost first, and before each end tag.
    const int start_tabs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    // The first entry belongs to the innermost element. It is empty, so its end tag shares the
    // line of its start tag, which is why the loop below begins at index 1.
    const int end_tabs[] = {16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    std::wstring expected = L"<e>";
    for (const int tabs : start_tabs)
        expected += L"\n" + std::wstring(static_cast<std::size_t>(tabs), L'\t') + L"<e>";
    expected += L"</e>";
    for (std::size_t i = 1; i != std::size(end_tabs); ++i)
        expected += L"\n" + std::wstring(static_cast<std::size_t>(end_tabs[i]), L'\t') + L"</e>";
    expected += L"\n";
    EXPECT_EQ(written(no_header, nested), expected);

    // The line feeds stay and only the tabs go, so the end tags of parents still have lines of
    // their own.
    const std::wstring flat = L"<e>\n<e>\n<e></e>\n</e>\n</e>\n";
    EXPECT_EQ(written(no_header | kelvo::archive::no_indent,
                      [](xml_woarchive& oa) {
                          for (int i = 0; i != 3; ++i)
                              oa.save_start("e");
                          for (int i = 0; i != 3; ++i)
                              oa.save_end("e");
                      }),
              flat);
}

}  // namespace
