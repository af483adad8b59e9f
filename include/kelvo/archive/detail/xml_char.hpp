#ifndef KELVO_ARCHIVE_DETAIL_XML_CHAR_HPP
#define KELVO_ARCHIVE_DETAIL_XML_CHAR_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

[[noreturn]] inline void refuse_xml_char() {
    throw xml_archive_exception(xml_archive_exception::invalid_xml_character);
}

// Whether every character of [first, last) lies below the surrogates and is no control
// character other than TAB, LF and CR: the common case, tested without a branch per
// character so that the loop runs at the speed of memory.
inline bool all_below_surrogates(const wchar_t* first, const wchar_t* last) noexcept {
    std::uint32_t outside = 0;
    for (; first != last; ++first) {
        const auto code = static_cast<std::uint32_t>(*first);
        const bool white = (code == 0x09u) | (code == 0x0Au) | (code == 0x0Du);
        outside |= static_cast<std::uint32_t>((code - 0x20u >= 0xD800u - 0x20u) & !white);
    }
    return outside == 0;
}

// Checks the ASCII start of narrow text, up to its first byte that is zero or not ASCII,
// and returns that byte's position (or `last`). A control character other than TAB, LF and
// CR before it throws xml_archive_exception(invalid_xml_character).
inline const char* check_xml_ascii(const char* first, const char* last) {
    // Eight bytes at a time: a word whose bytes all lie in 0x20-0x7F needs nothing more.
    // Another word is gone through byte by byte.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    const auto check_byte = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte >= 0x80) return false;
        if (!is_xml_char(static_cast<wchar_t>(byte))) refuse_xml_char();
        return true;
    };
    while (last - first >= 8) {
        std::uint64_t word;
        std::memcpy(&word, first, sizeof word);
        // Non-zero when a byte has its high bit set or is below 0x20 (the second term is
        // exact for "any byte below 0x20" once no byte has its high bit set).
        const std::uint64_t unusual =
            (word & high_bits) | ((word - 0x20 * ones) & ~word & high_bits);
        if (unusual != 0) {
            for (const char* const end = first + 8; first != end; ++first)
                if (!check_byte(*first)) return first;
        } else {
            first += 8;
        }
    }
    for (; first != last; ++first)
        if (!check_byte(*first)) return first;
    return last;
}

// Takes the characters of a text about to be written, as the writer would take them, and
// refuses, by throwing xml_archive_exception(invalid_xml_character), one that XML forbids.
class xml_char_check {
public:
    void put(wchar_t c) const {
        if (!is_xml_char(c)) refuse_xml_char();
    }
    void write(const wchar_t* first, const wchar_t* last) const {
        if (!all_below_surrogates(first, last) && !std::all_of(first, last, is_xml_char))
            refuse_xml_char();
    }
};

}  // namespace kelvo::archive::detail

#endif
