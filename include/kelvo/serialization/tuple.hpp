/*
 * Serializes std::tuple by expanding its members into one named save or load call each; no member
 * count is written here, so the reader's tuple must match the writer's.
 */
#ifndef KELVO_SERIALIZATION_TUPLE_HPP
#define KELVO_SERIALIZATION_TUPLE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <tuple>
#include <utility>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// One "element" per member, in order.
template <class... T>
struct value_serializer<std::tuple<T...>> {
    template <class Archive>
    static void save(Archive& ar, const std::tuple<T...>& t) {
        // The comma fold runs strictly left to right, which fixes the stored order; for an empty
        // tuple it makes no calls.
        std::apply([&ar](const auto&... e) { (detail::save_named(ar, "element", e), ...); }, t);
    }
    template <class Archive>
    static void load(Archive& ar, std::tuple<T...>& t) {
        std::apply([&ar](auto&... e) { (detail::load_named(ar, "element", e), ...); }, t);
    }
};

}  // namespace kelvo::serialization

#endif
