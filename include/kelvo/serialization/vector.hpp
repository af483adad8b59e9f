#ifndef KELVO_SERIALIZATION_VECTOR_HPP
#define KELVO_SERIALIZATION_VECTOR_HPP

#include <kelvo/config.hpp>

#include <vector>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// A count and the elements; a vector of arithmetic values is one raw block on the binary
// archive.
template <class T, class A>
struct value_serializer<std::vector<T, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::vector<T, A>& v) {
        detail::save_count(ar, v.size());
        detail::save_elements(ar, v.data(), v.size());
    }
    template <class Archive>
    static void load(Archive& ar, std::vector<T, A>& v) {
        detail::load_vector(ar, v);
    }
};

// A count and one bool item per element.
template <class A>
struct value_serializer<std::vector<bool, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::vector<bool, A>& v) {
        detail::save_count(ar, v.size());
        for (const bool b : v)
            detail::save_named(ar, "item", b);
    }
    template <class Archive>
    static void load(Archive& ar, std::vector<bool, A>& v) {
        v.clear();
        const std::size_t n = detail::load_count(ar);
        for (std::size_t i = 0; i != n; ++i) {
            bool b = false;
            detail::load_named(ar, "item", b);
            v.push_back(b);
        }
    }
};

}  // namespace kelvo::serialization

#endif
