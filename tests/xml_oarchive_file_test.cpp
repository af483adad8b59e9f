// XML output archives written through real wide file streams: the bytes in the file are the
// UTF-8 form of the document, and an independent XML parser accepts the document.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kelvo::archive::class_id_reference_type;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::no_header;
using kelvo::archive::object_id_type;
using kelvo::archive::object_reference_type;
using kelvo::archive::tracking_type;
using kelvo::archive::version_type;
using kelvo::archive::xml_woarchive;

// Drives xml_woarchive over a std::wofstream and checks what is left on disk. A test opens an
// inner block, declares the stream and then the archive, and makes its save calls there. Leaving
// the block destroys the archive first, which adds the trailer, and then the stream, which flushes
// and closes the file. Only after that do bytes() and well_formed() read the file back through
// path_. The fixture owns that path and the global C locale, which decides how narrow text and
// names are widened, and it puts the locale back when the test ends.
const std::string header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE kelvo_serialization>\n"
    "<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
const std::string trailer = "</kelvo_serialization>\n";

// A file of its own for each test, removed afterwards; narrow text is UTF-8 throughout.
class XmlOarchiveFile : public ::testing::Test {
protected:
    // The current locale name is copied into a string before the second setlocale call, since that
    // call may overwrite the storage the first one returned. A skip here leaves path_ empty, which
    // TearDown relies on.
    void SetUp() override {
        previous_locale_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart and the process id keeps apart runs going on at the same
        // time, so neither overwrites a file the other is still checking.
        path_ = ::testing::TempDir() + "xml_oarchive_" + info->name() + "_" +
                std::to_string(::getpid()) + ".xml";
    }
    // Runs after a skipped SetUp as well, so both steps test for an empty string first: with no
    // path there is no file to remove.
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
        if (!previous_locale_.empty()) std::setlocale(LC_ALL, previous_locale_.c_str());
    }

    // Binary mode keeps line ends as they are on disk. The archive and its stream must be gone
    // before the call, or the trailer and buffered text would be absent from the result.
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs `xmllint --noout` on the file: true when it finds the document well-formed.
    bool well_formed() const {
        // The single quotes keep the shell from splitting a temporary directory name that holds
        // spaces. A shell that can't find xmllint also returns a non-zero status, so callers ask
        // have_xmllint() first; otherwise a missing tool would look like a broken document.
        const std::string command = "xmllint --noout '" + path_ + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    static bool have_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

    std::string path_;

private:
    std::string previous_locale_;
};

// The order is fixed: save_start leaves the start tag open for attributes, end_preamble closes it,
// save writes the content, and save_end needs the same name again for the end tag.
template <class T>
void save_value(xml_woarchive& oa, const char* name, const T& value) {
    oa.save_start(name);
    oa.end_preamble();
    oa.save(value);
    oa.save_end(name);
}

TEST_F(XmlOarchiveFile, EmptyArchiveFileHoldsHeaderAndTrailer) {
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
    }
    EXPECT_EQ(bytes(), header + trailer);
}

TEST_F(XmlOarchiveFile, NonAsciiTextReachesTheFileAsUtf8) {
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
        // The three characters take two, three and four bytes in UTF-8, so U+1F600 must come out
        // as F0 9F 98 80, while the less-than sign becomes a reference.
        save_value(oa, "w", std::wstring(L"\u00e9\u4e2d\U0001F600<"));
        // Narrow UTF-8 makes a round trip: it is widened on the way into the archive and encoded
        // again by the stream, so the bytes outside the ampersand come back unchanged.
        save_value(oa, "n", std::string("\xC3\xA9&\xE2\x82\xAC"));
        save_value(oa, "caf\xC3\xA9", 1);
    }
    EXPECT_EQ(bytes(), header +
                           "<w>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80&lt;</w>\n"
                           "<n>\xC3\xA9&amp;\xE2\x82\xAC</n>\n"
                           "<caf\xC3\xA9>1</caf\xC3\xA9>\n" +
                           trailer);
}

// The flag drops the trailer along with the header, so the file is a fragment without the root
// element.
TEST_F(XmlOarchiveFile, NoHeaderFileHoldsOnlyTheElements) {
    {
        std::wofstream os(path_);
        xml_woarchive oa(os, no_header);
        save_value(oa, "a", 5);
    }
    EXPECT_EQ(bytes(), "<a>5</a>\n");
}

TEST_F(XmlOarchiveFile, AFullDocumentIsWellFormed) {
    if (!have_xmllint()) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    // The elements not listed are zero. A hundred bytes make 33 groups of three and one left over,
    // so the encoding ends in a partial group.
    const unsigned char blob[100] = {1, 2, 3, 250, 251, 252};
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
        oa.save_start("object");
        // Attribute tokens are accepted while the start tag is open, so they all come before the
        // first child, whose save_start closes the tag of "object".
        oa.vsave(class_id_type(0));
        oa.vsave(class_name_type("ns::box<a&b>"));
        oa.vsave(tracking_type(true));
        oa.vsave(version_type(2));
        oa.vsave(object_id_type(0));
        save_value(oa, "count", 42);
        save_value(oa, "ratio", 0.1);
        save_value(oa, "text", std::wstring(L"all of \"&'<> and \u00e9\u4e2d\U0001F600"));
        save_value(oa, "narrow", std::string("x>'y' \xC3\xA9"));
        save_value(oa, "empty", std::wstring());
        oa.save_start("data");
        oa.save_binary(blob, sizeof blob);
        oa.save_end("data");
        oa.save_start("_ref-1.x");
        oa.vsave(class_id_reference_type(0));
        oa.vsave(object_reference_type(0));
        oa.save_end("_ref-1.x");
        // No end_preamble and no content: save_end has to close the start tag itself before it
        // writes the end tag.
        oa.save_start("\xC3\xA9l\xC3\xA9ment");
        oa.save_end("\xC3\xA9l\xC3\xA9ment");
        oa.save_end("object");
        // A second element at the top level is still well-formed, because the header has opened a
        // root element around both.
        save_value(oa, "second", 'c');
    }
    EXPECT_TRUE(well_formed()) << bytes();
}

// The check above is only worth something if the parser does reject a broken document.
TEST_F(XmlOarchiveFile, TheParserRejectsABrokenDocument) {
    if (!have_xmllint()) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
        // Without a matching save_end the element never gets its end tag, which is the fault the
        // parser has to notice.
        oa.save_start("open");
    }
    EXPECT_FALSE(well_formed()) << bytes();
}

// Every kind of value with the characters at the edges of what XML allows, in a real file with
// every exception bit set: the bytes are the UTF-8 form expected, and the parser accepts them.
TEST_F(XmlOarchiveFile, CharactersAtTheEdgesOfTheAllowedRangesAreWellFormed) {
    if (!have_xmllint()) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    // These are the first and last characters of the ranges XML 1.0 allows, on both sides of the
    // surrogates and of U+FFFE and U+FFFF, followed by the five characters with predefined
    // entities.
    const std::wstring edges = L"\t\n\r \u007f\u0085\ud7ff\ue000\ufffd\U00010000\U0010ffff&<>\"'";
    const std::string edges_utf8 =
        "\t\n\r \x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    const unsigned char blob[3] = {0xFF, 0x00, 0x7F};
    {
        std::wofstream os(path_);
        // If the file could not be opened, failbit is already set and this call throws at once.
        // Later, a stream that reaches any of the three states during a save throws too.
        os.exceptions(std::ios_base::failbit | std::ios_base::badbit | std::ios_base::eofbit);
        xml_woarchive oa(os);
        oa.save_start("o");
        oa.vsave(class_id_type(0));
        // The temporary string behind c_str() lives until the end of the full expression, so the
        // pointer is valid for the whole vsave call.
        oa.vsave(class_name_type(("c\t" + edges_utf8 + "&<>\"'").c_str()));
        oa.vsave(tracking_type(false));
        oa.vsave(version_type(4294967295u));
        save_value(oa, "w", edges);
        save_value(oa, "p", edges.c_str());
        save_value(oa, "n", edges_utf8 + "&<>\"'");
        // Single characters are written as numbers, so a null character, which XML can't hold even
        // as a reference, becomes 0 and char(-1) becomes -1.
        save_value(oa, "c", L'\0');
        save_value(oa, "b", char(-1));
        save_value(oa, "d", -0.0);
        // After the first letter and the underscore come U+00B7 and U+0300, which XML allows
        // inside a name but not at its start.
        oa.save_start("\xE4\xB8\xAD_\xC2\xB7\xCC\x80\xD9\xA0");
        // FF 00 7F regroups into the six-bit values 63, 48, 1 and 63, which gives /wB/ in the
        // expected text.
        oa.save_binary(blob, sizeof blob);
        oa.save_end("\xE4\xB8\xAD_\xC2\xB7\xCC\x80\xD9\xA0");
        oa.save_end("o");
    }
    // In text a carriage return is a reference (a parser reads a raw one as a line feed); in
    // an attribute value, so are tab, line feed and carriage return (read raw as spaces).
    const std::string rest_utf8 =
        " \x7F\xC2\x85\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    const std::string escaped_utf8 = "\t\n&#13;" + rest_utf8 + "&amp;&lt;&gt;&quot;&apos;";
    // Two tab references stand at the start because the class name has a tab of its own before the
    // edge characters. The apostrophe stays plain here, since the attribute is delimited by double
    // quotes, but is a reference in element text.
    EXPECT_EQ(bytes(), header + "<o class_id=\"0\" class_name=\"c&#9;&#9;&#10;&#13;" + rest_utf8 +
                           "&amp;&lt;&gt;&quot;'\" tracking_level=\"0\" version=\"4294967295\">\n"
                           "\t<w>" +
                           escaped_utf8 +
                           "</w>\n"
                           "\t<p>" +
                           escaped_utf8 +
                           "</p>\n"
                           "\t<n>" +
                           escaped_utf8 +
                           "</n>\n"
                           "\t<c>0</c>\n"
                           "\t<b>-1</b>\n"
                           "\t<d>-0</d>\n"
                           "\t<\xE4\xB8\xAD_\xC2\xB7\xCC\x80\xD9\xA0>\n/wB/=\n"
                           "\t</\xE4\xB8\xAD_\xC2\xB7\xCC\x80\xD9\xA0>\n"
                           "</o>\n" +
                           trailer);
    EXPECT_TRUE(well_formed()) << bytes();
}

// Saves refused in the middle of a document leave it whole: the earlier output stays, the
// archive goes on, and the finished file is well-formed.
TEST_F(XmlOarchiveFile, RefusedSavesLeaveTheDocumentWellFormed) {
    if (!have_xmllint()) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    // Either exception type counts as a refusal; an exception of another type escapes the lambda
    // and fails the test.
    const auto refused = [](auto&& save) {
        try {
            save();
            ADD_FAILURE() << "no exception";
        } catch (const kelvo::archive::archive_exception&) {
        } catch (const kelvo::archive::iterators::dataflow_exception&) {
        }
    };
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
        oa.save_start("o");
        // Both refusals happen inside an open start tag. The expected bytes have class_id as the
        // sole attribute, so not even the attribute name may have been written.
        refused([&] { oa.vsave(class_name_type("bad\x01")); });
        refused([&] { oa.vsave(class_name_type("bad\xFF")); });
        oa.vsave(class_id_type(1));
        oa.end_preamble();
        oa.save(std::wstring(L"kept"));
        // The explicit length is needed because the embedded null would otherwise end the string.
        // Most of the refused strings begin with a valid x, so a save that wrote characters before
        // checking the rest would leave an x after "kept".
        refused([&] { oa.save(std::wstring(L"x\u0000y", 3)); });
        // A surrogate can't be spelled as a universal character name in a literal, so it is
        // appended as a number, as are the values beyond U+10FFFF.
        refused([&] { oa.save(std::wstring(L"x") + wchar_t(0xDFFF)); });
        refused([&] { oa.save(std::wstring(L"x\uFFFF")); });
        refused([&] { oa.save(std::wstring(L"x") + wchar_t(0x110000)); });
        refused([&] { oa.save(std::wstring(L"x") + wchar_t(-1)); });
        refused([&] { oa.save(std::string("x\x1B[0m")); });
        refused([&] { oa.save(std::string("x\xEF\xBF\xBE")); });
        refused([&] { oa.save(std::string("x\xC3")); });
        // U+00A0 is valid text but not a name character. A refused save_start must not deepen the
        // nesting either: "after" is expected with one tab, as a direct child of "o".
        refused([&] { oa.save_start("n\xC2\xA0"); });
        refused([&] { oa.save_start("n\xFF"); });
        save_value(oa, "after", 1);
        oa.save_end("o");
    }
    EXPECT_EQ(bytes(), header + "<o class_id=\"1\">kept\n\t<after>1</after>\n</o>\n" + trailer);
    EXPECT_TRUE(well_formed()) << bytes();
}

}  // namespace
