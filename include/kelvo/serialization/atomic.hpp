#ifndef KELVO_SERIALIZATION_ATOMIC_HPP
#define KELVO_SERIALIZATION_ATOMIC_HPP

#include <kelvo/config.hpp>

#include <atomic>
#include <type_traits>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// The value it holds, stored as a plain T (no element of its own): loaded into a T, then
// stored into the atomic. Saving reads it once; other threads must not change it meanwhile
// if the archive is to hold one consistent state.
template <class T>
struct value_serializer<std::atomic<T>> {
    static_assert(std::is_arithmetic_v<T>,
                  "kelvo: std::atomic is serializable for arithmetic types (by value)");
    template <class Archive>
    static void save(Archive& ar, const std::atomic<T>& a) {
        archive::detail::save_value(ar, a.load());
    }
    template <class Archive>
    static void load(Archive& ar, std::atomic<T>& a) {
        T value{};
        archive::detail::load_value(ar, value);
        a.store(value);
    }
};

}  // namespace kelvo::serialization

#endif
