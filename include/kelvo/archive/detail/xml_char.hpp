#ifndef KELVO_ARCHIVE_DETAIL_XML_CHAR_HPP
#define KELVO_ARCHIVE_DETAIL_XML_CHAR_HPP

#include <algorithm>
#include <cstdint>

#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive::detail {

// Whether `c` may stand in an XML 1.0 document: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD
// and U+10000-U+10FFFF. Other control characters, the surrogates, U+FFFE, U+FFFF, values
// above U+10FFFF and negative values have no form, not even a character reference, that an
// XML parser accepts.
constexpr bool is_xml_char(wchar_t c) noexcept {
    const auto code = static_cast<std::uint32_t>(c);
    // Most text lies below the surrogates: one comparison decides it.
    if (code - 0x20u < 0xD800u - 0x20u) return true;
    return code == 0x09u || code == 0x0Au || code == 0x0Du ||
           (code >= 0xE000u && code <= 0xFFFDu) || (code >= 0x10000u && code <= 0x10FFFFu);
}

// Gathers the characters of a text about to be written and refuses, by throwing
// xml_archive_exception(invalid_xml_character), one that XML 1.0 forbids. It offers the
// writer's put and write, so that one traversal of the text serves the check and the write.
class xml_char_check {
public:
    void put(wchar_t c) const {
        if (!is_xml_char(c)) refuse();
    }
    void write(const wchar_t* first, const wchar_t* last) const {
        if (!std::all_of(first, last, is_xml_char)) refuse();
    }
    // ASCII bytes, each standing for the wide character of its value.
    void write_ascii(const char* first, const char* last) const {
        for (; first != last; ++first)
            put(static_cast<wchar_t>(static_cast<unsigned char>(*first)));
    }

private:
    [[noreturn]] static void refuse() {
        throw xml_archive_exception(xml_archive_exception::invalid_xml_character);
    }
};

}  // namespace kelvo::archive::detail

#endif
