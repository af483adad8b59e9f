// The XML writer remembers the element names it has checked: a name buffer whose characters
// change between tags is written as it reads now, and a name that is refused stays refused.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

namespace {

namespace ka = kelvo::archive;

TEST(XmlOarchiveNames, ANameBufferThatChangesIsWrittenAsItReadsNow) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os, ka::no_header);
        char name[8] = "first";
        oa.save_start(name);
        oa.save_end(name);
        std::strcpy(name, "second");  // the same pointer, other characters
        oa.save_start(name);
        oa.save_end(name);
        std::strcpy(name, "thirds");  // the same length too
        oa.save_start(name);
        oa.save_end(name);
    }
    EXPECT_EQ(os.str(), L"<first></first>\n<second></second>\n<thirds></thirds>\n");
}

TEST(XmlOarchiveNames, NestedTagsOfRememberedNamesKeepTheirIndentation) {
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os, ka::no_header);
        for (int i = 0; i != 2; ++i) {
            oa.save_start("outer");
            oa.save_start("inner");
            oa.save_end("inner");
            oa.save_start("inner");
            oa.save_end("inner");
            oa.save_end("outer");
        }
    }
    const std::wstring one = L"<outer>\n\t<inner></inner>\n\t<inner></inner>\n</outer>\n";
    EXPECT_EQ(os.str(), one + one);
}

TEST(XmlOarchiveNames, ARefusedNameStaysRefused) {
    std::wostringstream os;
    ka::xml_woarchive oa(os, ka::no_header);
    char name[8] = "9lives";
    for (int i = 0; i != 2; ++i) {
        try {
            oa.save_start(name);
            ADD_FAILURE() << "a name that begins with a digit was written";
        } catch (const ka::xml_archive_exception& e) {
            EXPECT_EQ(e.code, ka::xml_archive_exception::invalid_xml_tag_name);
        }
    }
    std::strcpy(name, "lives");
    oa.save_start(name);
    oa.save_end(name);
    std::strcpy(name, "9lives");  // once remembered as good, the pointer proves nothing
    EXPECT_THROW(oa.save_start(name), ka::xml_archive_exception);
    EXPECT_EQ(os.str(), L"<lives></lives>\n");
}

}  // namespace
