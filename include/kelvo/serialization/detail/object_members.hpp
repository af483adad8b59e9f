#ifndef KELVO_SERIALIZATION_DETAIL_OBJECT_MEMBERS_HPP
#define KELVO_SERIALIZATION_DETAIL_OBJECT_MEMBERS_HPP

#include <type_traits>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/serialization/access.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/type_info_of.hpp>
#include <kelvo/serialization/version.hpp>

namespace kelvo::serialization::detail {

// Whether objects of T can hold virtual base parts: a class with a virtual base is never
// standard-layout. While such an object is serialized the archive knows where it lies, so that
// each virtual base part in it is serialized once (virtual_base_claims).
template <class T>
inline constexpr bool may_hold_virtual_bases_v = !std::is_standard_layout_v<T>;

// While an object that may hold virtual base parts is serialized, the archive knows where it
// lies (open as the scope begins, closed as it ends however it ends).
class virtual_base_scope {
public:
    template <class T>
    virtual_base_scope(virtual_base_claims& claims, const T& t) : claims_(claims) {
        claims_.open(&t, sizeof(T), type_info_of<T>());
    }
    virtual_base_scope(const virtual_base_scope&) = delete;
    virtual_base_scope& operator=(const virtual_base_scope&) = delete;
    ~virtual_base_scope() { claims_.close(); }

private:
    virtual_base_claims& claims_;
};

// The members of the class object `t`, as its serialize (or save) function saves them.
template <class Archive, class T>
void save_members(Archive& ar, const T& t) {
    if constexpr (may_hold_virtual_bases_v<T>) {
        const virtual_base_scope scope(static_cast<basic_oarchive&>(ar).virtual_bases(), t);
        kelvo::serialization::access::save(ar, t, kelvo::serialization::version<T>::value);
    } else {
        kelvo::serialization::access::save(ar, t, kelvo::serialization::version<T>::value);
    }
}

// The members of the class object `t`, stored at `version`.
template <class Archive, class T>
void load_members(Archive& ar, T& t, unsigned int version) {
    if constexpr (may_hold_virtual_bases_v<T>) {
        const virtual_base_scope scope(static_cast<basic_iarchive&>(ar).virtual_bases(), t);
        kelvo::serialization::access::load(ar, t, version);
    } else {
        kelvo::serialization::access::load(ar, t, version);
    }
}

}  // namespace kelvo::serialization::detail

#endif
