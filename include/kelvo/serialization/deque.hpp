/*
 * Serializes std::deque through the shared back-loading code; growth at the back never moves
 * existing elements, so none needs relocating as in a vector.
 */
#ifndef KELVO_SERIALIZATION_DEQUE_HPP
#define KELVO_SERIALIZATION_DEQUE_HPP

#include <kelvo/config.hpp>

#include <deque>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class T, class A>
struct value_serializer<std::deque<T, A>> : detail::back_loaded_serializer<std::deque<T, A>> {};

}  // namespace kelvo::serialization

#endif
