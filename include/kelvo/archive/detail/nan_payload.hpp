#ifndef KELVO_ARCHIVE_DETAIL_NAN_PAYLOAD_HPP
#define KELVO_ARCHIVE_DETAIL_NAN_PAYLOAD_HPP

#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace kelvo::archive::detail {

// The bits of a NaN that tell one NaN from another: its sign and its payload, the significand
// field as the format stores it (the quiet bit included, so that a signalling NaN stays one;
// the explicit integer bit too in the x86 extended format, where a NaN has it set). The text and
// XML formats write the NaN that std::numeric_limits<T>::quiet_NaN() gives as "nan" (with "-"
// when negative) and every other NaN as "nan(0x" + its payload in lower-case hexadecimal
// without leading zeros + ")".
template <class T>
struct nan_format;

template <>
struct nan_format<float> {
    using bits = std::uint32_t;
    static constexpr std::uint64_t payload_mask = 0x7FFFFF;
    static constexpr std::uint64_t required_bits = 0;
    static constexpr bits exponent_mask = 0x7F800000u;
};

template <>
struct nan_format<double> {
    using bits = std::uint64_t;
    static constexpr std::uint64_t payload_mask = 0xFFFFFFFFFFFFFull;
    static constexpr std::uint64_t required_bits = 0;
    static constexpr bits exponent_mask = 0x7FF0000000000000ull;
};

// long double as the x86 extended format (64 significand bits with an explicit integer bit, set
// in every NaN, then 15 exponent bits and the sign) or as double.
inline constexpr bool long_double_is_extended =
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::max_exponent == 16384;
static_assert(long_double_is_extended || std::numeric_limits<long double>::digits == 53,
              "kelvo: the NaN payloads of this platform's long double are not supported");

template <>
struct nan_format<long double> {
    // The 64 significand bits; the integer bit is set in every NaN the format defines (one
    // without it, a pseudo-NaN, is an invalid operand the reader refuses rather than mend).
    static constexpr std::uint64_t payload_mask =
        long_double_is_extended ? ~std::uint64_t(0) : nan_format<double>::payload_mask;
    static constexpr std::uint64_t required_bits =
        long_double_is_extended ? std::uint64_t(1) << 63 : 0;
};

// The payload of the NaN `x`.
template <class T>
std::uint64_t nan_payload(T x) noexcept {
    if constexpr (std::is_same_v<T, long double> && long_double_is_extended) {
        std::uint64_t significand = 0;
        std::memcpy(&significand, &x, sizeof significand);
        return significand;
    } else if constexpr (std::is_same_v<T, long double>) {
        return nan_payload(static_cast<double>(x));
    } else {
        typename nan_format<T>::bits image = 0;
        std::memcpy(&image, &x, sizeof image);
        return image & nan_format<T>::payload_mask;
    }
}

// The payload of the NaN written as "nan".
template <class T>
std::uint64_t default_nan_payload() noexcept {
    return nan_payload(std::numeric_limits<T>::quiet_NaN());
}

// The positive NaN of `payload` (not 0, within payload_mask, with the required bits), bit for
// bit.
template <class T>
T nan_of_payload(std::uint64_t payload) noexcept {
    T x = std::numeric_limits<T>::quiet_NaN();
    if constexpr (std::is_same_v<T, long double> && long_double_is_extended) {
        std::memcpy(&x, &payload, sizeof payload);
        unsigned char sign_and_exponent[2] = {0xFF, 0x7F};
        std::memcpy(reinterpret_cast<unsigned char*>(&x) + sizeof payload, sign_and_exponent,
                    sizeof sign_and_exponent);
    } else if constexpr (std::is_same_v<T, long double>) {
        const double d = nan_of_payload<double>(payload);
        std::memcpy(&x, &d, sizeof d);
    } else {
        using bits = typename nan_format<T>::bits;
        const bits image = nan_format<T>::exponent_mask | static_cast<bits>(payload);
        std::memcpy(&x, &image, sizeof image);
    }
    return x;
}

// Writes the spelling of a NaN with a payload other than the default one into `out`, which
// has room for 32 characters, and returns its end.
inline char* write_nan_with_payload(char* out, bool negative, std::uint64_t payload) noexcept {
    if (negative) *out++ = '-';
    for (const char c : {'n', 'a', 'n', '(', '0', 'x'})
        *out++ = c;
    out = std::to_chars(out, out + 16, payload, 16).ptr;
    *out++ = ')';
    return out;
}

}  // namespace kelvo::archive::detail

#endif
