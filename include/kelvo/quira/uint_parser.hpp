#ifndef KELVO_QUIRA_UINT_PARSER_HPP
#define KELVO_QUIRA_UINT_PARSER_HPP

#include <kelvo/config.hpp>

#include <limits>
#include <type_traits>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>

namespace kelvo::quira {

namespace impl {

// The value of c as a digit of the radix (2 to 36), or -1 if it is not one. Compares with the
// ASCII digits and letters directly, so the result does not depend on the locale.
template <typename CharT>
constexpr int digit_value(CharT c, unsigned radix) noexcept {
    const long v = static_cast<long>(c);
    int d = -1;
    if (v >= '0' && v <= '9') {
        d = static_cast<int>(v - '0');
    } else if (v >= 'a' && v <= 'z') {
        d = static_cast<int>(v - 'a' + 10);
    } else if (v >= 'A' && v <= 'Z') {
        d = static_cast<int>(v - 'A' + 10);
    }
    return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// Accumulates digits into `value` while they keep it in the range of T: added for a positive
// number, subtracted for a negative one so that the smallest value is reachable. Returns the
// number of digits taken, or -1 on overflow (the digits before the overflowing one are
// consumed). Stops before MaxDigits digits when MaxDigits is not negative.
template <typename T, unsigned Radix, int MaxDigits, bool Negative, typename ScannerT>
std::ptrdiff_t extract_digits(const ScannerT& scan, T& value) {
    constexpr T radix = static_cast<T>(Radix);
    std::ptrdiff_t count = 0;
    value = 0;
    while (!scan.at_end() && (MaxDigits < 0 || count < MaxDigits)) {
        const int d = digit_value(*scan.first, Radix);
        if (d < 0) break;
        const T digit = static_cast<T>(d);
        if constexpr (Negative) {
            constexpr T lowest = std::numeric_limits<T>::min();
            if (value < static_cast<T>((lowest + digit) / radix)) return -1;
            value = static_cast<T>(value * radix - digit);
        } else {
            constexpr T highest = std::numeric_limits<T>::max();
            if (value > static_cast<T>((highest - digit) / radix)) return -1;
            value = static_cast<T>(value * radix + digit);
        }
        ++scan.first;
        ++count;
    }
    return count;
}

}  // namespace impl

// Reads an unsigned number of MinDigits (at least one) to MaxDigits digits (-1: no limit) in
// the radix, with no sign and no prefix. A value that does not fit in T does not match; the
// digits before the one that overflowed stay consumed.
template <typename T = unsigned int, unsigned Radix = 10, int MinDigits = 1, int MaxDigits = -1>
class uint_parser : public parser<uint_parser<T, Radix, MinDigits, MaxDigits>> {
    static_assert(std::is_unsigned_v<T>, "uint_parser reads unsigned types");
    static_assert(Radix >= 2 && Radix <= 36, "radix out of range");

public:
    template <typename ScannerT>
    match<T> parse(const ScannerT& scan) const {
        if (scan.at_end()) return match<T>();
        T value = 0;
        const std::ptrdiff_t count = impl::extract_digits<T, Radix, MaxDigits, false>(scan, value);
        if (count < MinDigits || count == 0) return match<T>();
        return match<T>(count, value);
    }
};

// The unsigned decimal and hexadecimal parsers for unsigned int.
inline constexpr uint_parser<unsigned int, 10, 1, -1> uint_p =
    uint_parser<unsigned int, 10, 1, -1>();
inline constexpr uint_parser<unsigned int, 16, 1, -1> hex_p =
    uint_parser<unsigned int, 16, 1, -1>();

}  // namespace kelvo::quira

#endif
