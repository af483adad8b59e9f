// The text output archive collects each top-level operation's characters before the stream
// gets them, and checks the stream's locale once per operation: between operations the stream
// holds every character written so far, a write that fails inside an operation is reported by
// that operation, and a locale the caller imbues between operations is seen by the next one.

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>

#include "limited_sink.hpp"

namespace {

namespace ka = kelvo::archive;

// Groups every digit, so that the stream's own insertion is easy to tell from the archive's.
struct digit_grouping : std::numpunct<wchar_t> {
    std::string do_grouping() const override { return "\1"; }
    wchar_t do_thousands_sep() const override { return L','; }
};

bool ends_with(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TextOutputOperations, ALocaleImbuedBetweenOperationsIsSeenByTheNext) {
    std::wostringstream os;
    ka::text_woarchive oa(os, ka::no_header);
    oa << 1234;
    EXPECT_TRUE(ends_with(os.str(), L"1234"));
    const std::locale own = os.getloc();
    os.imbue(std::locale(own, new digit_grouping));
    oa << 1234;
    EXPECT_TRUE(ends_with(os.str(), L"1,2,3,4"));
    os.imbue(own);
    oa << 5678;
    EXPECT_TRUE(ends_with(os.str(), L" 5678"));
}

TEST(TextOutputOperations, BetweenOperationsTheStreamHoldsEveryCharacter) {
    std::wostringstream os;
    ka::text_woarchive oa(os, ka::no_header);
    oa << 7;
    EXPECT_EQ(os.str(), L"7");
    oa << std::wstring(L"ab");
    EXPECT_EQ(os.str(), L"7 2 ab");
    const std::vector<int> v = {1, -2};
    oa << v;
    EXPECT_EQ(os.str(), L"7 2 ab 2 1 -2");
}

TEST(TextOutputOperations, AWriteThatFailsInsideAnOperationIsReportedByIt) {
    kelvo_test::limited_sink buffer(6);
    std::wostream os(&buffer);
    ka::text_woarchive oa(os, ka::no_header);
    const std::vector<int> v = {100, 200, 300};
    try {
        oa << v;
        ADD_FAILURE() << "the failed write went unreported";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
    }
    EXPECT_EQ(buffer.accepted(), L"3 100 ");
    EXPECT_TRUE(os.bad());
}

}  // namespace
