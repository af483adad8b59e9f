#ifndef KELVO_ARCHIVE_DETAIL_XML_CHAR_PREDICATES_HPP
#define KELVO_ARCHIVE_DETAIL_XML_CHAR_PREDICATES_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/xml_char_ranges.hpp>

namespace kelvo::archive::detail {

// Which class of the XML readers a character is in: white space, a character that may begin
// a name, one that may stand in a name. ASCII goes through a table built from the productions
// in xml_char_ranges.hpp; everything above through the interval sets built from them.

// The classes of an ASCII character, one bit each.
enum xml_ascii_class : unsigned char {
    xml_space_class = 1,
    xml_name_first_class = 2,
    xml_name_class = 4,
};

namespace xml_ascii_classes_detail {

template <std::size_t N>
constexpr void mark_ranges(std::array<unsigned char, 128>& table, const xml_char_range (&ranges)[N],
                           unsigned char bits) {
    for (const xml_char_range& r : ranges)
        for (std::uint32_t c = static_cast<std::uint32_t>(r.low);
             c <= static_cast<std::uint32_t>(r.high) && c < 128; ++c)
            table[c] = static_cast<unsigned char>(table[c] | bits);
}

constexpr void mark_chars(std::array<unsigned char, 128>& table, const wchar_t* chars,
                          unsigned char bits) {
    for (; *chars != L'\0'; ++chars)
        table[static_cast<std::size_t>(*chars)] =
            static_cast<unsigned char>(table[static_cast<std::size_t>(*chars)] | bits);
}

constexpr std::array<unsigned char, 128> make() {
    std::array<unsigned char, 128> table{};
    constexpr auto first_and_rest =
        static_cast<unsigned char>(xml_name_first_class | xml_name_class);
    mark_chars(table, xml_space_chars, xml_space_class);
    // Letter is BaseChar | Ideographic.
    mark_ranges(table, xml_base_char_ranges, first_and_rest);
    mark_ranges(table, xml_ideographic_ranges, first_and_rest);
    mark_chars(table, xml_name_first_marks, first_and_rest);
    mark_ranges(table, xml_digit_ranges, xml_name_class);
    mark_ranges(table, xml_combining_char_ranges, xml_name_class);
    mark_ranges(table, xml_extender_ranges, xml_name_class);
    mark_chars(table, xml_name_marks, xml_name_class);
    return table;
}

}  // namespace xml_ascii_classes_detail

// The classes of every ASCII character.
inline constexpr std::array<unsigned char, 128> xml_ascii_classes = xml_ascii_classes_detail::make();

constexpr bool is_ascii_char(wchar_t c) noexcept { return static_cast<std::uint32_t>(c) < 0x80u; }

// Whether the ASCII character `c` is in the class `bits`.
constexpr bool ascii_in_class(wchar_t c, xml_ascii_class bits) noexcept {
    return (xml_ascii_classes[static_cast<std::size_t>(c)] & bits) != 0;
}

// Builds the interval sets the tests beyond ASCII use, once for the process; a reader calls
// it before it scans, so that no scan has to allocate them. Throws std::bad_alloc.
KELVO_WSERIALIZATION_DECL void prepare_xml_char_classes();

// Whether a character beyond ASCII is a Letter, or a NameChar (building the sets on first
// use).
KELVO_WSERIALIZATION_DECL bool is_xml_letter_beyond_ascii(wchar_t c);
KELVO_WSERIALIZATION_DECL bool is_xml_name_char_beyond_ascii(wchar_t c);

// White space: space, tab, carriage return, line feed.
constexpr bool is_xml_space(wchar_t c) noexcept {
    return is_ascii_char(c) && ascii_in_class(c, xml_space_class);
}

// A character that may begin a name: a letter, '_' or ':'.
inline bool is_xml_name_first(wchar_t c) {
    return is_ascii_char(c) ? ascii_in_class(c, xml_name_first_class)
                            : is_xml_letter_beyond_ascii(c);
}

// A character that may stand in a name after its first.
inline bool is_xml_name_char(wchar_t c) {
    return is_ascii_char(c) ? ascii_in_class(c, xml_name_class) : is_xml_name_char_beyond_ascii(c);
}

}  // namespace kelvo::archive::detail

#endif
