/*
 * Serializes std::set and std::multiset, which both inherit save and load from node_serializer,
 * instantiated on the exact container type so that its comparator and allocator are kept.
 */
#ifndef KELVO_SERIALIZATION_SET_HPP
#define KELVO_SERIALIZATION_SET_HPP

#include <kelvo/config.hpp>

#include <set>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class K, class C, class A>
struct value_serializer<std::set<K, C, A>> : detail::node_serializer<std::set<K, C, A>> {};

template <class K, class C, class A>
struct value_serializer<std::multiset<K, C, A>> : detail::node_serializer<std::multiset<K, C, A>> {
};

}  // namespace kelvo::serialization

#endif
