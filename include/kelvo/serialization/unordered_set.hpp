/*
 * Gives unordered sets and multisets their serializers by inheriting from the node container
 * serializer that the unordered maps use too, so a change to that base reaches all of these
 * containers at once.
 */
#ifndef KELVO_SERIALIZATION_UNORDERED_SET_HPP
#define KELVO_SERIALIZATION_UNORDERED_SET_HPP

#include <kelvo/config.hpp>

#include <unordered_set>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class K, class H, class E, class A>
struct value_serializer<std::unordered_set<K, H, E, A>>
    : detail::node_serializer<std::unordered_set<K, H, E, A>> {};

template <class K, class H, class E, class A>
struct value_serializer<std::unordered_multiset<K, H, E, A>>
    : detail::node_serializer<std::unordered_multiset<K, H, E, A>> {};

}  // namespace kelvo::serialization

#endif
