// The text output archive checks the stream's locale once per top-level operation: a locale
// the caller imbues between operations is seen by the next one.

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

#include <kelvo/archive/text_woarchive.hpp>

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

}  // namespace
