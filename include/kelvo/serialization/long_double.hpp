#ifndef KELVO_SERIALIZATION_LONG_DOUBLE_HPP
#define KELVO_SERIALIZATION_LONG_DOUBLE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstring>
#include <limits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization::detail {

// The native form of long double, as the binary archive records it before each value: the
// number of mantissa digits and the size in bytes (64 and 16, 0x1040, for the x86 extended
// format).
inline constexpr unsigned int long_double_format =
    static_cast<unsigned int>(std::numeric_limits<long double>::digits) |
    static_cast<unsigned int>(sizeof(long double)) << 8;

// The x86 extended format: 80 significant bits, the rest of the object padding.
inline constexpr bool long_double_is_x87 = std::numeric_limits<long double>::digits == 64 &&
                                           std::numeric_limits<long double>::max_exponent == 16384;
inline constexpr std::size_t long_double_value_bytes =
    long_double_is_x87 ? 10 : sizeof(long double);

// Whether `image` is one the writer produces: zero padding and, in the x86 extended format,
// an explicit integer bit that agrees with the exponent (set unless the exponent is zero).
inline bool is_written_long_double(const unsigned char (&image)[sizeof(long double)]) noexcept {
    for (std::size_t i = long_double_value_bytes; i != sizeof image; ++i)
        if (image[i] != 0) return false;
    if constexpr (long_double_is_x87) {
        const bool integer_bit = (image[7] & 0x80) != 0;
        const bool zero_exponent = image[8] == 0 && (image[9] & 0x7F) == 0;
        return integer_bit != zero_exponent;
    }
    return true;
}

}  // namespace kelvo::serialization::detail

namespace kelvo::serialization {

// On the binary archive: the native format (an unsigned int, long_double_format), then the
// value's image of sizeof(long double) bytes with its padding zeroed. A reader whose long
// double has another format refuses it with incompatible_native_format; an image the writer
// never makes (padding not zero, an unnormal x86 form) is refused with stream_error. On the
// text and XML archives: a decimal number of max_digits10 significant digits (21 for the x86
// format), which reads back to the same value; NaN and the infinities as for double.
template <>
struct value_serializer<long double> {
    template <class Archive>
    static void save(Archive& ar, const long double& x) {
        if constexpr (Archive::bitwise_arrays) {
            detail::save_value(ar, detail::long_double_format);
            unsigned char image[sizeof(long double)] = {};
            std::memcpy(image, &x, detail::long_double_value_bytes);
            ar.end_preamble();
            ar.save_binary(image, sizeof image);
        } else {
            ar.end_preamble();
            ar.save(x);
        }
    }
    template <class Archive>
    static void load(Archive& ar, long double& x) {
        archive::detail::basic_iarchive& core = ar;
        if constexpr (Archive::bitwise_arrays) {
            unsigned int format = 0;
            detail::load_value(ar, format);
            if (format != detail::long_double_format)
                throw archive::archive_exception(
                    archive::archive_exception::incompatible_native_format);
            unsigned char image[sizeof(long double)] = {};
            ar.load_binary(image, sizeof image);
            core.note_item_read();
            if (!detail::is_written_long_double(image))
                throw archive::archive_exception(archive::archive_exception::stream_error);
            std::memcpy(&x, image, sizeof image);
        } else {
            ar.load(x);
            core.note_item_read();
        }
    }
};

}  // namespace kelvo::serialization

#endif
