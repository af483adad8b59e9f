#ifndef KELVO_SERIALIZATION_ACCESS_HPP
#define KELVO_SERIALIZATION_ACCESS_HPP

#include <string_view>
#include <type_traits>
#include <utility>

#include <kelvo/serialization/detail/inlining.hpp>

namespace kelvo::serialization {

namespace adl {

// Free functions found by argument-dependent lookup in the namespace of the user's type. This
// namespace declares no function of these names, so that nothing hides them.
template <class Archive, class T>
KELVO_ALWAYS_INLINE auto free_serialize(Archive& ar, T& t, unsigned int v, int)
    -> decltype(serialize(ar, t, v), std::true_type{}) {
    serialize(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_serialize(Archive&, T&, unsigned int, long) {
    return {};
}
template <class Archive, class T>
KELVO_ALWAYS_INLINE auto free_save(Archive& ar, const T& t, unsigned int v, int)
    -> decltype(save(ar, t, v), std::true_type{}) {
    save(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_save(Archive&, const T&, unsigned int, long) {
    return {};
}
template <class Archive, class T>
KELVO_ALWAYS_INLINE auto free_load(Archive& ar, T& t, unsigned int v, int)
    -> decltype(load(ar, t, v), std::true_type{}) {
    load(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_load(Archive&, T&, unsigned int, long) {
    return {};
}

template <class Archive, class T>
constexpr auto has_free_serialize(int)
    -> decltype(serialize(std::declval<Archive&>(), std::declval<T&>(), 0u), true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_free_serialize(long) {
    return false;
}
template <class Archive, class T>
constexpr auto has_free_save(int)
    -> decltype(save(std::declval<Archive&>(), std::declval<const T&>(), 0u), true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_free_save(long) {
    return false;
}
template <class Archive, class T>
constexpr auto has_free_load(int)
    -> decltype(load(std::declval<Archive&>(), std::declval<T&>(), 0u), true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_free_load(long) {
    return false;
}

}  // namespace adl

namespace names {

// Whether a class declares a member of a name, whatever its access: a class derived from both
// it and a class that has such a member finds the name ambiguous.
struct serialize_member {
    void serialize();
};
struct save_member {
    void save();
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

// Whether T has a serialize or save member the library cannot reach (a final class cannot be
// probed and is never reported).
template <class T>
constexpr bool has_hidden_member() {
    if constexpr (std::is_class_v<T> && !std::is_final_v<T>)
        return declares<T, serialize_member>::value || declares<T, save_member>::value;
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
template <class T>
void not_serializable() {
    if constexpr (names::has_hidden_member<T>()) {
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
                      "serialize(Archive&, const unsigned int), save/load members, or a free "
                      "serialize(Archive&, T&, const unsigned int) in the namespace of its "
                      "class");
    }
}

// The door through which the library reaches a class's private serialize, save, load and
// default constructor: a class with private ones declares `friend class
// kelvo::serialization::access;`.
//
// A class is serialized by the first of these that it has:
//   a member   template <class Archive> void serialize(Archive&, const unsigned int version);
//   members    save(Archive&, const unsigned int) const  and  load(Archive&, const unsigned int);
//   a free     serialize(Archive&, T&, const unsigned int) found by argument-dependent lookup;
//   free       save(Archive&, const T&, const unsigned int) and load(Archive&, T&, ...).
class access {
public:
    template <class Archive, class T>
    KELVO_ALWAYS_INLINE static void save(Archive& ar, const T& t, unsigned int version) {
        T& u = const_cast<T&>(t);  // serialize serves both directions; saving does not change t
        if constexpr (has_member_serialize<Archive, T>(0)) {
            u.serialize(ar, version);
        } else if constexpr (has_member_save<Archive, T>(0)) {
            t.save(ar, version);
        } else if constexpr (decltype(adl::free_serialize(ar, u, version, 0))::value) {
            adl::free_serialize(ar, u, version, 0);
        } else if constexpr (decltype(adl::free_save(ar, t, version, 0))::value) {
            adl::free_save(ar, t, version, 0);
        } else if constexpr (std::is_abstract_v<T> && !names::has_hidden_member<T>()) {
            // An abstract class without a form has no members of its own: stored as empty.
        } else {
            not_serializable<T>();
        }
    }

    template <class Archive, class T>
    KELVO_ALWAYS_INLINE static void load(Archive& ar, T& t, unsigned int version) {
        if constexpr (has_member_serialize<Archive, T>(0)) {
            t.serialize(ar, version);
        } else if constexpr (has_member_load<Archive, T>(0)) {
            t.load(ar, version);
        } else if constexpr (decltype(adl::free_serialize(ar, t, version, 0))::value) {
            adl::free_serialize(ar, t, version, 0);
        } else if constexpr (decltype(adl::free_load(ar, t, version, 0))::value) {
            adl::free_load(ar, t, version, 0);
        } else if constexpr (std::is_abstract_v<T> && !names::has_hidden_member<T>()) {
            // An abstract class without a form: nothing of its own was stored.
        } else {
            not_serializable<T>();
        }
    }

    // A new T on the heap made from `args`; without arguments value-initialized, so plain
    // members are zero.
    template <class T, class... Args>
    static T* construct(Args&&... args) {
        return new T(std::forward<Args>(args)...);
    }
    template <class T>
    static void destroy(T* p) noexcept {
        delete p;
    }
    template <class T>
    static constexpr bool constructible(int) {
        return constructible_impl<T>(0);
    }
    // Whether T has members to serialize in any of the four forms.
    template <class Archive, class T>
    static constexpr bool has_body() {
        return has_member_serialize<Archive, T>(0) || has_member_save<Archive, T>(0) ||
               has_member_load<Archive, T>(0) || adl::has_free_serialize<Archive, T>(0) ||
               adl::has_free_save<Archive, T>(0) || adl::has_free_load<Archive, T>(0);
    }

private:
    template <class Archive, class T>
    static constexpr auto has_member_serialize(int)
        -> decltype(std::declval<T&>().serialize(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_serialize(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_save(int)
        -> decltype(std::declval<const T&>().save(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_save(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_load(int)
        -> decltype(std::declval<T&>().load(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_load(long) {
        return false;
    }
    template <class T>
    static constexpr auto constructible_impl(int) -> decltype(new T(), true) {
        return !std::is_abstract_v<T>;
    }
    template <class T>
    static constexpr bool constructible_impl(long) {
        return false;
    }
};

// For a class with save and load functions that are free: its free serialize calls this.
template <class Archive, class T>
void split_free(Archive& ar, T& t, unsigned int version) {
    if constexpr (Archive::is_saving)
        adl::free_save(ar, static_cast<const T&>(t), version, 0);
    else
        adl::free_load(ar, t, version, 0);
}

}  // namespace kelvo::serialization

#endif
