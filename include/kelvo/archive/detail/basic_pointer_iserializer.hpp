#ifndef KELVO_ARCHIVE_DETAIL_BASIC_POINTER_ISERIALIZER_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_POINTER_ISERIALIZER_HPP

#include <cstddef>
#include <memory>

#include <kelvo/archive/detail/basic_serializer.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/object_deleter.hpp>

namespace kelvo::archive::detail {

class basic_iarchive;

// Loads an object of one type reached through a pointer; one per type and archive kind.
class KELVO_SERIALIZATION_DECL basic_pointer_iserializer : public basic_serializer {
public:
    // Loads the members of `x`, an object of the serializer's type that the archive created
    // (through the type's description) and registered already, so that references back to it
    // from inside resolve. `file_version` is the class version stored in the archive.
    virtual void load_object_ptr(basic_iarchive& ar, void* x, unsigned int file_version) const = 0;
    // Whether the objects are made from data stored before their members (a class with a
    // constructor hook) instead of with their default constructor.
    virtual bool constructs_from_data() const noexcept;
    // Makes a new object of the serializer's type and returns its address: reads the
    // constructor's data and constructs the object from them, or default-constructs it.
    virtual void* load_construct(basic_iarchive& ar, unsigned int file_version) const;
    // The size of a complete object of the serializer's type (0 where unknown).
    virtual std::size_t object_size() const noexcept;
    // The control block of the shared_ptrs loaded for `object`, a complete object of the
    // serializer's type. Made from a pointer of that type, so that a class deriving from
    // std::enable_shared_from_this shares it with the loaded shared_ptrs. If making it
    // throws, `deleter` has been applied to the object.
    virtual std::shared_ptr<void> share(void* object, object_deleter deleter) const;

protected:
    explicit basic_pointer_iserializer(
        const kelvo::serialization::extended_type_info& eti) noexcept;
    virtual ~basic_pointer_iserializer();
};

}  // namespace kelvo::archive::detail

#endif
