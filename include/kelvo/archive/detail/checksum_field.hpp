#ifndef KELVO_ARCHIVE_DETAIL_CHECKSUM_FIELD_HPP
#define KELVO_ARCHIVE_DETAIL_CHECKSUM_FIELD_HPP

// The checksum field the text and XML archives end with under integrity_check: the CRC-32C as
// 8 lowercase hexadecimal digits, written and read past the counting buffer.

#include <cstddef>
#include <cstdint>
#include <streambuf>

namespace kelvo::archive::detail {

constexpr std::size_t checksum_digits = 8;

inline void format_checksum(std::uint32_t value, wchar_t* digits) noexcept {
    constexpr const wchar_t* hex = L"0123456789abcdef";
    for (std::size_t i = 0; i < checksum_digits; ++i)
        digits[i] = hex[(value >> (28 - 4 * i)) & 0xFu];
}

// Whether the next characters are `text`, consuming those that match.
inline bool take_text(std::wstreambuf& buffer, const wchar_t* text) {
    using traits = std::wstreambuf::traits_type;
    for (; *text != L'\0'; ++text) {
        const auto c = buffer.sgetc();
        if (traits::eq_int_type(c, traits::eof()) || traits::to_char_type(c) != *text) return false;
        buffer.sbumpc();
    }
    return true;
}

// Reads the 8 digits format_checksum writes; false at anything else.
inline bool take_checksum(std::wstreambuf& buffer, std::uint32_t& value) {
    using traits = std::wstreambuf::traits_type;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < checksum_digits; ++i) {
        const auto c = buffer.sbumpc();
        if (traits::eq_int_type(c, traits::eof())) return false;
        const wchar_t d = traits::to_char_type(c);
        if (d >= L'0' && d <= L'9')
            v = (v << 4) | static_cast<std::uint32_t>(d - L'0');
        else if (d >= L'a' && d <= L'f')
            v = (v << 4) | static_cast<std::uint32_t>(d - L'a' + 10);
        else
            return false;
    }
    value = v;
    return true;
}

}  // namespace kelvo::archive::detail

#endif
