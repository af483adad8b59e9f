#ifndef KELVO_SERIALIZATION_TRACKING_HPP
#define KELVO_SERIALIZATION_TRACKING_HPP

#include <type_traits>

namespace kelvo::serialization {

// When objects of a class get an object id, so that a second occurrence is stored as a
// reference and loads as the same object.
enum tracking_level : int {
    track_never = 0,        // never: every pointer to such an object saves a new copy
    track_selectively = 1,  // objects reached through pointers (the default for classes)
    track_always = 2        // also objects saved by value, so that pointers may refer to them
};

// The tracking level of T; specialize it with KELVO_CLASS_TRACKING.
template <class T>
struct tracking : std::integral_constant<tracking_level, track_selectively> {};

}  // namespace kelvo::serialization

// Sets the tracking level of a class: KELVO_CLASS_TRACKING(my_class, track_always).
// Use it at namespace scope, outside any namespace.
#define KELVO_CLASS_TRACKING(T, level)                                 \
    template <>                                                        \
    struct kelvo::serialization::tracking<T>                           \
        : std::integral_constant<kelvo::serialization::tracking_level, \
                                 kelvo::serialization::level> {}

#endif
