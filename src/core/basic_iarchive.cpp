#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <ios>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>

#include "failure_trace_impl.hpp"
#include "run_state.hpp"

namespace kelvo::archive::detail {

namespace {

using kelvo::serialization::extended_type_info;

constexpr std::int32_t no_class = -1;
enum context : int { by_value = 0, by_pointer = 1 };

[[noreturn]] void fail(archive_exception::exception_code code) {
    throw archive_exception(code);
}

[[noreturn]] void refuse_version(const extended_type_info& type, unsigned int stored) {
    fail_with(archive_exception::unsupported_version, class_name_of(type),
              "stored version " + std::to_string(stored) + ", newest known " +
                  std::to_string(type.version()));
}

// What the archive has told about one class.
struct class_entry {
    const extended_type_info* type;
    unsigned int version = 0;
    bool described[2] = {false, false};
    bool tracked[2] = {false, false};
    const basic_pointer_iserializer* serializer = nullptr;  // found at its first pointer load
};

// How an object loaded so far may be referred to.
enum class owner : unsigned char { value, raw, unique, shared, gone };

constexpr std::size_t no_parent = ~std::size_t(0);
constexpr std::size_t null_pointer_class = ~std::size_t(0);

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

}  // namespace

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

namespace {

// A raw pointer handed to the application as a reference to an object loaded inside a
// container that is still loading: if the object moves, the pointer must follow it.
struct reference_site {
    void* location;  // the pointer variable; null once it no longer exists
    site_shifter shift;
    std::size_t target;  // the object it refers to
    std::size_t parent;  // the object made by a pointer load the variable lies inside
};

enum class fate_of : unsigned char { stays, moves, dies };

constexpr std::size_t nowhere = ~std::size_t(0);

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

std::uintptr_t address_of(const void* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
}

// A conversion found once: complete objects of `from` reach the static type `to` at `offset`.
struct upcast_entry {
    const std::type_info* from;
    upcaster to;
    std::ptrdiff_t offset;
};

}  // namespace

class basic_iarchive_impl {
public:
    std::vector<class_entry> classes;
    std::vector<std::int32_t> class_of_slot;
    std::vector<object_entry> objects;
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
    run_state run;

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
        const std::int32_t id = find_class(*o.type);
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
        const std::int32_t id = o.address == nullptr ? no_class : find_class(*o.type);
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
    bool lies_in(std::uintptr_t a, const place& p) const noexcept;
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

    std::int32_t find_class(const extended_type_info& type) const {
        const std::size_t slot = type.slot();
        return slot < class_of_slot.size() ? class_of_slot[slot] : no_class;
    }
    class_entry& add_class(const extended_type_info& type) {
        // A class described twice under two ids is not something a writer produces.
        if (find_class(type) != no_class) fail(archive_exception::pointer_conflict);
        const std::size_t slot = type.slot();
        if (slot >= class_of_slot.size()) class_of_slot.resize(slot + 1, no_class);
        class_of_slot[slot] = static_cast<std::int32_t>(classes.size());
        classes.push_back(class_entry{&type});
        return classes.back();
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

basic_iarchive::basic_iarchive(unsigned int flags)
    : flags_(flags),
      library_version_(ARCHIVE_VERSION()),
      pimpl_(std::make_unique<basic_iarchive_impl>()) {}

// Objects that shared_ptr holders keep alive are released here, newest first, after the
// application took what it loaded.
basic_iarchive::~basic_iarchive() {
    auto& objects = pimpl_->objects;
    while (!objects.empty())
        objects.pop_back();
}

void basic_iarchive::note_stream(std::basic_ios<wchar_t>& stream, bool lines) noexcept {
    pimpl_->run.note_stream(stream, lines);
}

void basic_iarchive::rethrow_failure() const {
    pimpl_->run.rethrow_failure();
}

void basic_iarchive::begin_operation(const void* target, std::size_t size) {
    check_usable();
    in_operation_ = true;
    basic_iarchive_impl& s = *pimpl_;
    s.operation_floor = s.objects.size();
    s.target_lo = address_of(target);
    s.target_hi = s.target_lo + size;
    nesting_.begin_operation();
}

void basic_iarchive::end_operation() noexcept {
    in_operation_ = false;
    // What this operation loaded is the application's now. A large record of containers is let
    // go of, so that it does not stay with the archive; a small one is kept for the next one.
    basic_iarchive_impl& s = *pimpl_;
    constexpr std::size_t kept_capacity = 4096;
    if (s.records.capacity() > kept_capacity) std::vector<container_record>().swap(s.records);
    s.given.clear();
    s.records.clear();
}

void basic_iarchive::fail_operation() noexcept {
    pimpl_->release_failed();
    in_operation_ = false;
    failed_ = true;
    pimpl_->run.keep_failure(true);
}

std::exception_ptr basic_iarchive::begin_close() {
    if (closed_) throw archive_exception(archive_exception::archive_closed);
    closed_ = true;
    in_operation_ = false;
    failed_ = true;
    return pimpl_->run.close();
}

std::size_t basic_iarchive::object_count() const noexcept {
    return pimpl_->objects.size();
}

load_mark basic_iarchive::enter_container(const void* anchor, element_lister list) {
    basic_iarchive_impl& s = *pimpl_;
    const std::size_t enclosing =
        !s.open.empty() && s.open.back().parent == s.current_parent ? s.open.size() - 1 : nowhere;
    s.open.push_back(
        open_container{anchor, list, s.current_parent, enclosing, s.objects.size(), nowhere});
    if (s.containers++ == 0) s.container_floor = s.objects.size();
    return load_mark{s.objects.size(), s.sites.size(), s.given.size(), s.records.size()};
}

load_mark basic_iarchive::current_mark() const noexcept {
    const basic_iarchive_impl& s = *pimpl_;
    return load_mark{s.objects.size(), s.sites.size(), s.given.size(), s.records.size()};
}

void basic_iarchive::leave_container() noexcept {
    basic_iarchive_impl& s = *pimpl_;
    s.open.pop_back();
    // Once the outermost container is complete, nothing it loaded moves any more.
    if (--s.containers == 0) s.sites.clear();
}

// Works out first, without changing anything, what moves and what dies, and refuses a loaded
// raw pointer that would be left dangling; then moves the registrations and the pointers.
void basic_iarchive_impl::settle(const load_mark& mark, std::uintptr_t lo, std::uintptr_t hi,
                                 std::uintptr_t delta, element_fate fate) {
    const auto inside = [lo, hi](const void* p) {
        const std::uintptr_t a = address_of(p);
        return a >= lo && a < hi;
    };
    std::vector<fate_of> object_fate(objects.size() - mark.objects, fate_of::stays);
    for (std::size_t i = mark.objects; i != objects.size(); ++i) {
        const object_entry& o = objects[i];
        fate_of& f = object_fate[i - mark.objects];
        if (o.by == owner::value && inside(o.address))
            f = fate == element_fate::destroyed ? fate_of::dies : fate_of::moves;
        else if (fate != element_fate::moved && !survives(i, mark.objects, fate))
            f = fate_of::dies;
    }
    const auto target_fate = [&](const reference_site& r) {
        return r.target < mark.objects ? fate_of::stays : object_fate[r.target - mark.objects];
    };
    const auto site_fate = [&](const reference_site& r) {
        if (inside(r.location))
            return fate == element_fate::destroyed ? fate_of::dies : fate_of::moves;
        if (fate == element_fate::moved || lives_outside(r.parent, mark.objects, fate))
            return fate_of::stays;
        return fate_of::dies;
    };
    for (std::size_t j = mark.sites; j != sites.size(); ++j) {
        const reference_site& r = sites[j];
        if (r.location == nullptr) continue;
        const fate_of site = site_fate(r);
        const fate_of target = target_fate(r);
        // A pointer that lives on next to an object that dies, or one copied along with the
        // elements (to where the archive cannot follow it) while its object moves or dies.
        if ((site != fate_of::dies && target == fate_of::dies) ||
            (site == fate_of::dies && fate == element_fate::copied && target != fate_of::stays))
            fail(archive_exception::pointer_conflict);
    }
    for (std::size_t j = mark.sites; j != sites.size(); ++j) {
        reference_site& r = sites[j];
        if (r.location == nullptr) continue;
        const fate_of site = site_fate(r);
        const fate_of target = target_fate(r);
        if (site == fate_of::dies) {
            r.location = nullptr;
            continue;
        }
        if (site == fate_of::moves)
            r.location = reinterpret_cast<void*>(address_of(r.location) + delta);
        if (target == fate_of::moves) r.shift(r.location, delta);
    }
    // The pointer variables and containers inside the elements go with them.
    for (std::size_t j = mark.given; j < given.size(); ++j) {
        given_pointer& g = given[j];
        if (g.location == nullptr || !inside(g.location)) continue;
        if (fate == element_fate::destroyed)
            g.location = nullptr;
        else
            g.location = reinterpret_cast<void*>(address_of(g.location) + delta);
    }
    for (std::size_t j = mark.places; j < records.size(); ++j) {
        container_record& c = records[j];
        if (c.anchor == nullptr || !inside(c.anchor)) continue;
        if (fate == element_fate::destroyed)
            c.anchor = nullptr;
        else
            c.anchor = reinterpret_cast<const void*>(address_of(c.anchor) + delta);
    }
    for (std::size_t i = mark.objects; i != objects.size(); ++i) {
        object_entry& o = objects[i];
        switch (object_fate[i - mark.objects]) {
            case fate_of::moves:
                o.address = reinterpret_cast<void*>(address_of(o.address) + delta);
                break;
            case fate_of::dies:
                o.address = nullptr;
                o.by = owner::gone;
                break;
            case fate_of::stays:
                break;
        }
    }
}

void basic_iarchive::relocate(const load_mark& mark, const void* old_address, std::size_t size,
                              const void* new_address, element_fate fate) {
    basic_iarchive_impl& s = *pimpl_;
    if (s.objects.size() == mark.objects && s.sites.size() == mark.sites &&
        s.given.size() == mark.given && s.records.size() == mark.places)
        return;
    const std::uintptr_t lo = address_of(old_address);
    s.settle(mark, lo, lo + size, address_of(new_address) - lo, fate);
}

void basic_iarchive::forget(const load_mark& mark) {
    basic_iarchive_impl& s = *pimpl_;
    // The variables given objects inside the element die with it.
    const std::size_t element_place = s.open.empty() ? nowhere : s.open.back().record;
    for (std::size_t j = mark.given; j < s.given.size(); ++j) {
        given_pointer& g = s.given[j];
        if (element_place == nowhere || g.where.container != element_place) continue;
        g.location = nullptr;
        g.dropped = true;
    }
    if (s.objects.size() == mark.objects && s.sites.size() == mark.sites &&
        s.given.size() == mark.given && s.records.size() == mark.places)
        return;
    s.settle(mark, 0, 0, 0, element_fate::destroyed);
}

// The record of the open container `j`, made (with those of the open containers it lies in)
// the first time a variable inside it is given an object.
std::size_t basic_iarchive_impl::record_of(std::size_t j) {
    std::vector<std::size_t> chain;  // without a record yet, innermost first
    for (std::size_t k = j; k != nowhere && open[k].record == nowhere; k = open[k].enclosing)
        chain.push_back(k);
    records.reserve(records.size() + chain.size());
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
        open_container& c = open[*k];
        const place outer = c.enclosing != nowhere ? place{open[c.enclosing].record, no_parent}
                                                   : place{nowhere, c.parent};
        records.push_back(container_record{c.anchor, c.list, outer, c.begun});
        c.record = records.size() - 1;
    }
    return open[j].record;
}

// Records that the variable at `site` was given an object of this top-level load. Kept only
// as far as memory allows: a variable not recorded is only left as it is if the load fails.
void basic_iarchive_impl::give(pointer_kind kind, void* site, const site_ops* ops,
                               std::size_t target, void* created,
                               const extended_type_info* created_type) noexcept {
    if (site == nullptr || ops == nullptr || ops->reset == nullptr) return;
    try {
        const place where = current_place();
        const std::uintptr_t a = address_of(site);
        bool anchored = true;  // elements of containers are loaded in place
        if (where.container == nowhere && where.object == no_parent) {
            anchored = a >= target_lo && a < target_hi;
        } else if (where.container == nowhere) {
            const address_range f = footprint(where.object);
            anchored = a >= f.lo && a < f.hi;
        }
        given.push_back(
            given_pointer{site, ops, kind, anchored, false, where, target, created,
                          created_type});
    } catch (...) {
    }
}

void basic_iarchive_impl::release_failed() noexcept {
    try {
        release_unowned();
    } catch (...) {
        // Out of memory for the bookkeeping: what the load made stays as it is.
    }
    given.clear();
    records.clear();
}

namespace {

bool covers(const std::vector<address_range>& ranges, std::uintptr_t a) noexcept {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), a,
                                  [](std::uintptr_t x, const address_range& r) { return x < r.lo; });
    return after != ranges.begin() && a < std::prev(after)->hi;
}

}  // namespace

// A failed top-level load leaves no object it made that nobody owns, and no variable it
// assigned pointing at one. Which of the variables it gave objects still exist is worked out
// first, before anything changes: a variable exists if it lies inside something that exists,
// the target of the load, an object the archive keeps, one that a raw pointer made and
// nobody took over, one whose unique_ptr exists, or among the present elements of a container
// that exists. A variable the archive cannot place so (a local of a serialize function, a
// container copied away) is never touched. Then every such variable that is a raw pointer or
// shared_ptr is set to null, while the objects the archive keeps stay alive; unique_ptrs
// keep their objects. Last, the objects raw pointers made that nobody took over are freed,
// and the archive lets go of the objects it kept, which frees the cycles of shared_ptrs.
void basic_iarchive_impl::release_unowned() {
    const std::size_t floor = operation_floor;
    const std::size_t count = objects.size() - floor;
    std::vector<std::size_t> owner_of(count, nowhere);  // the unique_ptr that took it
    std::vector<std::size_t> maker_of(count, nowhere);  // the raw pointer that made it
    for (std::size_t k = 0; k != given.size(); ++k) {
        const given_pointer& g = given[k];
        if (g.target == no_parent || g.target < floor) continue;
        if (g.kind == pointer_kind::unique)
            owner_of[g.target - floor] = k;
        else if (g.kind == pointer_kind::raw && g.created != nullptr)
            maker_of[g.target - floor] = k;
    }
    std::vector<char> object_alive(count, 0);
    std::vector<char> record_alive(records.size(), 0);
    std::vector<std::vector<address_range>> elements(records.size());
    std::vector<char> listed(records.size(), 0);
    const auto in_place = [&](std::uintptr_t a, const place& p) {
        if (p.container != nowhere) {
            if (!record_alive[p.container]) return false;
            if (!listed[p.container]) {
                const container_record& c = records[p.container];
                c.list(c.anchor, elements[p.container]);
                std::sort(elements[p.container].begin(), elements[p.container].end(),
                          [](const address_range& x, const address_range& y) { return x.lo < y.lo; });
                listed[p.container] = 1;
            }
            return covers(elements[p.container], a);
        }
        if (p.object != no_parent) {
            if (p.object < floor || !object_alive[p.object - floor]) return false;
            const address_range f = footprint(p.object);
            return a >= f.lo && a < f.hi;
        }
        return a >= target_lo && a < target_hi;
    };
    const auto reachable = [&](const given_pointer& g) {
        return g.location != nullptr && in_place(address_of(g.location), g.where);
    };
    const auto place_alive = [&](const place& p) {
        if (p.container != nowhere) return record_alive[p.container] != 0;
        if (p.object != no_parent) return p.object >= floor && object_alive[p.object - floor] != 0;
        return true;
    };
    // What a container or an object depends on began before it: evaluated in that order,
    // each finds what it depends on settled.
    std::vector<std::size_t> order(records.size());
    for (std::size_t r = 0; r != order.size(); ++r)
        order[r] = r;
    // Among containers begun at once, the one recorded first encloses the others.
    std::sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
        return records[x].begun != records[y].begun ? records[x].begun < records[y].begun : x < y;
    });
    std::size_t next_record = 0;
    for (std::size_t i = floor;; ++i) {
        for (; next_record != order.size() && records[order[next_record]].begun <= i;
             ++next_record) {
            const std::size_t r = order[next_record];
            const container_record& c = records[r];
            record_alive[r] = c.anchor != nullptr && c.list != nullptr &&
                              in_place(address_of(c.anchor), c.outer);
        }
        if (i == objects.size()) break;
        const object_entry& o = objects[i];
        bool alive = false;
        if (o.holder != nullptr && !waits_for_owner(o))
            alive = true;
        else if (owner_of[i - floor] != nowhere) {
            // The unique_ptr exists and still holds what it was given.
            const given_pointer& u = given[owner_of[i - floor]];
            alive = reachable(u) && u.ops->get != nullptr && u.ops->get(u.location) == u.created;
        }
        else if (maker_of[i - floor] != nowhere)
            alive = true;  // until it is freed below
        object_alive[i - floor] = alive;
    }
    std::vector<char> reached(given.size(), 0);
    for (std::size_t k = 0; k != given.size(); ++k)
        reached[k] = reachable(given[k]);

    // A made object is freed when its raw pointer is found, or died with what held it. One
    // whose variable the archive cannot find in a place that still exists (a local of a
    // serialize function, a key of an associative container) may have been taken over by the
    // application's own code, and is left to it.
    std::vector<std::pair<void*, const extended_type_info*>> unowned;
    for (std::size_t k = 0; k != given.size(); ++k) {
        const given_pointer& g = given[k];
        if (g.kind != pointer_kind::raw || g.created == nullptr) continue;
        const bool died = g.dropped || (g.anchored && !place_alive(g.where));
        if (!reached[k] && !died) continue;
        if (g.target != no_parent && g.target >= floor &&
            (owner_of[g.target - floor] != nowhere ||
             (objects[g.target].holder != nullptr && !waits_for_owner(objects[g.target]))))
            continue;
        unowned.emplace_back(g.created, g.created_type);
    }
    std::vector<std::shared_ptr<void>> kept;
    kept.reserve(count);
    for (std::size_t i = floor; i != objects.size(); ++i) {
        object_entry& o = objects[i];
        if (o.holder != nullptr) kept.push_back(std::move(o.holder));
        o.address = nullptr;
        o.by = owner::gone;
    }
    for (std::size_t k = given.size(); k-- != 0;) {
        const given_pointer& g = given[k];
        if (reached[k] && g.kind != pointer_kind::unique) g.ops->reset(g.location);
    }
    for (const auto& [object, type] : unowned)
        type->destroy(object);
    while (!kept.empty())
        kept.pop_back();
}

unsigned int basic_iarchive::load_object_preamble_in_full(const extended_type_info& type,
                                                          void* address) {
    basic_iarchive_impl& s = *pimpl_;
    const std::int32_t id = s.find_class(type);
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

// A pointer load recurses through load_pointer once per level. Everything else runs in
// helpers that have returned before the next level begins, and what a level must keep until
// its object is complete lives in the archive (impl().made), so that the frame on the stack
// of every level holds little more than the return address.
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
    // Made here rather than by load_pointer: an object whose address is taken costs room in
    // the frame (and red zones under the address sanitizer), and load_pointer's frame is on
    // the stack of every level.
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
        for (std::size_t i = n.index + 1; i < s.objects.size(); ++i) {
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
