// Other XML parsers read the values the XML writer stored exactly as it stored them: Python's
// standard library and xmllint, each from a real file, character for character. A character
// that XML's end-of-line or attribute-value normalisation would change must be written as a
// reference for this to hold.
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include <gtest/gtest.h>

#include "utf8_encoding.hpp"

#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelvo::serialization::make_nvp;

// Every kind of character at the edges of what XML allows and of what parsers normalise.
const std::vector<std::wstring>& edge_texts() {
    static const std::vector<std::wstring> texts = {
        L"\r",
        L"a\r\nb",
        L"\r\r\n\n",
        L"\t",
        L"\n",
        L"  leading and trailing  ",
        L" ",
        L"\u0085",  // NEL: a line end in XML 1.1, not in 1.0
        L"\u2028",  // LINE SEPARATOR
        L"\u007f\u0080\u009f",
        L"\ud7ff\ue000",  // the neighbours of the surrogates
        L"\ufffd",
        L"\ufdd0\ufdef",                      // noncharacters XML allows
        L"\U0001fffe\U0010fffe\U0010ffff",  // and above U+FFFF
        L"\U00010000\U0001f600",
        L"]]>",
        L"<",
        L">",
        L"&",
        L"\"",
        L"'",
        L"<a href=\"x\">&amp;</a>",
        L"",
        L"tab\tin\tthe middle\r",
    };
    return texts;
}

// The code points of a text in hexadecimal, space-separated, as the Python script prints them.
std::string code_points_of(const std::wstring& text) {
    std::string out;
    for (const wchar_t wc : text) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%s%x", out.empty() ? "" : " ",
                      static_cast<unsigned int>(wc));
        out += buffer;
    }
    return out;
}

std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (pipe == nullptr) return {};
    std::string out;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) != 0)
        out.append(buffer.data(), n);
    return out;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class XmlInterop : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = ::testing::TempDir() + "xml_interop_" + info->name() + "_" +
                std::to_string(::getpid()) + ".xml";
        std::wofstream os(path_);
        kelvo::archive::xml_woarchive oa(os);
        oa << make_nvp("texts", edge_texts());
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string path_;
};

TEST_F(XmlInterop, OurReaderReadsTheTextsBack) {
    std::wifstream is(path_);
    kelvo::archive::xml_wiarchive ia(is);
    std::vector<std::wstring> back;
    ia >> make_nvp("texts", back);
    EXPECT_EQ(back, edge_texts());
}

TEST_F(XmlInterop, PythonReadsEveryTextAsWritten) {
    if (!have("python3")) GTEST_SKIP() << "python3 not installed";
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "for item in ET.parse(sys.argv[1]).getroot().find('texts').findall('item'):\n"
        "    print(' '.join('%x' % ord(c) for c in (item.text or '')))\n";
    const std::string script_path = path_ + ".py";
    std::ofstream(script_path) << script;
    std::istringstream lines(output_of("python3 '" + script_path + "' '" + path_ + "'"));
    std::remove(script_path.c_str());
    for (const std::wstring& text : edge_texts()) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "Python read fewer items";
        EXPECT_EQ(line, code_points_of(text)) << "item " << code_points_of(text);
    }
}

TEST_F(XmlInterop, XmllintReadsEveryTextAsWritten) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint not installed (package libxml2-utils)";
    const auto& texts = edge_texts();
    for (std::size_t i = 0; i != texts.size(); ++i) {
        const std::string xpath =
            "string(/kelvo_serialization/texts/item[" + std::to_string(i + 1) + "])";
        std::string read = output_of("xmllint --xpath '" + xpath + "' '" + path_ + "'");
        // xmllint ends what it prints with a line feed of its own.
        ASSERT_FALSE(read.empty()) << "item " << i;
        read.pop_back();
        EXPECT_EQ(read, kelvo_test::to_utf8(texts[i])) << "item " << code_points_of(texts[i]);
    }
}

// A class name is an attribute value, where a parser turns raw tab, line feed and carriage
// return into spaces: written as references, they come back as they were.
TEST(XmlInteropAttributes, ClassNamesKeepTheirWhiteSpace) {
    const char* const name = "a\tb\nc\rd e";
    const std::string path = ::testing::TempDir() + "xml_interop_class_name_" +
                             std::to_string(::getpid()) + ".xml";
    {
        std::wofstream os(path);
        kelvo::archive::xml_woarchive oa(os);
        oa.save_start("o");
        oa.vsave(kelvo::archive::class_id_type(0));
        oa.vsave(kelvo::archive::class_name_type(name));
        oa.end_preamble();
        oa.save_end("o");
    }
    {
        std::wifstream is(path);
        kelvo::archive::xml_wiarchive ia(is);
        ia.load_start("o");
        kelvo::archive::class_id_type id;
        ia.vload(id);
        char loaded[kelvo::archive::class_name_type::buffer_size] = {};
        kelvo::archive::class_name_type loaded_name(loaded);
        ia.vload(loaded_name);
        EXPECT_STREQ(loaded, name);
    }
    if (have("python3")) {
        const std::string command =
            "python3 -c \"import sys, xml.etree.ElementTree as ET; "
            "print(' '.join('%x' % ord(c) for c in "
            "ET.parse(sys.argv[1]).getroot().find('o').get('class_name')))\" '" +
            path + "'";
        EXPECT_EQ(output_of(command), "61 9 62 a 63 d 64 20 65\n");
    }
    std::remove(path.c_str());
}

}  // namespace
