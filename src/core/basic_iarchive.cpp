#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>

namespace kelvo::archive::detail {

namespace {

using kelvo::serialization::extended_type_info;

constexpr std::int32_t no_class = -1;
enum context : int { by_value = 0, by_pointer = 1 };

[[noreturn]] void fail(archive_exception::exception_code code) {
    throw archive_exception(code);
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

struct object_entry {
    void* address;                   // the complete object
    const extended_type_info* type;  // its most-derived type
    owner by;
    std::shared_ptr<void> holder;  // for objects owned by shared_ptrs
};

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
    unsigned int depth = 0;
    unsigned int depth_limit = default_depth_limit;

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

void basic_iarchive::set_depth_limit(unsigned int limit) noexcept {
    pimpl_->depth_limit = limit;
}
unsigned int basic_iarchive::depth_limit() const noexcept {
    return pimpl_->depth_limit;
}

void basic_iarchive::enter_nested() {
    if (pimpl_->depth >= pimpl_->depth_limit) fail(archive_exception::stream_error);
    ++pimpl_->depth;
}
void basic_iarchive::leave_nested() noexcept {
    --pimpl_->depth;
}

std::size_t basic_iarchive::object_count() const noexcept {
    return pimpl_->objects.size();
}

void basic_iarchive::relocate(std::size_t first, const void* old_address, std::size_t size,
                              void* new_address) noexcept {
    auto& objects = pimpl_->objects;
    const auto* begin = static_cast<const char*>(old_address);
    for (std::size_t i = first; i < objects.size(); ++i) {
        object_entry& o = objects[i];
        const auto* a = static_cast<const char*>(o.address);
        if (o.by != owner::value || a < begin || a >= begin + size) continue;
        if (new_address == nullptr) {
            o.address = nullptr;
            o.by = owner::gone;
        } else {
            o.address = static_cast<char*>(new_address) + (a - begin);
        }
    }
}

unsigned int basic_iarchive::load_object_preamble(const extended_type_info& type, void* address) {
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
            if (v.value() > type.version()) fail(archive_exception::unsupported_version);
            e.version = v.value();
        }
    }
    if (fresh || e.tracked[by_value]) note_item_read();
    if (e.tracked[by_value]) {
        object_id_type oid;
        vload(oid);
        if (oid.value() != s.objects.size()) fail(archive_exception::pointer_conflict);
        s.objects.push_back(object_entry{address, e.type, owner::value, nullptr});
    }
    return e.version;
}

namespace {

// Frees an object the archive created until it is handed over; on failure also withdraws its
// registration, so that nothing refers to the freed object afterwards.
class creation_guard {
public:
    creation_guard(const extended_type_info& type, void* p) noexcept : type_(type), p_(p) {}
    creation_guard(const creation_guard&) = delete;
    creation_guard& operator=(const creation_guard&) = delete;
    ~creation_guard() {
        if (entry_ != nullptr) {
            (*entry_)[index_].address = nullptr;
            (*entry_)[index_].by = owner::gone;
            // Moved out first: the holder may own the object, and its destruction may reach
            // this table again.
            std::shared_ptr<void> h = std::move((*entry_)[index_].holder);
        }
        if (p_ != nullptr) type_.destroy(p_);
    }
    void registered(std::vector<object_entry>& objects, std::size_t index) noexcept {
        entry_ = &objects;
        index_ = index;
    }
    void shared() noexcept { p_ = nullptr; }  // a holder owns it now
    void release() noexcept {
        p_ = nullptr;
        entry_ = nullptr;
    }

private:
    const extended_type_info& type_;
    void* p_;
    std::vector<object_entry>* entry_ = nullptr;
    std::size_t index_ = 0;
};

}  // namespace

loaded_pointer basic_iarchive::load_pointer(const pointer_request& r) {
    basic_iarchive_impl& s = *pimpl_;
    class_id_type cid;
    vload(cid);
    note_item_read();
    if (cid.value() == -1) return {};
    if (cid.value() < 0 || static_cast<std::size_t>(cid.value()) > s.classes.size())
        fail(archive_exception::unregistered_class);

    const bool fresh = static_cast<std::size_t>(cid.value()) == s.classes.size();
    if (fresh) {
        const extended_type_info* type = &r.own.get_eti();
        if (r.polymorphic) {
            char name[class_name_type::buffer_size] = {};
            class_name_type n(name);
            vload(n);
            name[class_name_type::max_length] = '\0';
            if (name[0] != '\0') type = extended_type_info::find(name);
            if (type == nullptr) fail(archive_exception::unregistered_class);
        }
        s.add_class(*type);
    }
    class_entry& e = s.classes[static_cast<std::size_t>(cid.value())];
    if (!e.described[by_pointer]) {
        tracking_type t;
        vload(t);
        e.described[by_pointer] = true;
        e.tracked[by_pointer] = t;
        if (fresh) {
            version_type v;
            vload(v);
            if (v.value() > e.type->version()) fail(archive_exception::unsupported_version);
            e.version = v.value();
        }
    }
    if (e.serializer == nullptr) {
        if (*e.type == r.own.get_eti())
            e.serializer = &r.own;
        else if (r.find != nullptr)
            e.serializer = r.find(*e.type);
        if (e.serializer == nullptr) fail(archive_exception::unregistered_class);
    }

    if (e.tracked[by_pointer]) {
        object_id_type oid;
        vload(oid);
        if (oid.value() > s.objects.size()) fail(archive_exception::pointer_conflict);
        if (oid.value() < s.objects.size()) {
            object_entry& o = s.objects[oid.value()];
            const bool allowed = r.kind == pointer_kind::raw ||
                                 (r.kind == pointer_kind::shared && o.holder != nullptr);
            if (o.by == owner::gone || !allowed) fail(archive_exception::pointer_conflict);
            void* up = s.upcast(*o.type, o.address, r.upcast);
            if (up == nullptr) fail(archive_exception::pointer_conflict);
            return {up, r.kind == pointer_kind::shared ? o.holder : nullptr};
        }
    }

    enter_nested();
    struct leave {
        basic_iarchive& a;
        ~leave() { a.leave_nested(); }
    } nesting{*this};

    const extended_type_info& type = e.serializer->get_eti();
    void* p = type.construct();
    creation_guard guard(type, p);
    void* up = s.upcast(type, p, r.upcast);
    if (up == nullptr) fail(archive_exception::unregistered_void_cast);

    loaded_pointer result{up, nullptr};
    if (r.kind == pointer_kind::shared) {
        // The holder owns the object from here on, even if making it fails (it then frees
        // the object itself).
        guard.shared();
        const extended_type_info* t = &type;
        result.holder = std::shared_ptr<void>(p, [t](void* x) { t->destroy(x); });
    }
    if (e.tracked[by_pointer]) {
        const owner by = r.kind == pointer_kind::raw      ? owner::raw
                         : r.kind == pointer_kind::unique ? owner::unique
                                                          : owner::shared;
        s.objects.push_back(object_entry{p, &type, by, result.holder});
        guard.registered(s.objects, s.objects.size() - 1);
    }
    e.serializer->load_object_ptr(*this, p, e.version);
    guard.release();
    return result;
}

}  // namespace kelvo::archive::detail
