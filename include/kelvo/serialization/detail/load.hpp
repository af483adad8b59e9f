#ifndef KELVO_SERIALIZATION_DETAIL_LOAD_HPP
#define KELVO_SERIALIZATION_DETAIL_LOAD_HPP

#include <cstddef>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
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

namespace kelvo::serialization::detail {

template <class Archive, class T>
KELVO_ALWAYS_INLINE void load_value(Archive& ar, T& t);
template <class Archive, class T>
KELVO_ALWAYS_INLINE void load_named(Archive& ar, const char* name, T& t);

// Opens and closes a named element around a load.
template <class Archive>
KELVO_ALWAYS_INLINE void load_start_of(Archive& ar, const char* name) {
    ar.load_start(name);
    // Only the archives that need names read something (a start tag) here.
    if constexpr (Archive::requires_names) static_cast<basic_iarchive&>(ar).note_item_read();
}

// The compile-time refusal of a load into a const object (T is its type).
template <class T>
void cannot_load_into_const() {
    static_assert(sizeof(T) == 0,
                  "kelvo: cannot load into a const object: load into a non-const variable (a "
                  "member that must stay const after loading is set through a constructor "
                  "hook or a load member)");
}

// What `ia >> x` and `ar & x` do on an input archive.
template <class Archive, class T>
KELVO_ALWAYS_INLINE void load_item(Archive& ar, T& t) {
    using U = std::remove_const_t<T>;
    if constexpr (kelvo::serialization::is_nvp<U>::value) {
        if constexpr (std::is_const_v<typename U::value_type>) {
            cannot_load_into_const<typename U::value_type>();
        } else {
            load_named(ar, t.name(), t.value());
        }
    } else if constexpr (std::is_const_v<T>) {
        cannot_load_into_const<T>();
    } else {
        static_assert(!Archive::requires_names,
                      "kelvo: an XML archive stores every item as a named element: load it as "
                      "KELVO_NVP(x) or kelvo::serialization::make_nvp(\"name\", x)");
        load_value(ar, t);
    }
}

// Loads `t` from the element `name`; an exception passing records the name.
template <class Archive, class T>
KELVO_ALWAYS_INLINE void load_named(Archive& ar, const char* name, T& t) {
    try {
        load_start_of(ar, name);
        load_value(ar, t);
        ar.load_end(name);
    } catch (...) {
        trace_item(name, std::addressof(t));
        throw;
    }
}

template <class Archive>
std::size_t load_count(Archive& ar) {
    unsigned long long n = 0;
    load_named(ar, "count", n);
    if (n > std::numeric_limits<std::size_t>::max())
        throw archive_exception(archive_exception::array_size_too_short);
    return static_cast<std::size_t>(n);
}

template <class C, class = void>
struct has_node_handles : std::false_type {};
template <class C>
struct has_node_handles<C, std::void_t<typename C::node_type>> : std::true_type {};
template <class C, class = void>
struct links_forward_only : std::false_type {};
template <class C>
struct links_forward_only<C, std::void_t<decltype(std::declval<C&>().before_begin())>>
    : std::true_type {};
template <class C, class = void>
struct links_both_ways : std::false_type {};
template <class C>
struct links_both_ways<C, std::void_t<decltype(std::declval<C&>().splice(
                              std::declval<typename C::const_iterator>(), std::declval<C&>()))>>
    : std::true_type {};

// The bytes of storage a container of type C takes for each element: the element, and in a
// node-based container the links of its node (a tree's parent, children and colour, a hash
// table's next link and hash, a list's two links, a forward_list's one).
template <class C>
constexpr std::size_t element_storage() noexcept {
    using T = typename C::value_type;
    constexpr std::size_t link = sizeof(void*);
    constexpr std::size_t links = has_node_handles<C>::value     ? 4
                                  : links_forward_only<C>::value ? 1
                                  : links_both_ways<C>::value    ? 2
                                                                 : 0;
    if constexpr (links == 0) {
        return sizeof(T);
    } else {
        constexpr std::size_t align = alignof(T) > alignof(void*) ? alignof(T) : alignof(void*);
        return (links * link + sizeof(T) + align - 1) / align * align;
    }
}

// Watches the elements of a container of type C being loaded: each element that read nothing
// from the stream is charged to the archive's budget for them (see load_budget), so that a
// lying count, or containers of such elements nested in one another, cannot make the load work
// and grow without end.
class element_watch {
public:
    template <class C>
    element_watch(basic_iarchive& ar, const C&) noexcept
        : ar_(ar), element_size_(element_storage<C>()), last_(ar.items_read()) {}
    KELVO_ALWAYS_INLINE void next() {
        const std::size_t now = ar_.items_read();
        if (now == last_) ar_.note_idle_element(element_size_);
        last_ = now;
    }

private:
    basic_iarchive& ar_;
    std::size_t element_size_;
    std::size_t last_;
};

// Loads n elements into contiguous storage that holds them already.
template <class Archive, class T>
void load_elements(Archive& ar, T* p, std::size_t n) {
    if constexpr (Archive::bitwise_arrays && is_raw_block_element_v<T>) {
        ar.load_binary(p, n * sizeof(T));
        static_cast<basic_iarchive&>(ar).note_item_read();
    } else {
        for (std::size_t i = 0; i != n; ++i)
            load_named(ar, "item", p[i]);
    }
}

// Whether a stored enumeration value lies in the range of the enumeration's underlying type
// (a value the writer never produces would otherwise wrap).
template <class E>
constexpr bool fits_underlying(enum_wire_t<E> v) noexcept {
    using U = std::underlying_type_t<E>;
    if constexpr (std::is_same_v<U, bool>) {
        return v == 0 || v == 1;
    } else if constexpr (sizeof(U) == sizeof(enum_wire_t<E>)) {
        return true;
    } else {
        return v >= std::numeric_limits<U>::min() && v <= std::numeric_limits<U>::max();
    }
}

template <class Archive, class T>
KELVO_ALWAYS_INLINE void load_value(Archive& ar, T& t) {
    basic_iarchive& core = ar;
    if constexpr (is_archive_arithmetic_v<T> || is_archive_string_v<T>) {
        ar.load(t);
        core.note_item_read();
    } else if constexpr (std::is_enum_v<T>) {
        enum_wire_t<T> v{};
        ar.load(v);
        core.note_item_read();
        if (!fits_underlying<T>(v)) throw archive_exception(archive_exception::stream_error);
        t = static_cast<T>(v);
    } else if constexpr (std::is_pointer_v<T>) {
        using U = std::remove_cv_t<std::remove_pointer_t<T>>;
        static_assert(
            std::is_class_v<U> && !is_archive_string_v<U>,
            "kelvo: a raw pointer is serializable only to a class object (a "
            "std::unique_ptr or std::shared_ptr also to an arithmetic value or a string)");
        t = load_pointer<Archive, U>(ar, pointer_kind::raw, &t, &raw_site_ops<T>);
    } else if constexpr (std::is_array_v<T>) {
        // Each of these nests one level.
        try {
            const nesting<basic_iarchive> level(core);
            level.run([&] {
                if (load_count(ar) != std::extent_v<T>)
                    throw archive_exception(archive_exception::array_size_too_short);
                load_elements(ar, &t[0], std::extent_v<T>);
            });
        } catch (...) {
            trace_element_of(t, true);
            throw;
        }
    } else if constexpr (kelvo::serialization::has_value_serializer<T>::value) {
        try {
            const nesting<basic_iarchive> level(core);
            level.run([&] { kelvo::serialization::value_serializer<T>::load(ar, t); });
        } catch (...) {
            trace_element_of(t, true);
            throw;
        }
    } else if constexpr (std::is_class_v<T>) {
        try {
            const nesting<basic_iarchive> level(core);
            level.run([&] { load_members(ar, t, core.load_object_preamble(type_info_of<T>(), &t)); });
        } catch (...) {
            trace_class(type_info_of<T>());
            throw;
        }
    } else {
        static_assert(sizeof(T) == 0,
                      "kelvo: this type cannot be loaded (char16_t, char32_t and function types "
                      "have no archive form; long double needs "
                      "kelvo/serialization/long_double.hpp)");
    }
}

}  // namespace kelvo::serialization::detail

#endif
