/*
 * Serializes a std::pair as two named items, each handled according to its own type, with nothing
 * written for the pair itself.
 */
#ifndef KELVO_SERIALIZATION_UTILITY_HPP
#define KELVO_SERIALIZATION_UTILITY_HPP

#include <kelvo/config.hpp>

#include <utility>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "first", then "second".
template <class A, class B>
struct value_serializer<std::pair<A, B>> {
    template <class Archive>
    static void save(Archive& ar, const std::pair<A, B>& p) {
        detail::save_named(ar, "first", p.first);
        detail::save_named(ar, "second", p.second);
    }
    template <class Archive>
    static void load(Archive& ar, std::pair<A, B>& p) {
        // Must read in the order save wrote; p is filled in place, so a throw on "second" leaves
        // "first" already replaced.
        detail::load_named(ar, "first", p.first);
        detail::load_named(ar, "second", p.second);
    }
};

}  // namespace kelvo::serialization

#endif
