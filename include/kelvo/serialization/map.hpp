#ifndef KELVO_SERIALIZATION_MAP_HPP
#define KELVO_SERIALIZATION_MAP_HPP

#include <kelvo/config.hpp>

#include <map>
#include <utility>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/utility.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// A count and one item per element, each a pair (first: the key, second: the value).
template <class K, class T, class C, class A>
struct value_serializer<std::map<K, T, C, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::map<K, T, C, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::map<K, T, C, A>& c) {
        detail::load_nodes(ar, c);
    }
};

template <class K, class T, class C, class A>
struct value_serializer<std::multimap<K, T, C, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::multimap<K, T, C, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::multimap<K, T, C, A>& c) {
        detail::load_nodes(ar, c);
    }
};

}  // namespace kelvo::serialization

#endif
