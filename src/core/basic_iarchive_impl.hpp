#ifndef KELVO_SRC_CORE_BASIC_IARCHIVE_IMPL_HPP
#define KELVO_SRC_CORE_BASIC_IARCHIVE_IMPL_HPP

// The bookkeeping state of an input archive (basic_iarchive::impl()): the classes and objects
// loaded so far, the pointer loads and constructor hooks at work, the containers loading, and
// what a failure of the top-level load must undo.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/object_deleter.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

#include "class_registry.hpp"
#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

using kelvo::serialization::extended_type_info;

[[noreturn]] inline void fail(archive_exception::exception_code code) {
    throw archive_exception(code);
}

[[noreturn]] inline void refuse_version(const extended_type_info& type, unsigned int stored) {
    fail_with(archive_exception::unsupported_version, class_name_of(type),
              "stored version " + std::to_string(stored) + ", newest known " +
                  std::to_string(type.version()));
}

// What the archive has been told about one class.
struct class_entry : class_description {
    unsigned int version = 0;
    const basic_pointer_iserializer* serializer = nullptr;  // found at its first pointer load
};

// How an object loaded so far may be referred to.
enum class owner : unsigned char { value, raw, unique, shared, gone };

inline constexpr std::size_t no_parent = ~std::size_t(0);
inline constexpr std::size_t null_pointer_class = ~std::size_t(0);

struct object_entry {
    void* address;                   // the object (a complete one, unless loaded by value)
    const extended_type_info* type;  // its most-derived type, or its type loaded by value
    owner by;
    std::size_t parent;            // the object made by a pointer load it was loaded inside
    std::shared_ptr<void> holder;  // for objects owned by shared_ptrs
    bool constructing = false;     // its constructor's data are loading; it does not exist yet
};

// The constructor hook of a new object at work: objects it registers by value with `parent`
// since `objects` are its temporaries (the data the object is constructed from), except those
// inside the object once it is made, [made_lo, made_hi): the hook loaded them into it.
struct construct_frame {
    std::size_t objects;
    std::size_t sites;
    std::size_t parent;
    std::uintptr_t made_lo = 0;
    std::uintptr_t made_hi = 0;
    bool inside_made(const void* p) const noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= made_lo && a < made_hi;
    }
};

// A new object of a pointer load, from its creation until its members are loaded.
struct new_object {
    const basic_pointer_iserializer* serializer;
    unsigned int version;
    std::size_t class_index;
    std::size_t parent;             // the object a pointer load was loading before it
    std::size_t index = no_parent;  // its entry among the objects, if its class tracks them
    void* object = nullptr;         // the complete object, once made
    void* result = nullptr;         // the object converted to the pointer's static type
    bool owned = false;             // freed by the archive if loading it fails
    bool nested = false;            // its nesting level is counted
    pointer_kind kind = pointer_kind::raw;  // the pointer being loaded, and its variable
    void* site = nullptr;
    const site_ops* ops = nullptr;
    std::shared_ptr<void>* holder = nullptr;  // for a shared_ptr load: its control block
    upcaster upcast = nullptr;                // to the pointer's static type
    std::size_t given = 0;  // the pointer variables and containers recorded before it
    std::size_t records = 0;
};

// A raw pointer handed to the application as a reference to an object loaded inside a
// container that is still loading: if the object moves, the pointer must follow it.
struct reference_site {
    void* location;  // the pointer variable; null once it no longer exists
    site_shifter shift;
    std::size_t target;  // the object it refers to
    std::size_t parent;  // the object made by a pointer load the variable lies inside
};

inline constexpr std::size_t nowhere = ~std::size_t(0);

// Where a pointer variable or a container lies: among the elements of a container that loaded
// in this top-level load (`container`, a container_record), else inside an object a pointer
// load made (`object`), else inside the target of the top-level load.
struct place {
    std::size_t container = nowhere;
    std::size_t object = no_parent;
};

// A container that holds, or holds containers that hold, pointer variables this top-level
// load assigned.
struct container_record {
    const void* anchor;  // the container; null once it died
    element_lister list;
    place outer;
    std::size_t begun;  // the number of objects registered when it began loading
};

// A container loading now.
struct open_container {
    const void* anchor;
    element_lister list;
    std::size_t parent;     // the object a pointer load was loading when it began
    std::size_t enclosing;  // the open container it lies in directly, or nowhere
    std::size_t begun;
    std::size_t record;  // its container_record once a variable inside needed one, or nowhere
};

// A pointer variable this top-level load gave an object of its own (or of a load before, for
// a unique_ptr taking over): what a failure of the load sets to null again.
struct given_pointer {
    void* location;  // the variable; null once it died
    const site_ops* ops;
    pointer_kind kind;
    bool anchored;  // it lay inside its place when it was given its object
    bool dropped;   // the container element it lay in was destroyed
    place where;
    std::size_t target;  // the object's id, or no_parent for an untracked one
    void* created;  // the object this raw pointer's load made; what a unique_ptr was given
    const extended_type_info* created_type;
};

inline std::uintptr_t address_of(const void* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
}

// A conversion found once: complete objects of `from` reach the static type `to` at `offset`.
struct upcast_entry {
    const std::type_info* from;
    upcaster to;
    std::ptrdiff_t offset;
};

class basic_iarchive_impl {
public:
    class_registry<class_entry> classes;
    std::vector<object_entry> objects;
    // The objects from `abandoned_from` on were withdrawn by the abandon of an object nested
    // in the one being abandoned now, unless objects were registered since (the count is no
    // longer `abandoned_count`): a failure deep in nested pointers withdraws each object once,
    // not once per level.
    std::size_t abandoned_from = 0;
    std::size_t abandoned_count = 0;
    std::vector<upcast_entry> upcasts;
    std::vector<reference_site> sites;
    // In this top-level load, in the order given. In blocks: a record as long as the load's
    // pointers is never copied to grow.
    std::deque<given_pointer> given;
    std::vector<container_record> records;  // the containers the given pointers lie in
    std::vector<open_container> open;       // containers loading, innermost last
    std::uintptr_t target_lo = 0;           // the target of this top-level load
    std::uintptr_t target_hi = 0;
    std::vector<construct_frame> constructing;  // constructor hooks at work, innermost last
    std::vector<new_object> made;               // new objects of pointers loading, innermost last
    void* earlier = nullptr;                    // what the last pointer load found complete
    std::size_t current_parent = no_parent;     // the object a pointer load is loading
    unsigned int containers = 0;                // open container scopes
    std::size_t container_floor = 0;            // objects registered before the outermost one
    std::size_t operation_floor = 0;            // objects registered before this top-level load

    // Whether the object `i`, registered since `floor`, outlives the elements a container
    // loaded since `floor` when they are copied away or destroyed. Objects held by shared_ptrs
    // live on in the archive; objects made for raw pointers belong to the application and are
    // kept when the elements are copied (copying a raw pointer leaves its object alone);
    // everything else lives in the storage of what it was loaded inside.
    bool survives(std::size_t i, std::size_t floor, element_fate fate) const noexcept {
        for (;;) {
            const object_entry& o = objects[i];
            if (o.by == owner::gone) return false;
            if (o.by == owner::shared) return true;
            if (o.by == owner::raw) return fate == element_fate::copied;
            if (o.parent == no_parent || o.parent < floor) return false;
            i = o.parent;
        }
    }
    bool lives_outside(std::size_t parent, std::size_t floor, element_fate fate) const noexcept {
        return parent != no_parent && parent >= floor && survives(parent, floor, fate);
    }
    void settle(const load_mark& mark, std::uintptr_t lo, std::uintptr_t hi, std::uintptr_t delta,
                element_fate fate);

    // Whether a pointer of `kind` may refer to object `i`, loaded before; a smart pointer that
    // takes over an object a raw pointer of this top-level load created becomes its owner. A
    // raw pointer observes any object; a unique_ptr takes only such an object, and not one still
    // loading (it would own itself); a shared_ptr shares an object shared_ptrs own or takes such
    // an object, with a control block of its own; a weak_ptr only shares.
    bool may_take(std::size_t i, pointer_kind kind) {
        object_entry& o = objects[i];
        if (kind == pointer_kind::raw) return true;
        if (kind == pointer_kind::shared && waits_for_owner(o)) {
            arm(o, i);
            return true;
        }
        if (kind != pointer_kind::unique && o.holder != nullptr) return true;
        if (o.by != owner::raw || i < operation_floor) return false;
        if (kind == pointer_kind::weak) {
            // A weak_ptr saved before the shared_ptr that takes the object over: the control
            // block is made now, disarmed, and the raw pointer keeps the object until a
            // shared_ptr arms it. Without one, the weak_ptr expires with the archive.
            o.holder = share_unowned(o);
            return true;
        }
        new_object* loading = loading_object(i);
        if (kind == pointer_kind::unique) {
            if (loading != nullptr) return false;
            o.by = owner::unique;
            o.parent = current_parent;
            return true;
        }
        // Armed once the control block exists: if making it fails, the raw pointer still owns
        // the object.
        o.holder = share_unowned(o);
        arm(o, i);
        return true;
    }
    // A disarmed control block for object `o`, which a raw pointer made: made by the
    // serializer of its class, like the control block of an object a shared_ptr made.
    std::shared_ptr<void> share_unowned(const object_entry& o) const {
        const object_deleter disarmed{o.type, false};
        const std::int32_t id = classes.find(*o.type);
        const basic_pointer_iserializer* ser =
            id == no_class ? nullptr : classes[static_cast<std::size_t>(id)].serializer;
        return ser == nullptr ? std::shared_ptr<void>(o.address, disarmed)
                              : ser->share(o.address, disarmed);
    }
    // Whether object `o`, made by a raw pointer, has the disarmed control block of a weak_ptr
    // and no owner yet.
    static bool waits_for_owner(const object_entry& o) noexcept {
        return o.by == owner::raw && o.holder != nullptr;
    }
    // Gives object `i` to its control block, which frees it from now on.
    void arm(object_entry& o, std::size_t i) noexcept {
        std::get_deleter<object_deleter>(o.holder)->armed = true;
        o.by = owner::shared;
        if (new_object* loading = loading_object(i)) loading->owned = false;
    }
    new_object* loading_object(std::size_t i) noexcept {
        for (new_object& n : made)
            if (n.index == i) return &n;
        return nullptr;
    }

    // The addresses of object `i`, made by a pointer load (empty where unknown).
    address_range footprint(std::size_t i) const noexcept {
        const object_entry& o = objects[i];
        const std::int32_t id = o.address == nullptr ? no_class : classes.find(*o.type);
        const basic_pointer_iserializer* ser =
            id == no_class ? nullptr : classes[static_cast<std::size_t>(id)].serializer;
        const std::uintptr_t lo = address_of(o.address);
        return address_range{lo, ser == nullptr ? lo : lo + ser->object_size()};
    }
    // Where a variable loaded now lies: in the innermost container loading, unless a pointer
    // load made an object inside it since, in which case in that object.
    place current_place() {
        if (open.empty() || open.back().parent != current_parent) return place{nowhere, current_parent};
        return place{record_of(open.size() - 1), no_parent};
    }
    std::size_t record_of(std::size_t j);
    void give(pointer_kind kind, void* site, const site_ops* ops, std::size_t target,
              void* created, const extended_type_info* created_type) noexcept;
    void release_failed() noexcept;
    void release_unowned();

    // Whether object `i` is a temporary of a constructor hook still at work.
    bool in_construct_data(std::size_t i) const noexcept {
        const object_entry& o = objects[i];
        if (o.by != owner::value) return false;
        for (const construct_frame& f : constructing)
            if (i >= f.objects && o.parent == f.parent && !f.inside_made(o.address)) return true;
        return false;
    }
    // Ends the innermost constructor hook: its temporaries are gone, and so are the pointer
    // variables among them that the archive would move along.
    void end_construct_data() noexcept {
        const construct_frame f = constructing.back();
        constructing.pop_back();
        for (std::size_t i = f.objects; i < objects.size(); ++i) {
            object_entry& o = objects[i];
            if (o.by != owner::value || o.parent != f.parent || f.inside_made(o.address))
                continue;
            o.address = nullptr;
            o.by = owner::gone;
        }
        for (std::size_t j = f.sites; j < sites.size(); ++j)
            if (sites[j].parent == f.parent && !f.inside_made(sites[j].location))
                sites[j].location = nullptr;
    }

    // Gives `type` the next class id. A class described twice under two ids is not
    // something a writer produces.
    class_entry& add_class(const extended_type_info& type) {
        if (classes.find(type) != no_class) fail(archive_exception::pointer_conflict);
        return classes[static_cast<std::size_t>(classes.add(type, class_entry{{&type}}))];
    }

    // The object `o` converted to the request's static type, or null. An object loaded by
    // value may be a base part of a larger object; where its own bases lie then depends on
    // that object (virtual bases), so it is converted afresh each time.
    void* upcast(const object_entry& o, upcaster to) {
        return o.by == owner::value ? to(*o.type, o.address) : upcast(*o.type, o.address, to);
    }
    // `p` converted from `from` to the request's static type, or null if `from` is not it and
    // not derived from it. The conversion is worked out once per pair of types: for complete
    // objects of one type the offset of a base is fixed.
    void* upcast(const extended_type_info& from, void* p, upcaster to) {
        for (const upcast_entry& u : upcasts)
            if (u.to == to && *u.from == from.type()) return static_cast<char*>(p) + u.offset;
        void* q = to(from, p);
        if (q == nullptr) return nullptr;
        upcasts.push_back(
            upcast_entry{&from.type(), to, static_cast<char*>(q) - static_cast<char*>(p)});
        return q;
    }
};

}  // namespace kelvo::archive::detail

#endif
