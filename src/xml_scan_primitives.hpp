#ifndef KELVO_SRC_XML_SCAN_PRIMITIVES_HPP
#define KELVO_SRC_XML_SCAN_PRIMITIVES_HPP

// The small pieces the hand-written XML readers take text with: literals, white space, names
// and numbers, each at a position p of the characters [p, last). A piece that does not match
// takes nothing.

#include <cstdint>

#include <kelvo/archive/detail/xml_char_predicates.hpp>

namespace kelvo::archive::detail::xml_scan {

inline const wchar_t* skip_space(const wchar_t* p, const wchar_t* last) noexcept {
    while (p != last && is_xml_space(*p))
        ++p;
    return p;
}

// Takes the literal `text` at p.
inline bool take(const wchar_t*& p, const wchar_t* last, const wchar_t* text) noexcept {
    const wchar_t* q = p;
    for (; *text != L'\0'; ++text, ++q) {
        if (q == last || *q != *text) return false;
    }
    p = q;
    return true;
}

inline bool take(const wchar_t*& p, const wchar_t* last, wchar_t c) noexcept {
    if (p == last || *p != c) return false;
    ++p;
    return true;
}

inline bool begins_with(const wchar_t* p, const wchar_t* last, const wchar_t* text) noexcept {
    return take(p, last, text);
}

// A name: a letter, '_' or ':', then name characters.
inline bool take_name(const wchar_t*& p, const wchar_t* last) {
    if (p == last || !is_xml_name_first(*p)) return false;
    ++p;
    while (p != last && is_xml_name_char(*p))
        ++p;
    return true;
}

// '=' with optional white space around it.
inline bool take_eq(const wchar_t*& p, const wchar_t* last) noexcept {
    const wchar_t* q = skip_space(p, last);
    if (!take(q, last, L'=')) return false;
    p = skip_space(q, last);
    return true;
}

inline int digit_of(wchar_t c, unsigned radix) noexcept {
    int d = -1;
    if (c >= L'0' && c <= L'9') {
        d = static_cast<int>(c - L'0');
    } else if (c >= L'a' && c <= L'z') {
        d = static_cast<int>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'Z') {
        d = static_cast<int>(c - L'A' + 10);
    }
    return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// At least one digit of the radix, the value at most `highest`; a longer value does not
// read.
inline bool take_magnitude(const wchar_t*& p, const wchar_t* last, unsigned radix,
                           std::uint64_t highest, std::uint64_t& value) noexcept {
    const wchar_t* q = p;
    std::uint64_t v = 0;
    for (; q != last; ++q) {
        const int d = digit_of(*q, radix);
        if (d < 0) break;
        v = v * radix + static_cast<unsigned>(d);
        if (v > highest) return false;
    }
    if (q == p) return false;
    p = q;
    value = v;
    return true;
}

inline bool take_unsigned(const wchar_t*& p, const wchar_t* last, unsigned radix,
                          std::uint32_t& value) noexcept {
    std::uint64_t v = 0;
    if (!take_magnitude(p, last, radix, 0xFFFFFFFFu, v)) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// An optional sign, then decimal digits, in the range of a 32-bit int.
inline bool take_signed(const wchar_t*& p, const wchar_t* last, std::int32_t& value) noexcept {
    const wchar_t* q = p;
    bool negative = false;
    if (q != last && (*q == L'-' || *q == L'+')) {
        negative = *q == L'-';
        ++q;
    }
    std::uint64_t v = 0;
    if (!take_magnitude(q, last, 10, negative ? 0x80000000u : 0x7FFFFFFFu, v)) return false;
    p = q;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v))
                     : static_cast<std::int32_t>(v);
    return true;
}

}  // namespace kelvo::archive::detail::xml_scan

#endif
