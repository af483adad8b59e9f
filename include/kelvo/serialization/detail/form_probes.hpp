#ifndef KELVO_SERIALIZATION_DETAIL_FORM_PROBES_HPP
#define KELVO_SERIALIZATION_DETAIL_FORM_PROBES_HPP

// What access finds out about a class before it picks the class's form: which members of the
// forms' names it declares, the spellings of the forms it has, and the refusal of a class
// that has none the library can call.

#include <string_view>
#include <type_traits>

#include <kelvo/serialization/detail/form_refusals.hpp>
#include <kelvo/serialization/form.hpp>

namespace kelvo::serialization {

namespace names {

// Whether a class declares a member of a name, whatever its access: a class derived from both
// it and a class that has such a member finds the name ambiguous.
struct serialize_member {
    void serialize();
};
struct save_member {
    void save();
};
struct load_member {
    void load();
};
struct save_minimal_member {
    void save_minimal();
};
struct load_minimal_member {
    void load_minimal();
};
template <class T, class Probe>
struct both : T, Probe {};

template <class T, class Probe, class = void>
struct declares : std::true_type {};
template <class T>
struct declares<T, serialize_member, std::void_t<decltype(&both<T, serialize_member>::serialize)>>
    : std::false_type {};
template <class T>
struct declares<T, save_member, std::void_t<decltype(&both<T, save_member>::save)>>
    : std::false_type {};
template <class T>
struct declares<T, load_member, std::void_t<decltype(&both<T, load_member>::load)>>
    : std::false_type {};
template <class T>
struct declares<T, save_minimal_member,
                std::void_t<decltype(&both<T, save_minimal_member>::save_minimal)>>
    : std::false_type {};
template <class T>
struct declares<T, load_minimal_member,
                std::void_t<decltype(&both<T, load_minimal_member>::load_minimal)>>
    : std::false_type {};

// Whether T has a member of one of the names of the member forms, whatever its access and
// signature (a final class cannot be probed and is never reported).
template <class T>
constexpr bool has_form_name() {
    if constexpr (std::is_class_v<T> && !std::is_final_v<T>)
        return declares<T, serialize_member>::value || declares<T, save_member>::value ||
               declares<T, load_member>::value || declares<T, save_minimal_member>::value ||
               declares<T, load_minimal_member>::value;
    else
        return false;
}

// Whether T is a type of the standard library (the compiler spells it "std::..."; GCC and
// clang show the template argument in the function's name).
template <class T>
constexpr bool in_namespace_std() {
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::string_view function = __PRETTY_FUNCTION__;
    constexpr std::size_t at = function.find("T = ");
    return at != std::string_view::npos && function.substr(at + 4, 5) == "std::";
#else
    return false;
#endif
}

}  // namespace names

// The compile-time refusal of a type the library cannot serialize, with what to do about it.
// Reachable: whether a member of one of the forms' names is one the library can reach.
template <class T, bool Reachable>
void not_serializable() {
    if constexpr (names::has_form_name<T>() && Reachable) {
        detail::member_signature_does_not_fit<T>();
    } else if constexpr (names::has_form_name<T>()) {
        static_assert(sizeof(T) == 0,
                      "kelvo: this class's serialize (or save/load) is private: declare "
                      "`friend class kelvo::serialization::access;` in the class");
    } else if constexpr (names::in_namespace_std<T>()) {
        static_assert(sizeof(T) == 0,
                      "kelvo: this standard library type has no serializer here: include its "
                      "header from kelvo/serialization/ (serialization.hpp includes them all); "
                      "for a type no header covers, specialize "
                      "kelvo::serialization::value_serializer<T> in your own code (never add "
                      "code to namespace std)");
    } else {
        static_assert(sizeof(T) == 0,
                      "kelvo: this type is not serializable: give it a member "
                      "serialize(Archive&, const unsigned int), save/load or "
                      "save_minimal/load_minimal members, or free functions of these names "
                      "in the namespace of its class (see kelvo/serialization/form.hpp)");
    }
}

namespace detail {

// The spellings of the forms a class may have, one bit each: a form's spelling with the version
// parameter, then the one without.
constexpr unsigned spelling_bit(form f, bool versioned) noexcept {
    return 1u << (2 * (static_cast<unsigned>(f) - 1) + (versioned ? 0 : 1));
}
constexpr unsigned form_bits(form f) noexcept {
    return spelling_bit(f, true) | spelling_bit(f, false);
}
constexpr unsigned spelling_if(bool present, form f, bool versioned) noexcept {
    return present ? spelling_bit(f, versioned) : 0u;
}
constexpr bool one_bit(unsigned bits) noexcept {
    return bits != 0 && (bits & (bits - 1)) == 0;
}
constexpr form forms[] = {form::member_serialize, form::member_split, form::member_minimal,
                          form::free_serialize,   form::free_split,   form::free_minimal};

// The n-th form (from 0) that has a spelling in `bits`; automatic if there is none.
constexpr form nth_form(unsigned bits, int n) noexcept {
    for (form f : forms) {
        if ((bits & form_bits(f)) != 0 && n-- == 0) return f;
    }
    return form::automatic;
}
// The first form spelled both ways in `bits`; automatic if there is none.
constexpr form form_spelled_both_ways(unsigned bits) noexcept {
    for (form f : forms) {
        if ((bits & form_bits(f)) == form_bits(f)) return f;
    }
    return form::automatic;
}
// Whether a spelling is one with the version parameter.
constexpr bool is_versioned(unsigned spelling) noexcept {
    for (form f : forms) {
        if ((spelling & spelling_bit(f, true)) != 0) return true;
    }
    return false;
}
// The spellings among `found` of the form `stated` names (all of them when it is automatic).
constexpr unsigned candidates(form stated, unsigned found) noexcept {
    return stated == form::automatic ? found : found & form_bits(stated);
}

// The class that declares a member function, from a pointer to it.
template <class R, class C, class... P>
C declaring_class(R (C::*)(P...));
template <class R, class C, class... P>
C declaring_class(R (C::*)(P...) const);

}  // namespace detail

}  // namespace kelvo::serialization

#endif
