// What loading string values through the XML input archive allocates: nothing per value once
// the destination and the archive's own buffers have room, whether the value is read where it
// lies in the stream buffer or copied across refills.

#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>

#include "counting_operator_new.hpp"

namespace {

using kelvo::archive::no_codecvt;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;

constexpr int value_count = 200;

// A document of value_count narrow and wide strings of 40 characters, each wrapped in an
// element.
std::wstring document() {
    std::wostringstream os;
    {
        xml_woarchive oa(os, no_codecvt);
        const std::string narrow(40, 'n');
        const std::wstring wide(40, L'\u00e9');
        for (int i = 0; i < value_count; ++i) {
            oa.save_start("s");
            oa.end_preamble();
            oa.save(narrow);
            oa.save_end("s");
            oa.save_start("w");
            oa.end_preamble();
            oa.save(wide);
            oa.save_end("w");
        }
    }
    return os.str();
}

TEST(XmlIarchiveAllocations, ReusedStringsAllocateNothingPerValue) {
    const std::wstring text = document();
    std::wistringstream is(text);
    xml_wiarchive ia(is, no_codecvt);
    std::string narrow;
    std::wstring wide;
    // The first values give the destinations and the archive's buffers their room.
    for (int i = 0; i < 2; ++i) {
        ia.load_start("s");
        ia.load(narrow);
        ia.load_end("s");
        ia.load_start("w");
        ia.load(wide);
        ia.load_end("w");
    }
    const std::size_t before = allocation_count.load();
    for (int i = 2; i < value_count; ++i) {
        ia.load_start("s");
        ia.load(narrow);
        ia.load_end("s");
        ia.load_start("w");
        ia.load(wide);
        ia.load_end("w");
    }
    EXPECT_EQ(allocation_count.load() - before, 0u);
    EXPECT_EQ(narrow, std::string(40, 'n'));
    EXPECT_EQ(wide, std::wstring(40, L'\u00e9'));
}

}  // namespace
