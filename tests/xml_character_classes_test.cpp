/*
 * Checks the character sets behind the XML grammar, first against fixed counts and sample members,
 * then against the per-character predicates. The fixture calls init_chset() before each of its
 * tests, since name_char and xml_char, for two, are empty in a new object. Sets are compared
 * through their ranges, closed intervals from low to high, so the tests see both which values a
 * set holds and how neighbouring values are merged. The last tests also use sets made by free
 * functions, for the first character of a name and for a whole document.
 */
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_char_predicates.hpp>
#include <kelvo/archive/detail/xml_character_classes.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using kelvo::archive::detail::xml_character_classes;
using set_t = kelvo::quira::chset<wchar_t>;

// Adds up the widths of the closed intervals: '0' to '9' gives 57 - 48 + 1 = 10. The sum is taken
// in 64 bits because one interval over the whole of a 32-bit wchar_t would overflow a 32-bit type.
std::int64_t value_count(const set_t& s) {
    std::int64_t n = 0;
    for (const auto& r : s.ranges())
        n += std::int64_t{r.high} - r.low + 1;
    return n;
}

class XmlCharacterClasses : public ::testing::Test {
protected:
    XmlCharacterClasses() { classes.init_chset(); }

    xml_character_classes classes;
};

// Has a suite name of its own because GoogleTest does not let TEST and TEST_F share one, and
// cannot use the fixture, whose constructor has already built the sets.
TEST(XmlCharacterClassesBuild, SetsAreEmptyUntilBuilt) {
    const xml_character_classes empty;
    EXPECT_TRUE(empty.name_char.ranges().empty());
    EXPECT_TRUE(empty.xml_char.ranges().empty());
}

TEST_F(XmlCharacterClasses, ValueAndIntervalCounts) {
    struct count_row {
        const char* name;
        const set_t& set;
        std::int64_t values;
        std::size_t intervals;
    };
    // The numbers hang together: letter is base_char plus ideographic, 13602 + 20912 = 34514
    // values. name_char adds digit, combining_char and extender (149 + 437 + 18) and the four
    // characters '.', '-', '_' and ':', which makes 35122. It has fewer intervals than its parts
    // together because neighbours merge, such as '9' and ':'.
    const count_row rows[] = {
        {"base_char", classes.base_char, 13602, 201},
        {"ideographic", classes.ideographic, 20912, 3},
        {"xml_char", classes.xml_char, 63457, 4},
        {"letter", classes.letter, 34514, 204},
        {"digit", classes.digit, 149, 15},
        {"combining_char", classes.combining_char, 437, 86},
        {"extender", classes.extender, 18, 10},
        {"xml_space", classes.xml_space, 4, 3},
        {"name_char", classes.name_char, 35122, 287},
    };
    for (const count_row& c : rows) {
        EXPECT_EQ(value_count(c.set), c.values) << c.name;
        EXPECT_EQ(c.set.ranges().size(), c.intervals) << c.name;
    }
}

TEST_F(XmlCharacterClasses, Members) {
    struct member_row {
        int line;
        const set_t& set;
        std::vector<wchar_t> in;
        std::vector<wchar_t> out;
    };
    // Many rows take the values on both sides of a boundary: 0x0660 and 0x0669 are digits, 0x065F
    // and 0x066A are not. WCHAR_MIN is negative where wchar_t is signed and must still be outside.
    // The braces forbid narrowing, so 0x10000 compiles only where wchar_t has more than 16 bits.
    const member_row rows[] = {
        {__LINE__,
         classes.name_char,
         {L'A', L'z', L'0', L'.', L'-', L'_', L':', 0x00B7, 0x0300},
         {L' ', L'<', L'&', L'*', L'+', L'/'}},
        {__LINE__, classes.letter, {L'A', 0x00C0, 0x4E00, 0x3007}, {L'0', L'_', 0x00D7}},
        {__LINE__,
         classes.digit,
         {L'0', L'5', L'9', 0x0660, 0x0669, 0x0F20, 0x0F29},
         {L'/', L':', 0x065F, 0x066A, L'\0', WCHAR_MIN}},
        {__LINE__,
         classes.xml_char,
         {L'\t', L'\n', L'\r', L' ', 0xD7FF, 0xE000, 0xFFFD},
         {L'\0', 0x08, 0x0B, 0x1F, 0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x10000, WCHAR_MIN, WCHAR_MAX}},
        {__LINE__, classes.xml_space, {L' ', L'\t', L'\r', L'\n'}, {0x0B, 0x0C, 0x00A0, L'x'}},
        {__LINE__, classes.extender, {0x00B7, 0x02D0, 0x02D1, 0x3031, 0x3035, 0x30FE}, {0x3036}},
        {__LINE__, classes.combining_char, {0x0300, 0x0345, 0x06DD, 0x309A}, {0x0346, L'a'}},
        {__LINE__, classes.base_char, {0xAC00, 0xD7A3, 0x0386}, {0x0387, 0xD7A4, 0x4E00}},
        {__LINE__, classes.ideographic, {0x4E00, 0x9FA5, 0x3007, 0x3029}, {0x3008, 0x9FA6}},
    };
    for (const member_row& c : rows) {
        for (const wchar_t v : c.in)
            EXPECT_TRUE(c.set.contains(v)) << c.line << ": " << v;
        for (const wchar_t v : c.out)
            EXPECT_FALSE(c.set.contains(v)) << c.line << ": " << v;
    }
}

TEST_F(XmlCharacterClasses, XmlSpaceHoldsExactlyTheFourCharacters) {
    // Tab (9) and line feed (10) are neighbours and form one interval. The comparison depends on
    // order, so the ranges must also come out ascending.
    const std::vector<std::pair<wchar_t, wchar_t>> expected = {
        {L'\t', L'\n'}, {L'\r', L'\r'}, {L' ', L' '}};
    std::vector<std::pair<wchar_t, wchar_t>> actual;
    for (const auto& r : classes.xml_space.ranges())
        actual.emplace_back(r.low, r.high);
    EXPECT_EQ(actual, expected);
}

TEST_F(XmlCharacterClasses, BuildingAgainGivesTheSameSetsAndLeavesCopiesAlone) {
    // One copy is made by construction, the other by assignment, since a set could share its
    // storage either way. Both must keep their values when classes is built again.
    const set_t name_char_copy(classes.name_char);
    set_t name_char_share;
    name_char_share = classes.name_char;
    auto snapshot = [](const xml_character_classes& c) {
        std::vector<std::vector<std::pair<wchar_t, wchar_t>>> all;
        for (const set_t* s : {&c.base_char, &c.ideographic, &c.xml_char, &c.letter, &c.digit,
                               &c.combining_char, &c.extender, &c.xml_space, &c.name_char}) {
            all.emplace_back();
            for (const auto& r : s->ranges())
                all.back().emplace_back(r.low, r.high);
        }
        return all;
    };
    // The snapshot holds plain pairs, not sets, so the second build cannot change it.
    const auto first = snapshot(classes);
    classes.init_chset();
    EXPECT_EQ(snapshot(classes), first);
    EXPECT_EQ(name_char_copy.ranges().ranges(), classes.name_char.ranges().ranges());
    EXPECT_EQ(name_char_share.ranges().ranges(), classes.name_char.ranges().ranges());
    EXPECT_NE(&name_char_share.ranges(), &classes.name_char.ranges());  // new storage
}

// The scanner's tests (an ASCII table, the sets beyond) and the grammar's sets must classify
// every value alike: the differential fuzzing of the two readers cannot see a difference in
// what they share.
TEST_F(XmlCharacterClasses, PredicatesAgreeWithTheSetsOnEveryValue) {
    namespace detail = kelvo::archive::detail;
    const set_t name_first = detail::xml_name_first_chars(classes);
    // is_xml_char is compared with this set and not with classes.xml_char, which ends at 0xFFFD: a
    // document may also hold 0x10000 to 0x10FFFF.
    const set_t document = detail::xml_document_chars();
    std::int64_t first_difference = -1;
    for (std::int64_t v = -2; v <= 0x110001 && first_difference < 0; ++v) {
        const auto c = static_cast<wchar_t>(v);
        if (detail::is_xml_space(c) != classes.xml_space.test(c) ||
            detail::is_xml_name_first(c) != name_first.test(c) ||
            detail::is_xml_name_char(c) != classes.name_char.test(c) ||
            detail::is_xml_char(c) != document.test(c))
            first_difference = v;
    }
    EXPECT_EQ(first_difference, -1);
}

TEST(XmlCharPredicates, ClassifyTheCharactersNamesAreBuiltFrom) {
    namespace detail = kelvo::archive::detail;
    struct row {
        wchar_t c;
        bool space, first, rest;
    };
    // Each character that may start a name may also continue it, but not the reverse: '-', '7',
    // 0x00B7, 0x0300 and 0x0660 only continue one. The vertical tab, 0x00A0 and 0x3000 are spaces
    // elsewhere but not in XML.
    const row rows[] = {
        {L' ', true, false, false},    {L'\t', true, false, false},   {L'\v', false, false, false},
        {0x00A0, false, false, false}, {0x3000, false, false, false}, {L'a', false, true, true},
        {L'Z', false, true, true},     {L'_', false, true, true},     {L':', false, true, true},
        {L'-', false, false, true},    {L'.', false, false, true},    {L'7', false, false, true},
        {L'/', false, false, false},   {0x00B7, false, false, true},  {0x0300, false, false, true},
        {0x0660, false, false, true},  {0x00C0, false, true, true},   {0x4E00, false, true, true},
        {0x00D7, false, false, false}, {0x10000, false, false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(detail::is_xml_space(r.c), r.space) << static_cast<int>(r.c);
        EXPECT_EQ(detail::is_xml_name_first(r.c), r.first) << static_cast<int>(r.c);
        EXPECT_EQ(detail::is_xml_name_char(r.c), r.rest) << static_cast<int>(r.c);
    }
    // The 63457 values of xml_char and the 1048576 code points from 0x10000 to 0x10FFFF make
    // 1112033.
    EXPECT_EQ(value_count(kelvo::archive::detail::xml_document_chars()), 1112033);
}

}  // namespace
