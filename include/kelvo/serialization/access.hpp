#ifndef KELVO_SERIALIZATION_ACCESS_HPP
#define KELVO_SERIALIZATION_ACCESS_HPP

#include <type_traits>
#include <utility>

namespace kelvo::serialization {

namespace adl {

// Free functions found by argument-dependent lookup in the namespace of the user's type. This
// namespace declares no function of these names, so that nothing hides them.
template <class Archive, class T>
auto free_serialize(Archive& ar, T& t, unsigned int v, int)
    -> decltype(serialize(ar, t, v), std::true_type{}) {
    serialize(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_serialize(Archive&, T&, unsigned int, long) {
    return {};
}
template <class Archive, class T>
auto free_save(Archive& ar, const T& t, unsigned int v, int)
    -> decltype(save(ar, t, v), std::true_type{}) {
    save(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_save(Archive&, const T&, unsigned int, long) {
    return {};
}
template <class Archive, class T>
auto free_load(Archive& ar, T& t, unsigned int v, int)
    -> decltype(load(ar, t, v), std::true_type{}) {
    load(ar, t, v);
    return {};
}
template <class Archive, class T>
std::false_type free_load(Archive&, T&, unsigned int, long) {
    return {};
}

}  // namespace adl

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
    static void save(Archive& ar, const T& t, unsigned int version) {
        T& u = const_cast<T&>(t);  // serialize serves both directions; saving does not change t
        if constexpr (has_member_serialize<Archive, T>(0)) {
            u.serialize(ar, version);
        } else if constexpr (has_member_save<Archive, T>(0)) {
            t.save(ar, version);
        } else if constexpr (decltype(adl::free_serialize(ar, u, version, 0))::value) {
            adl::free_serialize(ar, u, version, 0);
        } else if constexpr (decltype(adl::free_save(ar, t, version, 0))::value) {
            adl::free_save(ar, t, version, 0);
        } else {
            static_assert(sizeof(T) == 0,
                          "kelvo: this type is not serializable: give it a member "
                          "serialize(Archive&, const unsigned int), save/load members, or a "
                          "free serialize(Archive&, T&, const unsigned int) in its namespace "
                          "(and include the kelvo/serialization header of a library type)");
        }
    }

    template <class Archive, class T>
    static void load(Archive& ar, T& t, unsigned int version) {
        if constexpr (has_member_serialize<Archive, T>(0)) {
            t.serialize(ar, version);
        } else if constexpr (has_member_load<Archive, T>(0)) {
            t.load(ar, version);
        } else if constexpr (decltype(adl::free_serialize(ar, t, version, 0))::value) {
            adl::free_serialize(ar, t, version, 0);
        } else if constexpr (decltype(adl::free_load(ar, t, version, 0))::value) {
            adl::free_load(ar, t, version, 0);
        } else {
            static_assert(sizeof(T) == 0,
                          "kelvo: this type is not serializable: give it a member "
                          "serialize(Archive&, const unsigned int), save/load members, or a "
                          "free serialize(Archive&, T&, const unsigned int) in its namespace "
                          "(and include the kelvo/serialization header of a library type)");
        }
    }

    // A new default-constructed T on the heap (value-initialized, so plain members are zero).
    template <class T>
    static T* construct() {
        return new T();
    }
    template <class T>
    static void destroy(T* p) noexcept {
        delete p;
    }
    template <class T>
    static constexpr bool constructible(int) {
        return constructible_impl<T>(0);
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
