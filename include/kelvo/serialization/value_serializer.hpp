#ifndef KELVO_SERIALIZATION_VALUE_SERIALIZER_HPP
#define KELVO_SERIALIZATION_VALUE_SERIALIZER_HPP

#include <kelvo/config.hpp>

#include <type_traits>

namespace kelvo::serialization {

// The serializer of a type stored as a plain value: no class id, version or object id of its
// own, just what its save and load write (the standard library types of the headers in
// kelvo/serialization). A specialization has
//   template <class Archive> static void save(Archive&, const T&);
//   template <class Archive> static void load(Archive&, T&);
template <class T, class Enable = void>
struct value_serializer;

template <class T, class = void>
struct has_value_serializer : std::false_type {};
template <class T>
struct has_value_serializer<T, std::void_t<decltype(sizeof(value_serializer<T>))>>
    : std::true_type {};

}  // namespace kelvo::serialization

#endif
