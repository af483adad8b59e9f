#ifndef KELVO_SERIALIZATION_ARRAY_HPP
#define KELVO_SERIALIZATION_ARRAY_HPP

#include <kelvo/config.hpp>

#include <array>
#include <cstddef>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// A count and the elements, like a C array; a stored count other than N is refused with
// archive_exception::array_size_too_short.
template <class T, std::size_t N>
struct value_serializer<std::array<T, N>> {
    template <class Archive>
    static void save(Archive& ar, const std::array<T, N>& a) {
        detail::save_count(ar, N);
        detail::save_elements(ar, a.data(), N);
    }
    template <class Archive>
    static void load(Archive& ar, std::array<T, N>& a) {
        if (detail::load_count(ar) != N)
            throw archive::archive_exception(archive::archive_exception::array_size_too_short);
        detail::load_elements(ar, a.data(), N);
    }
};

}  // namespace kelvo::serialization

#endif
