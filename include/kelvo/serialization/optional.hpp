/*
 * Serializes std::optional through two named items, where the flag, read first, decides whether
 * load clears the target or goes on to fill it.
 */
#ifndef KELVO_SERIALIZATION_OPTIONAL_HPP
#define KELVO_SERIALIZATION_OPTIONAL_HPP

#include <kelvo/config.hpp>

#include <optional>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "has_value", then the "value" if there is one. A loaded value is made in place.
template <class T>
struct value_serializer<std::optional<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::optional<T>& o) {
        const bool has = o.has_value();
        detail::save_named(ar, "has_value", has);
        if (has) detail::save_named(ar, "value", *o);
    }
    template <class Archive>
    static void load(Archive& ar, std::optional<T>& o) {
        bool has = false;
        detail::load_named(ar, "has_value", has);
        if (!has) {
            o.reset();
            return;
        }
        // An optional that already holds a value keeps that object and is loaded over; an empty
        // one is filled by emplace() first, so T must be default-constructible.
        if (!o) o.emplace();
        detail::load_named(ar, "value", *o);
    }
};

}  // namespace kelvo::serialization

#endif
