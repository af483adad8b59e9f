/*
 * Detects and calls the free serialize, save/load and save_minimal/load_minimal functions of a
 * user's type. A probe tests a call expression without evaluating it, and the wrapper of the same
 * form makes that call with the same constness and argument order, so a true probe means the
 * wrapper's body will compile. Each probe's result serves as the tag that picks the wrapper
 * overload with or without the version. The minimal form has one more step: the type save_minimal
 * returns is worked out first, then used to probe load_minimal. A change to the arguments of a
 * probe must be made in its wrapper too.
 */
#ifndef KELVO_SERIALIZATION_DETAIL_FREE_FORMS_HPP
#define KELVO_SERIALIZATION_DETAIL_FREE_FORMS_HPP

#include <type_traits>
#include <utility>

namespace kelvo::serialization::adl {

// The free functions of a class, found by argument-dependent lookup in the namespace of the
// user's type. This namespace declares no function of these names, so that nothing hides them.
// Each probe says whether one spelling of a free form is callable; each call makes it.

template <class A, class T, class = void>
struct has_free_serialize_versioned : std::false_type {};
// Chosen when the call is well formed; otherwise substitution fails quietly and the primary
// template's false stands. The test is whether the call compiles, not whether the signature is
// exact: a function taking a base class of T also counts, and the return type is ignored. The
// version is probed as the temporary 0u, so a parameter of type unsigned int& is not accepted.
template <class A, class T>
struct has_free_serialize_versioned<
    A, T, std::void_t<decltype(serialize(std::declval<A&>(), std::declval<T&>(), 0u))>>
    : std::true_type {};
// Independent of the versioned probe, so both can be true. A single function whose version
// parameter has a default argument satisfies both.
template <class A, class T, class = void>
struct has_free_serialize_plain : std::false_type {};
template <class A, class T>
struct has_free_serialize_plain<
    A, T, std::void_t<decltype(serialize(std::declval<A&>(), std::declval<T&>()))>>
    : std::true_type {};

// The object is probed as const, so a save that takes a plain T& is not found.
template <class A, class T, class = void>
struct has_free_save_versioned : std::false_type {};
template <class A, class T>
struct has_free_save_versioned<
    A, T, std::void_t<decltype(save(std::declval<A&>(), std::declval<const T&>(), 0u))>>
    : std::true_type {};
template <class A, class T, class = void>
struct has_free_save_plain : std::false_type {};
template <class A, class T>
struct has_free_save_plain<
    A, T, std::void_t<decltype(save(std::declval<A&>(), std::declval<const T&>()))>>
    : std::true_type {};

// Loading needs a non-const object to fill. Save and load are probed apart, so one may take the
// version while the other does not.
template <class A, class T, class = void>
struct has_free_load_versioned : std::false_type {};
template <class A, class T>
struct has_free_load_versioned<
    A, T, std::void_t<decltype(load(std::declval<A&>(), std::declval<T&>(), 0u))>>
    : std::true_type {};
template <class A, class T, class = void>
struct has_free_load_plain : std::false_type {};
template <class A, class T>
struct has_free_load_plain<A, T,
                           std::void_t<decltype(load(std::declval<A&>(), std::declval<T&>()))>>
    : std::true_type {};

// The value a free save_minimal returns (void when there is none).
template <class A, class T, class = void>
struct free_minimal_versioned {
    using type = void;
};
// decay_t removes references and const, so a save_minimal returning const std::string& yields
// std::string, a type that can be declared as a variable while loading. One that returns void
// leaves void here and therefore counts as absent.
template <class A, class T>
struct free_minimal_versioned<
    A, T,
    std::void_t<decltype(save_minimal(std::declval<const A&>(), std::declval<const T&>(), 0u))>> {
    using type = std::decay_t<decltype(save_minimal(std::declval<const A&>(),
                                                    std::declval<const T&>(), 0u))>;
};
template <class A, class T, class = void>
struct free_minimal_plain {
    using type = void;
};
template <class A, class T>
struct free_minimal_plain<
    A, T, std::void_t<decltype(save_minimal(std::declval<const A&>(), std::declval<const T&>()))>> {
    using type =
        std::decay_t<decltype(save_minimal(std::declval<const A&>(), std::declval<const T&>()))>;
};

// void stands for "no such function" in the two traits above, which lets one type carry both the
// answer and the value type.
template <class A, class T>
inline constexpr bool has_free_save_minimal_versioned =
    !std::is_void_v<typename free_minimal_versioned<A, T>::type>;
template <class A, class T>
inline constexpr bool has_free_save_minimal_plain =
    !std::is_void_v<typename free_minimal_plain<A, T>::type>;

// The value type of T's free minimal form, from whichever save_minimal spelling it has.
template <class A, class T>
using free_minimal_t = std::conditional_t<has_free_save_minimal_versioned<A, T>,
                                          typename free_minimal_versioned<A, T>::type,
                                          typename free_minimal_plain<A, T>::type>;

// V is supplied by the user of the probe, not deduced from load_minimal, so the check is that the
// loader accepts this V; an implicit conversion is enough, such as V int for a const long&
// parameter. If V is void, const V& cannot be formed and the result is false rather than an error.
template <class A, class T, class V, class = void>
struct has_free_load_minimal_versioned : std::false_type {};
template <class A, class T, class V>
struct has_free_load_minimal_versioned<
    A, T, V,
    std::void_t<decltype(load_minimal(std::declval<const A&>(), std::declval<T&>(),
                                      std::declval<const V&>(), 0u))>> : std::true_type {};
template <class A, class T, class V, class = void>
struct has_free_load_minimal_plain : std::false_type {};
template <class A, class T, class V>
struct has_free_load_minimal_plain<
    A, T, V,
    std::void_t<decltype(load_minimal(std::declval<const A&>(), std::declval<T&>(),
                                      std::declval<const V&>()))>> : std::true_type {};

// The tag selects the overload at compile time, so only the chosen body is instantiated; a
// run-time if would need both calls to compile. A tag that disagrees with the probe fails inside
// the body as a hard error, not as a quiet substitution failure.
template <class A, class T>
void call_serialize(A& ar, T& t, unsigned int version, std::true_type /*versioned*/) {
    serialize(ar, t, version);
}
// Takes the version and drops it, so that callers can pass the same arguments for either spelling.
template <class A, class T>
void call_serialize(A& ar, T& t, unsigned int, std::false_type) {
    serialize(ar, t);
}
template <class A, class T>
void call_save(A& ar, const T& t, unsigned int version, std::true_type /*versioned*/) {
    save(ar, t, version);
}
template <class A, class T>
void call_save(A& ar, const T& t, unsigned int, std::false_type) {
    save(ar, t);
}
// The tag has to come from the load probe; the one for save says nothing about load's spelling.
template <class A, class T>
void call_load(A& ar, T& t, unsigned int version, std::true_type /*versioned*/) {
    load(ar, t, version);
}
template <class A, class T>
void call_load(A& ar, T& t, unsigned int, std::false_type) {
    load(ar, t);
}
// A plain auto return decays in the same way as free_minimal_versioned, so the result has exactly
// that type, and a reference returned by the user's function is copied into a value. The archive
// is const here, as in the probe.
template <class A, class T>
auto call_save_minimal(const A& ar, const T& t, unsigned int version,
                       std::true_type /*versioned*/) {
    return save_minimal(ar, t, version);
}
template <class A, class T>
auto call_save_minimal(const A& ar, const T& t, unsigned int, std::false_type) {
    return save_minimal(ar, t);
}
// V is deduced from the argument, so v must have the type that load_minimal was probed with;
// another type would reach a call nobody checked.
template <class A, class T, class V>
void call_load_minimal(const A& ar, T& t, const V& v, unsigned int version,
                       std::true_type /*versioned*/) {
    load_minimal(ar, t, v, version);
}
// Chosen by load_minimal's own probe, since save_minimal may take a version where load_minimal
// does not.
template <class A, class T, class V>
void call_load_minimal(const A& ar, T& t, const V& v, unsigned int, std::false_type) {
    load_minimal(ar, t, v);
}

}  // namespace kelvo::serialization::adl

#endif
