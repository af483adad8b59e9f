// The XML output archive collects each top-level operation's characters before the stream gets
// them: between operations the stream holds every character written so far, a write that fails
// anywhere inside an operation is reported by that operation, and an exception leaving an
// operation still hands over what the operation wrote before it.

#include <gtest/gtest.h>

#include <cstddef>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include "limited_sink.hpp"

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

struct entry {
    int id = 0;
    std::wstring label;
    std::string name;

    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& make_nvp("id", id) & make_nvp("label", label) & make_nvp("name", name);
    }
};

TEST(XmlOutputOperations, BetweenOperationsTheStreamHoldsEveryCharacter) {
    std::wostringstream os;
    ka::xml_woarchive oa(os, ka::no_header);
    const int n = 7;
    oa << make_nvp("n", n);
    EXPECT_EQ(os.str(), L"<n>7</n>\n");
    const std::wstring s = L"a<\u00e9&";
    oa << make_nvp("s", s);
    EXPECT_EQ(os.str(), L"<n>7</n>\n<s>a&lt;\u00e9&amp;</s>\n");
    const std::vector<int> v = {1, -2};
    oa << make_nvp("v", v);
    EXPECT_EQ(os.str(),
              L"<n>7</n>\n<s>a&lt;\u00e9&amp;</s>\n"
              L"<v>\n\t<count>2</count>\n\t<item>1</item>\n\t<item>-2</item>\n</v>\n");
}

// Many elements, so that the operation's characters reach the stream in several blocks.
std::vector<entry> entries() {
    std::vector<entry> v(60);
    for (std::size_t i = 0; i != v.size(); ++i) {
        v[i].id = static_cast<int>(i) - 7;
        v[i].label = L"l\u20ac<" + std::wstring(i % 7, L'w');
        v[i].name = "n&" + std::string(i % 5, 'x');
    }
    return v;
}

// Wherever the stream stops taking characters, even at the operation's very last one, the
// operation throws stream_error, whatever the mask, and what reached the stream is exactly the
// start of the document.
TEST(XmlOutputOperations, AWriteThatFailsAnywhereInsideAnOperationIsReportedByIt) {
    const std::vector<entry> v = entries();
    std::wostringstream whole;
    {
        ka::xml_woarchive oa(whole, ka::no_header);
        oa << make_nvp("v", v);
    }
    const std::wstring full = whole.str();
    ASSERT_GT(full.size(), 4096u);
    EXPECT_EQ(full.substr(0, 85),
              L"<v>\n\t<count>60</count>\n\t<item class_id=\"0\" tracking_level=\"0\" "
              L"version=\"0\">\n\t\t<id>-7</");
    const std::size_t capacities[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 4097};
    std::vector<std::size_t> tried(std::begin(capacities), std::end(capacities));
    for (std::size_t back = 1; back <= 12; ++back)
        tried.push_back(full.size() - back);
    for (const auto mask :
         {std::ios_base::goodbit, std::ios_base::badbit | std::ios_base::failbit}) {
        for (const std::size_t capacity : tried) {
            SCOPED_TRACE(capacity);
            SCOPED_TRACE(mask);
            kelvo_test::limited_sink buffer(capacity);
            std::wostream os(&buffer);
            os.exceptions(mask);
            bool stream_error = false;
            {
                ka::xml_woarchive oa(os, ka::no_header);
                try {
                    oa << make_nvp("v", v);
                } catch (const ka::archive_exception& e) {
                    stream_error = e.code == ka::archive_exception::stream_error;
                }
            }
            EXPECT_TRUE(stream_error);
            EXPECT_TRUE(os.bad());
            EXPECT_EQ(os.exceptions(), mask);
            EXPECT_EQ(buffer.accepted(), full.substr(0, capacity));
        }
    }
    kelvo_test::limited_sink roomy(full.size());
    std::wostream os(&roomy);
    {
        ka::xml_woarchive oa(os, ka::no_header);
        EXPECT_NO_THROW(oa << make_nvp("v", v));
    }
    EXPECT_TRUE(os.good());
    EXPECT_EQ(roomy.accepted(), full);
}

struct refused_inside {
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        const int before = 5;
        ar& make_nvp("before", before);
        ar& make_nvp("label", label);
    }
};

// An exception leaving an operation hands over what the operation wrote before the refused
// call, and nothing of the refused item's text.
TEST(XmlOutputOperations, AnExceptionLeavingAnOperationKeepsWhatCameBeforeIt) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os, ka::no_header);
        const refused_inside r{L"ok\uffff"};
        EXPECT_THROW(oa << make_nvp("r", r), ka::xml_archive_exception);
    }
    EXPECT_EQ(os.str(),
              L"<r class_id=\"0\" tracking_level=\"0\" version=\"0\">\n\t<before>5</before>\n"
              L"\t<label>");
}

}  // namespace
