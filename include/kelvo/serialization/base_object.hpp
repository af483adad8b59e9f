#ifndef KELVO_SERIALIZATION_BASE_OBJECT_HPP
#define KELVO_SERIALIZATION_BASE_OBJECT_HPP

#include <kelvo/config.hpp>

#include <type_traits>

#include <kelvo/serialization/nvp.hpp>

namespace kelvo::serialization {

// The base-class part of `d`, to be serialized with the base's own serialize:
// ar & base_object<shape>(*this). In XML archives name it: KELVO_BASE_OBJECT_NVP(shape).
template <class Base, class Derived>
Base& base_object(Derived& d) noexcept {
    static_assert(std::is_base_of_v<Base, Derived>, "kelvo: base_object needs a base class");
    return static_cast<Base&>(d);
}
template <class Base, class Derived>
const Base& base_object(const Derived& d) noexcept {
    static_assert(std::is_base_of_v<Base, Derived>, "kelvo: base_object needs a base class");
    return static_cast<const Base&>(d);
}

}  // namespace kelvo::serialization

// The base-class part of *this, named after the last identifier of the base's name
// (KELVO_BASE_OBJECT_NVP(geometry::shape) is named "shape").
#define KELVO_BASE_OBJECT_NVP(Base)                                                     \
    ::kelvo::serialization::make_nvp(::kelvo::serialization::name_of_expression(#Base), \
                                     ::kelvo::serialization::base_object<Base>(*this))

#endif
