#ifndef KELVO_SERIALIZATION_TRACKING_HPP
#define KELVO_SERIALIZATION_TRACKING_HPP

#include <kelvo/config.hpp>

#include <type_traits>

namespace kelvo::serialization {

// When objects of a class get an object id, so that a second occurrence is stored as a
// reference and loads as the same object.
enum tracking_level : int {
    track_never = 0,  // never: every pointer to such an object saves a new copy
    // The default: objects reached through pointers, and objects saved by value when the
    // program serializes the class through pointers somewhere (so that such a pointer saved
    // after one refers to it).
    track_selectively = 1,
    track_always = 2  // also objects saved by value, whatever the program does with pointers
};

// The tracking level of T; specialize it with KELVO_CLASS_TRACKING.
template <class T>
struct tracking : std::integral_constant<tracking_level, track_selectively> {};

}  // namespace kelvo::serialization

// Sets the tracking level of a class: KELVO_CLASS_TRACKING(my_class, track_always).
// Use it at namespace scope, outside any namespace; the semicolon after it is optional.
#define KELVO_CLASS_TRACKING(T, level)                                 \
    template <>                                                        \
    struct kelvo::serialization::tracking<T>                           \
        : std::integral_constant<kelvo::serialization::tracking_level, \
                                 kelvo::serialization::level> {};      \
    namespace kelvo::serialization {}

#endif
