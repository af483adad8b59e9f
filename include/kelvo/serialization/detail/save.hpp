/*
 * Turns one item handed to an output archive into calls on that archive, choosing the form at
 * compile time from the item's type. save_item unwraps a name-value pair into save_named, which
 * brackets save_value with the element's start and end; save_value then writes a plain value
 * directly or opens a nesting level for an array, a type with a value_serializer or a class. Array
 * elements and counts come back through save_named, so the functions recurse until they reach
 * plain values or a raw block. An exception gathers its path on the way out, the innermost item
 * first.
 */
#ifndef KELVO_SERIALIZATION_DETAIL_SAVE_HPP
#define KELVO_SERIALIZATION_DETAIL_SAVE_HPP

#include <cstddef>
#include <memory>
#include <type_traits>

#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>
#include <kelvo/serialization/access.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/inlining.hpp>
#include <kelvo/serialization/detail/object_members.hpp>
#include <kelvo/serialization/detail/pointer_serializers.hpp>
#include <kelvo/serialization/detail/traits.hpp>
#include <kelvo/serialization/detail/type_info_of.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/value_serializer.hpp>
#include <kelvo/serialization/version.hpp>

namespace kelvo::serialization::detail {

// Declared ahead because the recursion is mutual: the templates below call save_value before its
// body appears, and lookup by argument type alone need not search this namespace.
template <class Archive, class T>
KELVO_ALWAYS_INLINE void save_value(Archive& ar, const T& t);
template <class Archive, class T>
KELVO_ALWAYS_INLINE void save_named(Archive& ar, const char* name, const T& t);

// What `oa << x` and `ar & x` do on an output archive.
template <class Archive, class T>
KELVO_ALWAYS_INLINE void save_item(Archive& ar, const T& t) {
    if constexpr (kelvo::serialization::is_nvp<T>::value) {
        save_named(ar, t.name(), t.value());
    } else {
        static_assert(!Archive::requires_names,
                      "kelvo: an XML archive stores every item as a named element: save it as "
                      "KELVO_NVP(x) or kelvo::serialization::make_nvp(\"name\", x)");
        save_value(ar, t);
    }
}

// Saves `t` under the element name `name`; an exception passing records the name.
template <class Archive, class T>
KELVO_ALWAYS_INLINE void save_named(Archive& ar, const char* name, const T& t) {
    try {
        ar.save_start(name);
        save_value(ar, t);
        ar.save_end(name);
    } catch (...) {
        // Runs for every named item the exception passes through, and the rethrow keeps the
        // original exception object.
        trace_item(name, std::addressof(t));
        throw;
    }
}

// The element count of a container or array.
template <class Archive>
void save_count(Archive& ar, std::size_t n) {
    // The cast gives the count the same archive type whatever std::size_t is on the platform.
    save_named(ar, "count", static_cast<unsigned long long>(n));
}

// A contiguous run of n elements: one raw block on archives that take arithmetic arrays
// bitwise, otherwise one "item" element each.
template <class Archive, class T>
void save_elements(Archive& ar, const T* p, std::size_t n) {
    // Three ints of 4 bytes become one 12-byte block here, while three bools take the loop and
    // become three items.
    if constexpr (Archive::bitwise_arrays && is_raw_block_element_v<T>) {
        // The block bypasses save_value, which otherwise ends the preamble before a value is
        // written.
        ar.end_preamble();
        ar.save_binary(p, n * sizeof(T));
    } else {
        for (std::size_t i = 0; i != n; ++i)
            save_named(ar, "item", p[i]);
    }
}

template <class Archive, class T>
KELVO_ALWAYS_INLINE void save_value(Archive& ar, const T& t) {
    // Tested before the class branch, since a std::string is a class too but is written as a
    // single value.
    if constexpr (is_archive_arithmetic_v<T> || is_archive_string_v<T>) {
        ar.end_preamble();
        ar.save(t);
    } else if constexpr (std::is_enum_v<T>) {
        ar.end_preamble();
        // An enumeration over unsigned char travels as unsigned int, so it is written as a number
        // and not as a character.
        ar.save(static_cast<enum_wire_t<T>>(t));
    } else if constexpr (std::is_pointer_v<T>) {
        static_assert(
            std::is_class_v<std::remove_cv_t<std::remove_pointer_t<T>>> &&
                !is_archive_string_v<std::remove_cv_t<std::remove_pointer_t<T>>>,
            "kelvo: a raw pointer is serializable only to a class object (a "
            "std::unique_ptr or std::shared_ptr also to an arithmetic value or a string)");
        // No level is opened here: the archive opens one for the pointer itself. Null is handled
        // in save_pointer.
        save_pointer(ar, static_cast<const std::remove_pointer_t<T>*>(t));
    } else if constexpr (std::is_array_v<T>) {
        // Each of these nests one level.
        basic_oarchive& core = ar;
        try {
            const nesting<basic_oarchive> level(core);
            level.run([&] {
                // For int[2][3] this writes 2, then each int[3] is an item that comes back to this
                // branch and writes its own count of 3.
                save_count(ar, std::extent_v<T>);
                save_elements(ar, &t[0], std::extent_v<T>);
            });
        } catch (...) {
            // The level is a local of the try block, so it has already been left when the trace is
            // recorded.
            trace_element_of(t, false);
            throw;
        }
    } else if constexpr (kelvo::serialization::has_value_serializer<T>::value) {
        basic_oarchive& core = ar;
        try {
            const nesting<basic_oarchive> level(core);
            level.run([&] { kelvo::serialization::value_serializer<T>::save(ar, t); });
        } catch (...) {
            trace_element_of(t, false);
            throw;
        }
    } else if constexpr (std::is_class_v<T>) {
        basic_oarchive& core = ar;
        try {
            const nesting<basic_oarchive> level(core);
            level.run([&] {
                // The preamble takes the object's type description and address, and has to come
                // before the members.
                core.save_object_preamble(type_info_of<T>(), &t);
                save_members(ar, t);
            });
        } catch (...) {
            trace_class(type_info_of<T>());
            throw;
        }
    } else {
        static_assert(sizeof(T) == 0,
                      "kelvo: this type cannot be saved (char16_t, char32_t and function types "
                      "have no archive form; long double needs "
                      "kelvo/serialization/long_double.hpp)");
    }
}

}  // namespace kelvo::serialization::detail

#endif
