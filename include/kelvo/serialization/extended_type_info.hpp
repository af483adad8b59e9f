#ifndef KELVO_SERIALIZATION_EXTENDED_TYPE_INFO_HPP
#define KELVO_SERIALIZATION_EXTENDED_TYPE_INFO_HPP

#include <typeindex>
#include <typeinfo>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::serialization {

// The identity of a serializable type, and the name it is exported under (if any), which is
// what an archive stores to name the dynamic type behind a polymorphic pointer.
//
// Identity is the type's std::type_info compared by value, so two descriptions of the same type
// made in different shared modules compare equal.
class KELVO_SERIALIZATION_DECL extended_type_info {
public:
    extended_type_info(const std::type_info& type, const char* key) noexcept
        : type_(&type), key_(key) {}
    extended_type_info(const extended_type_info&) = delete;
    extended_type_info& operator=(const extended_type_info&) = delete;
    virtual ~extended_type_info();

    const std::type_info& type() const noexcept { return *type_; }
    // The exported name, or null for a type that has none.
    const char* get_key() const noexcept { return key_; }

    bool operator<(const extended_type_info& rhs) const noexcept {
        return std::type_index(*type_) < std::type_index(*rhs.type_);
    }
    bool operator==(const extended_type_info& rhs) const noexcept {
        return std::type_index(*type_) == std::type_index(*rhs.type_);
    }
    bool operator!=(const extended_type_info& rhs) const noexcept { return !(*this == rhs); }

private:
    const std::type_info* type_;
    const char* key_;
};

}  // namespace kelvo::serialization

#endif
