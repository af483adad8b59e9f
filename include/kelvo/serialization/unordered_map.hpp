#ifndef KELVO_SERIALIZATION_UNORDERED_MAP_HPP
#define KELVO_SERIALIZATION_UNORDERED_MAP_HPP

#include <kelvo/config.hpp>

#include <unordered_map>
#include <utility>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/utility.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// A count and one item per element, each a pair (first: the key, second: the value).
template <class K, class T, class H, class E, class A>
struct value_serializer<std::unordered_map<K, T, H, E, A>>
    : detail::node_serializer<std::unordered_map<K, T, H, E, A>> {};

template <class K, class T, class H, class E, class A>
struct value_serializer<std::unordered_multimap<K, T, H, E, A>>
    : detail::node_serializer<std::unordered_multimap<K, T, H, E, A>> {};

}  // namespace kelvo::serialization

#endif
