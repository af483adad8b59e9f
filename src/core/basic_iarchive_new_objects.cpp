// The new object of a pointer load: made (by its default constructor or a constructor hook),
// registered, handed to its pointer, or abandoned when its load fails.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <cstddef>
#include <memory>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

namespace {

// The entry of an object about to be made, refused as a target until it exists; returns its
// id.
std::size_t register_unmade(basic_iarchive_impl& s, const extended_type_info& type,
                            pointer_kind kind) {
    const owner by = kind == pointer_kind::raw      ? owner::raw
                     : kind == pointer_kind::unique ? owner::unique
                                                    : owner::shared;
    s.objects.push_back(object_entry{nullptr, &type, by, s.current_parent, nullptr, true});
    return s.objects.size() - 1;
}


}  // namespace

const new_object& basic_iarchive::start_new_object(const pointer_request& r,
                                                   std::size_t class_index) {
    basic_iarchive_impl& s = *pimpl_;
    // Copied out: the loads below may add classes, which moves the entries.
    const class_entry& e = s.classes[class_index];
    const bool tracked = e.tracked[by_pointer];
    const basic_pointer_iserializer& serializer = *e.serializer;
    const unsigned int version = e.version;
    const extended_type_info& type = serializer.get_eti();
    // Recorded first (load_pointer_head made room for it), so that abandon_new_object always
    // finds it on top.
    new_object made{&serializer, version, class_index, s.current_parent};
    made.kind = r.kind;
    made.site = r.site;
    made.ops = r.ops;
    made.given = s.given.size();
    made.records = s.records.size();
    s.made.push_back(made);
    enter_nested();
    s.made.back().nested = true;
    if (tracked) {
        // Registered before it exists, so that the objects its constructor's data hold get
        // the ids the writer gave them; refused as a target until it exists.
        const std::size_t index = register_unmade(s, type, r.kind);
        s.made.back().index = index;
        s.current_parent = index;
    }
    s.made.back().holder = r.holder;
    s.made.back().upcast = r.type.upcast;
    void* p = construct(serializer, version);
    // A constructor hook hands its object over as soon as it has made it.
    if (s.made.back().object == nullptr) take_new_object(p);
    // The entry again: the constructor's data may have loaded pointers, which moves the
    // entries.
    return s.made.back();
}

bool basic_iarchive::adopt_constructed(void* object) {
    // Only the innermost new object can be making itself; it is taken once.
    const auto& made = pimpl_->made;
    if (made.empty() || made.back().object != nullptr || pimpl_->constructing.empty())
        return false;
    // The hook that made it is the innermost at work: what it loads into the object from now
    // on is no temporary of it.
    construct_frame& f = pimpl_->constructing.back();
    f.made_lo = address_of(object);
    f.made_hi = f.made_lo + made.back().serializer->object_size();
    take_new_object(object);
    return true;
}

void basic_iarchive::take_new_object(void* p) {
    basic_iarchive_impl& s = *pimpl_;
    new_object& n = s.made.back();
    const basic_pointer_iserializer& serializer = *n.serializer;
    const extended_type_info& type = serializer.get_eti();
    n.object = p;
    n.owned = true;
    n.result = s.upcast(type, p, n.upcast);
    if (n.result == nullptr) fail(archive_exception::unregistered_void_cast);
    std::shared_ptr<void>* holder = n.holder;
    if (holder != nullptr) {
        // The holder owns the object from here on, even if making it fails (it then frees
        // the object itself).
        n.owned = false;
        *holder = serializer.share(p, object_deleter{&type, true});
    }
    if (n.index != no_parent) {
        object_entry& o = s.objects[n.index];
        o.address = p;
        if (holder != nullptr) o.holder = *holder;
        o.constructing = false;
    }
}

void* basic_iarchive::finish_new_object() noexcept {
    basic_iarchive_impl& s = *pimpl_;
    const new_object n = s.made.back();
    const pointer_kind kind = n.kind;
    s.current_parent = n.parent;
    s.made.pop_back();
    leave_nested();
    // A failure frees the objects of raw pointers and sets the shared_ptrs to null. A
    // unique_ptr keeps its object, and matters to a failure only when something it must find
    // lies in the object; an untracked object has nothing that refers to it besides its one
    // smart pointer.
    const bool holds_given = s.given.size() != n.given || s.records.size() != n.records;
    if (kind == pointer_kind::raw)
        s.give(kind, n.site, n.ops, n.index, n.object, &n.serializer->get_eti());
    else if (n.index != no_parent && (kind != pointer_kind::unique || holds_given))
        s.give(kind, n.site, n.ops, n.index, kind == pointer_kind::unique ? n.result : nullptr,
               nullptr);
    return n.result;
}

// Frees the object unless a holder owns it, and withdraws its registration and that of what
// was loaded inside it (objects that shared_ptr holders keep alive excepted), so that nothing
// refers to them afterwards.
void basic_iarchive::abandon_new_object() noexcept {
    basic_iarchive_impl& s = *pimpl_;
    const new_object n = s.made.back();
    s.made.pop_back();
    s.current_parent = n.parent;
    if (n.index != no_parent) {
        const std::size_t first = n.index + 1;
        std::size_t last = s.objects.size();
        if (s.abandoned_count == last && s.abandoned_from >= first) last = s.abandoned_from;
        s.abandoned_from = first;
        s.abandoned_count = s.objects.size();
        for (std::size_t i = first; i < last; ++i) {
            object_entry& o = s.objects[i];
            // Objects a holder keeps live on (an abandoned one is no target any more).
            if (o.by == owner::shared || o.holder != nullptr) continue;
            // An object a raw pointer made lives on until the top-level load ends: a failure
            // frees it then.
            if (o.by != owner::raw) o.address = nullptr;
            o.by = owner::gone;
        }
        object_entry& o = s.objects[n.index];
        o.by = owner::gone;
        // A holder keeps the object until the top-level load ends: objects that refer to it
        // may hold it too, and a failure of the load must still find and release them.
        if (o.holder == nullptr) o.address = nullptr;
    }
    if (n.owned) n.serializer->get_eti().destroy(n.object);
    if (n.nested) leave_nested();
    // Not through the entry: loading the object may have added classes since.
    trace_class(*s.classes[n.class_index].type);
}

void* basic_iarchive::construct(const basic_pointer_iserializer& serializer, unsigned int version) {
    if (!serializer.constructs_from_data()) {
        try {
            return serializer.load_construct(*this, version);
        } catch (...) {
            trace_problem("cannot be created: no default constructor, or abstract");
            throw;
        }
    }
    basic_iarchive_impl& s = *pimpl_;
    s.constructing.push_back(construct_frame{s.objects.size(), s.sites.size(), s.current_parent});
    struct frame_scope {
        basic_iarchive_impl& s;
        ~frame_scope() { s.end_construct_data(); }
    } frame{s};
    return serializer.load_construct(*this, version);
}

}  // namespace kelvo::archive::detail
