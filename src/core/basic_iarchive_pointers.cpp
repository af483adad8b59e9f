// Loading a pointer: a null pointer, a reference to an object loaded before, or a new object.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

// A pointer load: the head reads the class and the object id and makes a new object, whose
// data is then loaded; the new object is finished, or abandoned if its data failed. What a
// level keeps until its object is complete lives in the archive (impl().made), where the
// failure handling of every level finds it.
void* basic_iarchive::load_pointer(const pointer_type& type, pointer_kind kind, void* site,
                                   const site_ops* ops, std::shared_ptr<void>* holder) {
    const new_object* n = load_pointer_head(type, kind, site, ops, holder);
    if (n == nullptr) return pimpl_->earlier;
    try {
        n->serializer->load_object_ptr(*this, n->object, n->version);
    } catch (...) {
        abandon_new_object();
        throw;
    }
    return finish_new_object();
}

const new_object* basic_iarchive::load_pointer_head(const pointer_type& type, pointer_kind kind,
                                                    void* site, const site_ops* ops,
                                                    std::shared_ptr<void>* holder) {
    const pointer_request r{type, kind, site, ops, holder};
    basic_iarchive_impl& s = *pimpl_;
    s.earlier = nullptr;
    bool fresh = false;
    const std::size_t class_index = load_pointer_class_id(r, fresh);
    if (class_index == null_pointer_class) return nullptr;
    try {
        if (find_earlier_object(r, class_index, fresh, s.earlier)) return nullptr;
        // Room for the new object's entry, so that start_new_object cannot fail to record it.
        if (s.made.size() == s.made.capacity())
            s.made.reserve(std::max<std::size_t>(16, 2 * s.made.size()));
    } catch (...) {
        trace_class(*s.classes[class_index].type);
        throw;
    }
    try {
        return &start_new_object(r, class_index);
    } catch (...) {
        abandon_new_object();
        throw;
    }
}

bool basic_iarchive::find_earlier_object(const pointer_request& r, std::size_t class_index,
                                         bool fresh, void*& earlier) {
    basic_iarchive_impl& s = *pimpl_;
    class_entry& e = s.classes[class_index];
    if (!e.described[by_pointer]) {
        tracking_type t;
        vload(t);
        e.described[by_pointer] = true;
        e.tracked[by_pointer] = t;
        if (fresh) {
            version_type v;
            vload(v);
            if (v.value() > e.type->version()) refuse_version(*e.type, v.value());
            e.version = v.value();
        }
    }
    if (e.serializer == nullptr) {
        if (*e.type == r.type.own.get_eti())
            e.serializer = &r.type.own;
        else if (r.type.find != nullptr)
            e.serializer = r.type.find(*e.type);
        if (e.serializer == nullptr)
            fail_with(archive_exception::unregistered_class, class_name_of(*e.type),
                      "not exported (KELVO_CLASS_EXPORT)");
    }
    if (!e.tracked[by_pointer]) return false;
    object_id_type oid;
    vload(oid);
    if (oid.value() > s.objects.size()) fail(archive_exception::pointer_conflict);
    if (oid.value() == s.objects.size()) return false;
    object_entry& o = s.objects[oid.value()];
    // An object whose constructor's data are loading does not exist yet, and a temporary of
    // those data dies when the object is made.
    if (o.constructing)
        fail_with(archive_exception::pointer_conflict, class_name_of(*o.type),
                  "refers to an object whose construction is still reading what it is made from");
    if (o.by == owner::gone || s.in_construct_data(oid.value()) || !s.may_take(oid.value(), r.kind))
        fail(archive_exception::pointer_conflict);
    void* up = s.upcast(o, r.type.upcast);
    if (up == nullptr) fail(archive_exception::pointer_conflict);
    if (r.site != nullptr && r.ops != nullptr && r.ops->shift != nullptr && s.containers != 0 &&
        oid.value() >= s.container_floor && o.by != owner::shared)
        s.sites.push_back(reference_site{r.site, r.ops->shift, oid.value(), s.current_parent});
    if (oid.value() >= s.operation_floor)
        s.give(r.kind, r.site, r.ops, oid.value(), r.kind == pointer_kind::unique ? up : nullptr,
               nullptr);
    earlier = up;
    if (r.holder != nullptr) *r.holder = o.holder;
    return true;
}

}  // namespace kelvo::archive::detail
