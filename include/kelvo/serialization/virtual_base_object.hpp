#ifndef KELVO_SERIALIZATION_VIRTUAL_BASE_OBJECT_HPP
#define KELVO_SERIALIZATION_VIRTUAL_BASE_OBJECT_HPP

#include <type_traits>
#include <typeinfo>
#include <utility>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/pointer_serializers.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/extended_type_info.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

namespace detail {

// Whether a Base* converts down to a Derived* with static_cast; it does not when Base is a
// virtual base (or an ambiguous or inaccessible one, which cannot be named as a base part at
// all).
template <class Base, class Derived, class = void>
struct converts_down : std::false_type {};
template <class Base, class Derived>
struct converts_down<Base, Derived,
                     std::void_t<decltype(static_cast<Derived*>(std::declval<Base*>()))>>
    : std::true_type {};

template <class Base, class Derived>
inline constexpr bool is_virtual_base_of_v =
    std::is_base_of_v<Base, Derived> && !std::is_same_v<Base, Derived> &&
    !converts_down<Base, Derived>::value;

// The base part of type Base of `object`, a class object of type `type`, or null.
template <class Base>
const void* part_of(const extended_type_info& type, const void* object) {
    return detail::upcast_to<Base>(type, const_cast<void*>(object));
}

// Whether `part` is reached for the first time in its most-derived object.
template <class Base, class Core>
bool first_reach(Core& core, Base& part) {
    using B = std::remove_const_t<Base>;
    return core.virtual_bases().claim(&part, typeid(B), &part_of<B>);
}

}  // namespace detail

// The virtual base part of an object, as a derived class names it for serializing. Saving or
// loading it serializes the base part the first time one of the derived classes of the
// object reaches it, and nothing the other times (see virtual_base_object).
template <class Base>
class virtual_base {
public:
    explicit virtual_base(Base& part) noexcept : part_(&part) {}
    Base& get() const noexcept { return *part_; }

private:
    Base* part_;
};

// The virtual base part of `d`, to be serialized with the base's own serialize once per
// object: ar & virtual_base_object<A>(*this), in each derived class that has A as a virtual
// base. Of the classes of one object that name it, the first to be serialized stores the part
// (as base_object would); the others store nothing for it (in XML archives, an empty element
// of its name). In XML archives name it: KELVO_VIRTUAL_BASE_OBJECT_NVP(A).
template <class Base, class Derived>
virtual_base<Base> virtual_base_object(Derived& d) noexcept {
    static_assert(detail::is_virtual_base_of_v<Base, Derived>,
                  "kelvo: virtual_base_object needs a virtual base class (a non-virtual base is "
                  "serialized with base_object)");
    return virtual_base<Base>(static_cast<Base&>(d));
}
template <class Base, class Derived>
virtual_base<const Base> virtual_base_object(const Derived& d) noexcept {
    static_assert(detail::is_virtual_base_of_v<Base, Derived>,
                  "kelvo: virtual_base_object needs a virtual base class (a non-virtual base is "
                  "serialized with base_object)");
    return virtual_base<const Base>(static_cast<const Base&>(d));
}

// The part named on the spot: make_nvp("a", virtual_base_object<A>(*this)). The name refers to
// the handle, which lives until the end of the expression that saves or loads it.
template <class Base>
nvp<virtual_base<Base>> make_nvp(const char* name, virtual_base<Base>&& part) noexcept {
    return nvp<virtual_base<Base>>(name, part);
}

// ar & virtual_base_object<A>(*this): the archives' operators take the values they load by
// reference; this hands them the handle made on the spot.
template <class Archive, class Base,
          class = std::enable_if_t<std::is_base_of_v<archive::detail::basic_iarchive, Archive> ||
                                   std::is_base_of_v<archive::detail::basic_oarchive, Archive>>>
Archive& operator&(Archive& ar, virtual_base<Base>&& part) {
    return ar & part;
}

// Stored as the base part itself when it is claimed here, as nothing otherwise.
template <class Base>
struct value_serializer<virtual_base<Base>> {
    template <class Archive>
    static void save(Archive& ar, const virtual_base<Base>& part) {
        archive::detail::basic_oarchive& core = ar;
        if (detail::first_reach(core, part.get())) detail::save_value(ar, part.get());
    }
    template <class Archive>
    static void load(Archive& ar, const virtual_base<Base>& part) {
        static_assert(!std::is_const_v<Base>, "kelvo: cannot load into a const object");
        archive::detail::basic_iarchive& core = ar;
        if (detail::first_reach(core, part.get())) detail::load_value(ar, part.get());
    }
};

}  // namespace kelvo::serialization

// The virtual base part of *this, named after the last identifier of the base's name, as
// KELVO_BASE_OBJECT_NVP names a base part.
#define KELVO_VIRTUAL_BASE_OBJECT_NVP(Base)                                             \
    ::kelvo::serialization::make_nvp(::kelvo::serialization::name_of_expression(#Base), \
                                     ::kelvo::serialization::virtual_base_object<Base>(*this))

#endif
