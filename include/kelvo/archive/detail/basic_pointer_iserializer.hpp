#ifndef KELVO_ARCHIVE_DETAIL_BASIC_POINTER_ISERIALIZER_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_POINTER_ISERIALIZER_HPP

#include <kelvo/archive/detail/basic_serializer.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

class basic_iarchive;

// Loads an object of one type reached through a pointer; one per type and archive kind.
class KELVO_SERIALIZATION_DECL basic_pointer_iserializer : public basic_serializer {
public:
    // Creates an object of the serializer's type on the heap, loads it from `ar` (whose stored
    // class version is `file_version`) and returns it; the caller owns it.
    virtual void* load_object_ptr(basic_iarchive& ar, unsigned int file_version) const = 0;

protected:
    explicit basic_pointer_iserializer(
        const kelvo::serialization::extended_type_info& eti) noexcept;
    virtual ~basic_pointer_iserializer();
};

}  // namespace kelvo::archive::detail

#endif
