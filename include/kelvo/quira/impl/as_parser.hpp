#ifndef KELVO_QUIRA_IMPL_AS_PARSER_HPP
#define KELVO_QUIRA_IMPL_AS_PARSER_HPP

#include <type_traits>

#include <kelvo/quira/chlit.hpp>
#include <kelvo/quira/impl/char_cast.hpp>
#include <kelvo/quira/parser.hpp>
#include <kelvo/quira/strlit.hpp>

namespace kelvo::quira::impl {

// Turns an operand of a combinator into a parser: parsers stay as they are, a character
// becomes a chlit and a null-terminated string a strlit.
template <typename T, typename = void>
struct as_parser;

template <typename T>
struct as_parser<T, std::enable_if_t<is_parser_v<T>>> {
    using type = T;
    static const T& convert(const T& p) noexcept { return p; }
};

template <typename CharT>
struct as_parser<CharT, std::enable_if_t<is_char_type_v<CharT>>> {
    using type = chlit<CharT>;
    static type convert(CharT c) noexcept { return type(c); }
};

template <typename CharT>
struct as_parser<const CharT*, std::enable_if_t<is_char_type_v<CharT>>> {
    using type = strlit<const CharT*>;
    static type convert(const CharT* s) noexcept { return str_p(s); }
};

template <typename CharT>
struct as_parser<CharT*, std::enable_if_t<is_char_type_v<CharT>>> : as_parser<const CharT*> {};

template <typename T>
using as_parser_t = typename as_parser<std::decay_t<T>>::type;

// True when a binary operator of the kernel applies to the two operands: both are
// parsers, or one is a parser and the other a character or a string.
template <typename T, typename = void>
struct is_operand : std::false_type {};

template <typename T>
struct is_operand<T, std::void_t<typename as_parser<std::decay_t<T>>::type>> : std::true_type {};

template <typename A, typename B>
inline constexpr bool is_binary_operands_v = is_operand<A>::value&& is_operand<B>::value &&
                                             (is_parser_v<std::decay_t<A>> ||
                                              is_parser_v<std::decay_t<B>>);

}  // namespace kelvo::quira::impl

#endif
