#ifndef KELVO_ARCHIVE_DETAIL_BASIC_POINTER_OSERIALIZER_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_POINTER_OSERIALIZER_HPP

#include <kelvo/archive/detail/basic_serializer.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

class basic_oarchive;

// Saves an object of one type reached through a pointer; one per type and archive kind.
class KELVO_SERIALIZATION_DECL basic_pointer_oserializer : public basic_serializer {
public:
    // Writes the members of the object at `x`, a complete object of the serializer's type; the
    // archive has written its class and object id already.
    virtual void save_object_ptr(basic_oarchive& ar, const void* x) const = 0;
    // Whether the objects carry the data of a constructor hook before their members, and
    // writes those data (nothing by default).
    virtual bool saves_construct_data() const noexcept;
    virtual void save_construct(basic_oarchive& ar, const void* x) const;

protected:
    explicit basic_pointer_oserializer(
        const kelvo::serialization::extended_type_info& eti) noexcept;
    virtual ~basic_pointer_oserializer();
};

}  // namespace kelvo::archive::detail

#endif
