/*
 * Stores a complex number as two named values of type T and rebuilds it from them; load must read
 * them in the order save wrote them.
 */
#ifndef KELVO_SERIALIZATION_COMPLEX_HPP
#define KELVO_SERIALIZATION_COMPLEX_HPP

#include <kelvo/config.hpp>

#include <complex>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "real", then "imag".
template <class T>
struct value_serializer<std::complex<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::complex<T>& c) {
        detail::save_named(ar, "real", c.real());
        detail::save_named(ar, "imag", c.imag());
    }
    template <class Archive>
    static void load(Archive& ar, std::complex<T>& c) {
        T re{}, im{};
        detail::load_named(ar, "real", re);
        detail::load_named(ar, "imag", im);
        // Assigned only after both reads succeed, so a load that throws on "imag" leaves c with
        // its old value, not half of a new one.
        c = std::complex<T>(re, im);
    }
};

}  // namespace kelvo::serialization

#endif
