#ifndef KELVO_QUIRA_INT_PARSER_HPP
#define KELVO_QUIRA_INT_PARSER_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/quira/match.hpp>
#include <kelvo/quira/parser.hpp>
#include <kelvo/quira/uint_parser.hpp>

namespace kelvo::quira {

// Reads a signed number: an optional '+' or '-' and MinDigits (at least one) to MaxDigits
// digits (-1: no limit). A value out of the range of T, or a sign without digits, does not
// match, and then nothing is consumed.
template <typename T = int, unsigned Radix = 10, int MinDigits = 1, int MaxDigits = -1>
class int_parser : public parser<int_parser<T, Radix, MinDigits, MaxDigits>> {
    static_assert(std::is_signed_v<T> && std::is_integral_v<T>, "int_parser reads signed types");
    static_assert(Radix >= 2 && Radix <= 36, "radix out of range");

public:
    template <typename ScannerT>
    match<T> parse(const ScannerT& scan) const {
        if (scan.at_end()) return match<T>();
        const typename ScannerT::iterator_t start = scan.first;
        std::ptrdiff_t sign = 0;
        bool negative = false;
        const long c = static_cast<long>(*scan.first);
        if (c == '-' || c == '+') {
            negative = c == '-';
            ++scan.first;
            sign = 1;
        }
        T value = 0;
        const std::ptrdiff_t count =
            negative ? impl::extract_digits<T, Radix, MaxDigits, true>(scan, value)
                     : impl::extract_digits<T, Radix, MaxDigits, false>(scan, value);
        if (count < MinDigits || count <= 0) {
            scan.first = start;
            return match<T>();
        }
        return match<T>(sign + count, value);
    }
};

// The signed decimal parser for int.
inline constexpr int_parser<int, 10, 1, -1> int_p = int_parser<int, 10, 1, -1>();

}  // namespace kelvo::quira

#endif
