#ifndef KELVO_SERIALIZATION_DETAIL_TYPE_INFO_OF_HPP
#define KELVO_SERIALIZATION_DETAIL_TYPE_INFO_OF_HPP

#include <type_traits>
#include <typeinfo>

#include <kelvo/serialization/access.hpp>
#include <kelvo/serialization/extended_type_info.hpp>
#include <kelvo/serialization/tracking.hpp>
#include <kelvo/serialization/version.hpp>

namespace kelvo::serialization::detail {

// The description of T with typed hooks: creates, destroys and converts objects of T.
template <class T>
class typed_type_info final : public kelvo::serialization::extended_type_info {
public:
    explicit typed_type_info(const char* key) noexcept
        : extended_type_info(typeid(T), key, kelvo::serialization::version<T>::value,
                             kelvo::serialization::tracking<T>::value, std::is_abstract_v<T>) {}

    void* construct() const override {
        if constexpr (kelvo::serialization::access::constructible<T>(0))
            return kelvo::serialization::access::construct<T>();
        else
            return extended_type_info::construct();  // throws unregistered_class
    }
    void destroy(void* p) const noexcept override {
        // Only objects construct() made come here, so never one of an abstract type.
        if constexpr (!std::is_abstract_v<T>)
            kelvo::serialization::access::destroy(static_cast<T*>(p));
    }
    void throw_pointer(void* p) const override { throw static_cast<T*>(p); }
};

// The description of T this module uses; it carries no exported name (the registration of an
// exported class makes a second one that does).
template <class T>
const kelvo::serialization::extended_type_info& type_info_of() {
    static_assert(!std::is_const_v<T> && !std::is_volatile_v<T>);
    static const typed_type_info<T> info(nullptr);
    return info;
}

}  // namespace kelvo::serialization::detail

#endif
