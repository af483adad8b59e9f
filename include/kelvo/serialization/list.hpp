/*
 * Serializes std::list by inheriting both save and load from the shared back_loaded_serializer,
 * instantiated on the exact list type, allocator included.
 */
#ifndef KELVO_SERIALIZATION_LIST_HPP
#define KELVO_SERIALIZATION_LIST_HPP

#include <kelvo/config.hpp>

#include <list>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class T, class A>
struct value_serializer<std::list<T, A>> : detail::back_loaded_serializer<std::list<T, A>> {};

}  // namespace kelvo::serialization

#endif
