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
struct value_serializer<std::map<K, T, C, A>> : detail::node_serializer<std::map<K, T, C, A>> {};

template <class K, class T, class C, class A>
struct value_serializer<std::multimap<K, T, C, A>>
    : detail::node_serializer<std::multimap<K, T, C, A>> {};

}  // namespace kelvo::serialization

#endif
