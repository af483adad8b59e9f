#ifndef KELVO_ARCHIVE_DETAIL_ARCHIVE_POINTER_ISERIALIZER_HPP
#define KELVO_ARCHIVE_DETAIL_ARCHIVE_POINTER_ISERIALIZER_HPP

#include <kelvo/archive/detail/archive_serializer_map.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// Base of the pointer serializers of one input archive kind: registers itself in the kind's
// registry, where find() looks it up by type.
template <class Archive>
class archive_pointer_iserializer : public basic_pointer_iserializer {
public:
    // The serializer registered for `eti` in this archive kind, or null.
    static const basic_pointer_iserializer* find(
        const kelvo::serialization::extended_type_info& eti) {
        const basic_serializer* s = iserializer_map<Archive>().tfind(eti);
        return static_cast<const basic_pointer_iserializer*>(s);
    }

protected:
    explicit archive_pointer_iserializer(const kelvo::serialization::extended_type_info& eti)
        : basic_pointer_iserializer(eti) {
        iserializer_map<Archive>().insert(this);
    }
    // Unregisters, so that a module unloaded before exit leaves no dangling entry.
    ~archive_pointer_iserializer() override { iserializer_map<Archive>().erase(this); }
};

}  // namespace kelvo::archive::detail

#endif
