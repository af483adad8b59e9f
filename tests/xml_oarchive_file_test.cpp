// XML output archives written through real wide file streams: the bytes in the file are the
// UTF-8 form of the document, and an independent XML parser accepts the document.
#include <kelvo/archive/basic_archive.hpp>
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

const std::string header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE kelvo_serialization>\n"
    "<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";
const std::string trailer = "</kelvo_serialization>\n";

// A file of its own for each test, removed afterwards; narrow text is UTF-8 throughout.
class XmlOarchiveFile : public ::testing::Test {
protected:
    void SetUp() override {
        previous_locale_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "xml_oarchive_" + info->name() + "_" +
                std::to_string(::getpid()) + ".xml";
    }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
        if (!previous_locale_.empty()) std::setlocale(LC_ALL, previous_locale_.c_str());
    }

    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs `xmllint --noout` on the file: true when it finds the document well-formed.
    bool well_formed() const {
        const std::string command = "xmllint --noout '" + path_ + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    static bool have_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

    std::string path_;

private:
    std::string previous_locale_;
};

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
        save_value(oa, "w", std::wstring(L"\u00e9\u4e2d\U0001F600<"));
        save_value(oa, "n", std::string("\xC3\xA9&\xE2\x82\xAC"));
        save_value(oa, "caf\xC3\xA9", 1);
    }
    EXPECT_EQ(bytes(), header +
                           "<w>\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80&lt;</w>\n"
                           "<n>\xC3\xA9&amp;\xE2\x82\xAC</n>\n"
                           "<caf\xC3\xA9>1</caf\xC3\xA9>\n" +
                           trailer);
}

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
    const unsigned char blob[100] = {1, 2, 3, 250, 251, 252};
    {
        std::wofstream os(path_);
        xml_woarchive oa(os);
        oa.save_start("object");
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
        oa.save_start("\xC3\xA9l\xC3\xA9ment");
        oa.save_end("\xC3\xA9l\xC3\xA9ment");
        oa.save_end("object");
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
        oa.save_start("open");
    }
    EXPECT_FALSE(well_formed()) << bytes();
}

}  // namespace
