#ifndef KELVO_QUIRA_IMPL_CHAR_CAST_HPP
#define KELVO_QUIRA_IMPL_CHAR_CAST_HPP

#include <type_traits>

namespace kelvo::quira::impl {

// True for the character types a literal operand may have.
template <typename T>
inline constexpr bool is_char_type_v = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                       std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Converts a literal character to the input's character type. A narrow character is taken
// as signed first, so that a literal compares with a wide character by its signed value.
template <typename ToT, typename FromT>
constexpr ToT char_cast(FromT c) noexcept {
    if constexpr (std::is_same_v<FromT, char>) {
        return static_cast<ToT>(static_cast<signed char>(c));
    } else {
        return static_cast<ToT>(c);
    }
}

}  // namespace kelvo::quira::impl

#endif
