#ifndef KELVO_SERIALIZATION_VERSION_HPP
#define KELVO_SERIALIZATION_VERSION_HPP

#include <kelvo/config.hpp>

#include <type_traits>

namespace kelvo::serialization {

// The current version of class T, written once per class and archive and handed to its
// serialize on loading; specialize it with KELVO_CLASS_VERSION.
template <class T>
struct version : std::integral_constant<unsigned int, 0> {};

}  // namespace kelvo::serialization

// Sets the current version of a class: KELVO_CLASS_VERSION(my_class, 2). Versions run from 0 to
// 255 (the binary archive keeps 8 bits). Use it at namespace scope, outside any namespace; the
// semicolon after it is optional (it ends in a namespace block, which needs none and takes one).
#define KELVO_CLASS_VERSION(T, N)                                                       \
    template <>                                                                         \
    struct kelvo::serialization::version<T> : std::integral_constant<unsigned int, N> { \
        static_assert(N < 256, "a class version must lie in 0..255");                   \
    };                                                                                  \
    namespace kelvo::serialization {}

#endif
