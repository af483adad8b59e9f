#ifndef KELVO_ARCHIVE_DETAIL_OBJECT_DELETER_HPP
#define KELVO_ARCHIVE_DETAIL_OBJECT_DELETER_HPP

#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

// The deleter of the control block that the shared_ptrs loaded for one object share. It frees
// the complete object through its type's description once armed; a control block made for
// weak_ptrs to an object a raw pointer created starts disarmed (the raw pointer still owns
// the object) and is armed when a shared_ptr takes the object over.
struct object_deleter {
    const kelvo::serialization::extended_type_info* type;
    bool armed;
    void operator()(void* p) const noexcept {
        if (armed) type->destroy(p);
    }
};

}  // namespace kelvo::archive::detail

#endif
