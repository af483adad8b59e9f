#ifndef KELVO_QUIRA_IMPL_CHAR_CAST_HPP
#define KELVO_QUIRA_IMPL_CHAR_CAST_HPP

#include <limits>
#include <type_traits>

namespace kelvo::quira::impl {

// True for the character types a literal operand may have.
template <typename T>
inline constexpr bool is_char_type_v = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                                       std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// The type of the values characters of type T stand for. A narrow char stands for its unsigned
// byte, 0 to 255 (Latin-1: byte E9 is U+00E9, never the negative value a signed char holds);
// every other type stands for its own value.
template <typename T>
struct code_point {
    using type = T;
};

template <>
struct code_point<char> {
    using type = unsigned char;
};

template <typename T>
using code_point_t = typename code_point<T>::type;

// The value a character stands for, in a type that holds the values of every character type,
// so that characters of different types compare by their whole values and never by a low byte.
template <typename T>
constexpr long long code_point_of(T c) noexcept {
    return static_cast<long long>(static_cast<code_point_t<T>>(c));
}

// True when two characters, of the same or of different types, stand for the same value.
template <typename A, typename B>
constexpr bool same_character(A a, B b) noexcept {
    return code_point_of(a) == code_point_of(b);
}

// True when a character of type T can stand for the value v.
template <typename T>
constexpr bool is_code_point_of(long long v) noexcept {
    using limits = std::numeric_limits<code_point_t<T>>;
    return v >= static_cast<long long>(limits::min()) && v <= static_cast<long long>(limits::max());
}

// The character of type ToT that stands for the same value as c. Only for values that a ToT
// can stand for: callers pick ToT so that it holds every value of FromT (common_char_t).
template <typename ToT, typename FromT>
constexpr ToT char_cast(FromT c) noexcept {
    return static_cast<ToT>(static_cast<code_point_t<ToT>>(code_point_of(c)));
}

// True when every value a FromT stands for is also one a ToT stands for.
template <typename ToT, typename FromT>
inline constexpr bool holds_values_of_v =
    is_code_point_of<ToT>(
        static_cast<long long>(std::numeric_limits<code_point_t<FromT>>::min())) &&
    is_code_point_of<ToT>(static_cast<long long>(std::numeric_limits<code_point_t<FromT>>::max()));

// The character type that stands for every value of both A and B: the wider of the two, so
// that a narrow character joins a wide set as the value it stands for and a wide character is
// never cut down to a narrow one. Undefined when neither holds the other (wchar_t, a signed
// 32-bit type here, and char32_t): the set operators do not take such a mix.
template <typename A, typename B, typename = void>
struct common_char {};

template <typename A, typename B>
struct common_char<A, B, std::enable_if_t<holds_values_of_v<A, B>>> {
    using type = A;
};

template <typename A, typename B>
struct common_char<A, B, std::enable_if_t<!holds_values_of_v<A, B> && holds_values_of_v<B, A>>> {
    using type = B;
};

template <typename A, typename B>
using common_char_t = typename common_char<A, B>::type;

// The character type over which "any character but these" is taken for a set of T: the wide
// character type when it holds T's values, so that the complement of a set built from narrow
// characters also holds every wide character; T itself otherwise.
template <typename T, typename = void>
struct universe_char {
    using type = T;
};

template <typename T>
struct universe_char<T, std::enable_if_t<holds_values_of_v<wchar_t, T>>> {
    using type = wchar_t;
};

template <typename T>
using universe_char_t = typename universe_char<T>::type;

}  // namespace kelvo::quira::impl

#endif
