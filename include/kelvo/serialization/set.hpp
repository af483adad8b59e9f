#ifndef KELVO_SERIALIZATION_SET_HPP
#define KELVO_SERIALIZATION_SET_HPP

#include <kelvo/config.hpp>

#include <set>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class K, class C, class A>
struct value_serializer<std::set<K, C, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::set<K, C, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::set<K, C, A>& c) {
        detail::load_nodes(ar, c);
    }
};

template <class K, class C, class A>
struct value_serializer<std::multiset<K, C, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::multiset<K, C, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::multiset<K, C, A>& c) {
        detail::load_nodes(ar, c);
    }
};

}  // namespace kelvo::serialization

#endif
