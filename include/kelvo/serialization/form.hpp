#ifndef KELVO_SERIALIZATION_FORM_HPP
#define KELVO_SERIALIZATION_FORM_HPP

#include <kelvo/config.hpp>

#include <type_traits>

namespace kelvo::serialization {

// The ways a class can say how it is serialized. Each form has two spellings, with and without
// the version parameter (the class's version is recorded and checked either way).
enum class form {
    automatic,         // the one form the class has; more than one is a compile-time error
    member_serialize,  // void serialize(A&[, const unsigned int]), A a template parameter
    member_split,      // save(A&[, const unsigned int]) const  and  load(A&[, const unsigned int])
    member_minimal,    // save_minimal(const A&[, unsigned]) const -> V  and
                       // load_minimal(const A&, const V&[, unsigned])
    free_serialize,    // serialize(A&, T&[, const unsigned int]) beside the class
    free_split,        // save(A&, const T&[, unsigned])  and  load(A&, T&[, unsigned])
    free_minimal       // save_minimal(const A&, const T&[, unsigned]) -> V  and
                       // load_minimal(const A&, T&, const V&[, unsigned])
};

// The form class T is serialized in: specialize it (or use KELVO_CLASS_FORM) when a class has
// more than one, for instance its own save/load beside a serialize inherited from a base.
template <class T>
struct use_form : std::integral_constant<form, form::automatic> {};

}  // namespace kelvo::serialization

// States the form of a class: KELVO_CLASS_FORM(my_class, member_split). At namespace scope,
// outside any namespace; the semicolon after it is optional.
#define KELVO_CLASS_FORM(T, which)                                                                \
    template <>                                                                                   \
    struct kelvo::serialization::use_form<T>                                                      \
        : std::integral_constant<kelvo::serialization::form, kelvo::serialization::form::which> { \
    };                                                                                            \
    namespace kelvo::serialization {}

#endif
