/*
 * Builds character sets from XML range tables and tests wide characters against them. One set of
 * classes is built at the first use and shared by the whole process; prepare_xml_char_classes
 * forces that build ahead of the first test. The two functions that return a set make a new one on
 * each call. A compile-time check ties the separate is_xml_char test to the same range table.
 */
#include <kelvo/archive/detail/xml_character_classes.hpp>

#include <cstddef>
#include <cstdint>

#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_char_predicates.hpp>
#include <kelvo/archive/detail/xml_char_ranges.hpp>

namespace kelvo::archive::detail {

namespace {

// is_xml_char, the writer's and readers' fast test, is written out by hand: it must agree
// with the production at both ends of every range.
constexpr bool document_char_test_agrees() {
    for (const xml_char_range& r : xml_document_char_ranges) {
        if (!is_xml_char(r.low) || !is_xml_char(r.high)) return false;
        // A character just outside one range may belong to another, so its expected answer is
        // looked up: if one range ends at 0x9 and another begins at 0xA, 0xA must still pass.
        bool below_in_ranges = false;
        bool above_in_ranges = false;
        for (const xml_char_range& other : xml_document_char_ranges) {
            below_in_ranges = below_in_ranges || (r.low - 1 >= other.low && r.low - 1 <= other.high);
            above_in_ranges =
                above_in_ranges || (r.high + 1 >= other.low && r.high + 1 <= other.high);
        }
        if (is_xml_char(static_cast<wchar_t>(r.low - 1)) != below_in_ranges) return false;
        if (is_xml_char(static_cast<wchar_t>(r.high + 1)) != above_in_ranges) return false;
    }
    return true;
}
static_assert(document_char_test_agrees());

template <std::size_t N>
quira::chset<wchar_t> make_chset(const xml_char_range (&ranges)[N],
                                 std::uint32_t highest = 0x10FFFFu) {
    quira::chset<wchar_t> result;
    // A range is taken or dropped whole by its high end: with 0xFFFF as the limit, one ending at
    // 0x10FFFF adds nothing, not even its lower part.
    for (const xml_char_range& r : ranges)
        if (static_cast<std::uint32_t>(r.high) <= highest) result.set(r.low, r.high);
    return result;
}

quira::chset<wchar_t> chars_chset(const wchar_t* chars) {
    quira::chset<wchar_t> result;
    for (; *chars != L'\0'; ++chars)
        result.set(*chars);
    return result;
}

// The classes the readers test characters beyond ASCII by, built once for the process and
// never destroyed, so that a reader running at exit still finds them.
const xml_character_classes& shared_classes() {
    // A local static is initialized once even when threads race here; if the build throws, the
    // next call tries again.
    static const xml_character_classes* const classes = [] {
        auto* built = new xml_character_classes;
        built->init_chset();
        return built;
    }();
    return *classes;
}

}  // namespace

xml_character_classes::xml_character_classes() = default;

xml_character_classes::~xml_character_classes() = default;

void xml_character_classes::init_chset() {
    // [2] Char without the characters above U+FFFF.
    xml_char = make_chset(xml_document_char_ranges, 0xFFFFu);
    xml_space = chars_chset(xml_space_chars);
    base_char = make_chset(xml_base_char_ranges);
    ideographic = make_chset(xml_ideographic_ranges);
    // Needs base_char and ideographic filled first, as name_char below needs letter, digit,
    // combining_char and extender.
    letter = base_char | ideographic;
    combining_char = make_chset(xml_combining_char_ranges);
    digit = make_chset(xml_digit_ranges);
    extender = make_chset(xml_extender_ranges);
    name_char = letter | digit | chars_chset(xml_name_marks) | combining_char | extender;
}

// Unlike the xml_char class, keeps the ranges above 0xFFFF.
quira::chset<wchar_t> xml_document_chars() { return make_chset(xml_document_char_ranges); }

// Reads classes.letter, so init_chset must have run on the argument.
quira::chset<wchar_t> xml_name_first_chars(const xml_character_classes& classes) {
    return classes.letter | chars_chset(xml_name_first_marks);
}

void prepare_xml_char_classes() { shared_classes(); }

bool is_xml_letter_beyond_ascii(wchar_t c) { return shared_classes().letter.test(c); }

bool is_xml_name_char_beyond_ascii(wchar_t c) {
    return shared_classes().name_char.test(c);
}

}  // namespace kelvo::archive::detail
