// What an input archive reads of a class: the class id, tracking and version before an
// object by value, and the class id and exported name before a pointer's object.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

unsigned int basic_iarchive::load_object_preamble_in_full(const extended_type_info& type,
                                                          void* address) {
    basic_iarchive_impl& s = *pimpl_;
    const std::int32_t id = s.classes.find(type);
    const bool fresh = id == no_class;
    if (fresh) {
        class_id_type cid;
        vload(cid);
        // A class seen for the first time takes the next id; anything else refers to a class
        // that is not this one or to none at all.
        if (cid.value() != static_cast<std::int32_t>(s.classes.size()))
            fail(archive_exception::unregistered_class);
        s.add_class(type);
    }
    class_entry& e = s.classes[static_cast<std::size_t>(fresh ? s.classes.size() - 1
                                                              : static_cast<std::size_t>(id))];
    if (!e.described[by_value]) {
        tracking_type t;
        vload(t);
        e.described[by_value] = true;
        e.tracked[by_value] = t;
        if (fresh) {
            version_type v;
            vload(v);
            if (v.value() > type.version()) refuse_version(type, v.value());
            e.version = v.value();
        }
    }
    if (fresh || e.tracked[by_value]) note_item_read();
    if (e.tracked[by_value]) {
        object_id_type oid;
        vload(oid);
        if (oid.value() != s.objects.size()) fail(archive_exception::pointer_conflict);
        s.objects.push_back(object_entry{address, e.type, owner::value, s.current_parent, nullptr});
    } else {
        note_quiet_class(type.slot(), e.version);
    }
    return e.version;
}

void basic_iarchive::note_quiet_class(std::size_t slot, unsigned int version) {
    // A version at the top of the range is not cached: its mark would wrap to "unknown".
    if (version == ~0u) return;
    if (slot >= quiet_versions_.size()) quiet_versions_.resize(slot + 1, 0);
    quiet_versions_[slot] = version + 1;
}

namespace {

// Reads a class name into a buffer that the archive's reader fills with the name and its
// terminator. The buffer is preset to a byte other than zero, so a name with a zero byte
// inside ("circle\0zz", "circle\0"), which the writer never stores and which must not load as
// the name before the zero, shows as something after the first zero other than the preset
// bytes. A reader may also pad the rest of the buffer with zeros.
void load_class_name(basic_iarchive& ar, char (&name)[class_name_type::buffer_size]) {
    constexpr char unwritten = '\x7f';
    std::memset(name, unwritten, sizeof name);
    class_name_type n(name);
    ar.vload(n);
    const char* const end = name + sizeof name;
    const char* zero = std::find(static_cast<const char*>(name), end, '\0');
    if (zero == end) fail(archive_exception::class_name_too_long);
    const char* rest = zero + 1;
    const bool untouched = std::all_of(rest, end, [](char c) { return c == unwritten; });
    const bool padded = std::all_of(rest, end, [](char c) { return c == '\0'; });
    if (!untouched && !padded) fail(archive_exception::unregistered_class);
}

}  // namespace

// The class a pointer names at its class's first occurrence: the pointer's static type, or for a
// polymorphic pointer the class exported under the stored name. Kept apart from load_pointer,
// so that the name's buffer is not on the stack of every nesting level.
const extended_type_info& basic_iarchive::load_pointer_class(const pointer_request& r) {
    if (!r.type.polymorphic) return r.type.own.get_eti();
    char name[class_name_type::buffer_size];
    load_class_name(*this, name);
    if (name[0] == '\0') return r.type.own.get_eti();
    const extended_type_info* type = nullptr;
    try {
        type = extended_type_info::find(name);
    } catch (...) {
        trace_class_name(name);  // a key the registry refuses to resolve
        throw;
    }
    if (type == nullptr)
        fail_with(archive_exception::unregistered_class, name, "no loaded module exports this key");
    return *type;
}

std::size_t basic_iarchive::load_pointer_class_id(const pointer_request& r, bool& fresh) {
    basic_iarchive_impl& s = *pimpl_;
    class_id_type cid;
    vload(cid);
    note_item_read();
    if (cid.value() == -1) return null_pointer_class;
    if (cid.value() < 0 || static_cast<std::size_t>(cid.value()) > s.classes.size())
        fail(archive_exception::unregistered_class);
    fresh = static_cast<std::size_t>(cid.value()) == s.classes.size();
    if (fresh) s.add_class(load_pointer_class(r));
    return static_cast<std::size_t>(cid.value());
}

}  // namespace kelvo::archive::detail
