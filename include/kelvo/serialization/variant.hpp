#ifndef KELVO_SERIALIZATION_VARIANT_HPP
#define KELVO_SERIALIZATION_VARIANT_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <utility>
#include <variant>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// "which" (the index of the alternative), then its "value". A stored index that is not one of
// the type's alternatives is refused with archive_exception::unregistered_class. A variant
// that is valueless by exception cannot be saved (std::bad_variant_access).
template <class... T>
struct value_serializer<std::variant<T...>> {
    template <class Archive>
    static void save(Archive& ar, const std::variant<T...>& v) {
        const auto which = static_cast<unsigned int>(v.index());
        detail::save_named(ar, "which", which);
        std::visit([&ar](const auto& x) { detail::save_named(ar, "value", x); }, v);
    }
    template <class Archive>
    static void load(Archive& ar, std::variant<T...>& v) {
        unsigned int which = 0;
        detail::load_named(ar, "which", which);
        if (which >= sizeof...(T))
            throw archive::archive_exception(archive::archive_exception::unregistered_class);
        load_alternative(ar, v, which, std::index_sequence_for<T...>{});
    }

private:
    template <class Archive, std::size_t... I>
    static void load_alternative(Archive& ar, std::variant<T...>& v, unsigned int which,
                                 std::index_sequence<I...>) {
        (void)((which == I ? (detail::load_named(ar, "value", v.template emplace<I>()), true)
                           : false) ||
               ...);
    }
};

// The empty alternative: nothing to store.
template <>
struct value_serializer<std::monostate> {
    template <class Archive>
    static void save(Archive&, const std::monostate&) {}
    template <class Archive>
    static void load(Archive&, std::monostate&) {}
};

}  // namespace kelvo::serialization

#endif
