#ifndef KELVO_ARCHIVE_DETAIL_DECIMAL_TEXT_HPP
#define KELVO_ARCHIVE_DETAIL_DECIMAL_TEXT_HPP

// The one decimal form in which the text archives write a number.

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>
#include <type_traits>

namespace kelvo::archive::detail {

// The text the stream's own insertion writes for `t` in the state the text writer checks
// first (the digits of the classic locale, the decimal base, and for floating point the
// general notation at `precision`, the stream's "%.*g"), as to_chars gives it at `text`. Its
// end, or null where to_chars does not give it.
template <class T, std::size_t N>
const char* decimal_text(char (&text)[N], T t, int precision) noexcept {
    if constexpr (std::is_integral_v<T>) {
        static_assert(std::numeric_limits<T>::digits10 + 3 <= N);
        static_cast<void>(precision);
        return std::to_chars(text, text + N, t).ptr;
    } else {
        const auto r = std::to_chars(text, text + N, t, std::chars_format::general, precision);
        return r.ec == std::errc{} ? r.ptr : nullptr;
    }
}

// Widens the number text at the start of `text`, `blocks` sixteen characters at a time, to
// `to` (a fixed shape the compiler turns into vector code): the characters after the number
// are widened too, and count for nothing.
template <class Char, std::size_t N>
void widen_number_text(const char (&text)[N], std::size_t blocks, Char* to) noexcept {
    static_assert(N % 16 == 0);
    for (std::size_t b = 0; b != blocks; ++b) {
        for (std::size_t k = 0; k != 16; ++k)
            to[b * 16 + k] = static_cast<Char>(static_cast<unsigned char>(text[b * 16 + k]));
    }
}

}  // namespace kelvo::archive::detail

#endif
