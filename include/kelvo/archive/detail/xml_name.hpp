#ifndef KELVO_ARCHIVE_DETAIL_XML_NAME_HPP
#define KELVO_ARCHIVE_DETAIL_XML_NAME_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive::detail {

namespace xml_name_table {

// One flag per ASCII byte: letters, digits, '_', '-' and '.' may stand in an element name.
constexpr std::array<bool, 128> make() {
    std::array<bool, 128> table{};
    for (char c = 'A'; c <= 'Z'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    for (char c = 'a'; c <= 'z'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    for (char c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['_'] = true;
    table['-'] = true;
    table['.'] = true;
    return table;
}

inline constexpr std::array<bool, 128> name_characters = make();

}  // namespace xml_name_table

// Tests one character of an XML element name, throwing
// xml_archive_exception(invalid_xml_tag_name) for a rejected one. Bytes 0x80-0xFF are
// accepted untested: they belong to multibyte characters, converted later.
template <class CharType>
struct XML_name {
    void operator()(CharType t) const {
        if (!accepts(t)) throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    }

    static bool accepts(CharType t) noexcept {
        const auto code = static_cast<std::make_unsigned_t<std::remove_cv_t<CharType>>>(t);
        return code >= 0x80 || xml_name_table::name_characters[code];
    }

    // A name may not begin with a digit, '-' or '.': no XML parser (ours included) reads
    // such a name back.
    static bool accepts_first(CharType t) noexcept {
        return accepts(t) && !(t >= '0' && t <= '9') && t != '-' && t != '.';
    }
};

// Checks a whole element name before anything of its tag is written: it must be non-empty,
// begin with a letter, '_' or a non-ASCII byte, and continue with characters XML_name accepts.
inline void check_xml_name(const char* name) {
    if (*name == '\0' || !XML_name<const char>::accepts_first(*name))
        throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    std::for_each(name + 1, name + std::strlen(name), XML_name<const char>());
}

}  // namespace kelvo::archive::detail

#endif
