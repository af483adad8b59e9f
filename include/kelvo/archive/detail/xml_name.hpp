#ifndef KELVO_ARCHIVE_DETAIL_XML_NAME_HPP
#define KELVO_ARCHIVE_DETAIL_XML_NAME_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <kelvo/archive/detail/export.hpp>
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

// Tests one byte of an XML element name, throwing xml_archive_exception(invalid_xml_tag_name)
// for a rejected one. Bytes 0x80-0xFF are accepted here: they belong to multibyte characters,
// which check_xml_name tests once converted.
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

// Checks a name that holds bytes outside ASCII the way it will be written: converted to wide
// characters in the current global C locale, each of which must be one the XML reader takes
// in a name (a letter or '_' first; then letters, digits, '_', '-', '.', combining
// characters and extenders). Throws xml_archive_exception(invalid_xml_tag_name) for any other
// character, dataflow_exception(invalid_multibyte_conversion) for bytes that are no text.
KELVO_WSERIALIZATION_DECL void check_multibyte_xml_name(const char* first, const char* last);

// Checks a whole element name before anything of its tag is written: it must be non-empty,
// begin with a letter or '_', and continue with letters, digits, '_', '-' or '.'; a name with
// bytes outside ASCII goes to check_multibyte_xml_name. The XML reader reads back every name
// this accepts.
inline void check_xml_name(const char* name) {
    if (*name == '\0' || !XML_name<const char>::accepts_first(*name))
        throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    // An ASCII byte stands for itself in every locale the C library offers; from the first
    // byte that is not ASCII on, the name is converted and tested whole.
    for (const char* p = name;; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == 0) return;
        if (byte >= 0x80) {
            check_multibyte_xml_name(name, p + std::strlen(p));
            return;
        }
        if (p != name) XML_name<const char>()(*p);
    }
}

// Checks an attribute name, which is written as it stands: an element name of ASCII only.
inline void check_ascii_xml_name(const char* name) {
    const char* const last = name + std::strlen(name);
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (!std::all_of(name, last, ascii))
        throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
    check_xml_name(name);
}

}  // namespace kelvo::archive::detail

#endif
