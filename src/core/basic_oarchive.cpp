#include <kelvo/archive/detail/basic_oarchive.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_pointer_oserializer.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>

#include "class_registry.hpp"
#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

namespace {

using kelvo::serialization::extended_type_info;
using kelvo::serialization::track_always;
using kelvo::serialization::track_never;

// Who a tracked object saved so far belongs to once loaded: the place it was saved by value,
// the raw pointer that created it (until a smart pointer of the same top-level save refers to
// it and takes it over), its unique_ptr, or its shared_ptrs.
enum class owner : unsigned char { value, raw, unique, shared };

// Tracked objects saved so far, keyed by address and class: an open-addressing hash table, so
// that a new object costs no allocation of its own.
class object_table {
public:
    struct cell {
        const void* address = nullptr;
        std::uint32_t cls = 0;
        std::uint32_t id = 0;
        bool by_value = false;   // registered where it was saved by value
        bool temporary = false;  // saved by value among a constructor hook's data
        owner by = owner::value;  // what the loader will know it as
        std::uint32_t operation = 0;  // the top-level save that stored it
    };

    // The cell of the object, new (with the next id) if `inserted` comes back true.
    cell& find_or_insert(const void* address, std::uint32_t cls, bool by_value, bool& inserted) {
        if ((count_ + 1) * 2 > cells_.size()) grow();
        cell* c = probe(address, cls);
        inserted = c->address == nullptr;
        if (inserted) {
            *c = cell{address, cls, next_id_++, by_value};
            c->by = by_value ? owner::value : owner::raw;
            ++count_;
        }
        return *c;
    }
    // Gives the object of a cell a new id: another object lives at its address now.
    void renew(cell& c) noexcept { c.id = next_id_++; }

private:
    static std::size_t hash(const void* address, std::uint32_t cls) noexcept {
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        h ^= static_cast<std::uint64_t>(cls) << 48;
        h *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    cell* probe(const void* address, std::uint32_t cls) noexcept {
        const std::size_t mask = cells_.size() - 1;
        for (std::size_t i = hash(address, cls) & mask;; i = (i + 1) & mask) {
            cell& c = cells_[i];
            if (c.address == nullptr || (c.address == address && c.cls == cls)) return &c;
        }
    }
    void grow() {
        std::vector<cell> old(cells_.empty() ? 64 : cells_.size() * 2);
        old.swap(cells_);
        for (const cell& c : old)
            if (c.address != nullptr) *probe(c.address, c.cls) = c;
    }

    std::vector<cell> cells_;
    std::uint32_t count_ = 0;
    std::uint32_t next_id_ = 0;
};

}  // namespace

class basic_oarchive_impl {
public:
    class_registry<class_description> classes;
    // Dynamic types of polymorphic pointers seen so far and their serializers.
    std::vector<std::pair<const std::type_info*, const basic_pointer_oserializer*>> dynamic;
    object_table objects;
    // Constructor hooks at work, innermost last: the id of the object they make (no_object if
    // untracked) and the pointer level their data are saved at.
    struct construct_frame {
        std::uint32_t object;
        unsigned int level;
    };
    static constexpr std::uint32_t no_object = ~std::uint32_t(0);
    std::vector<construct_frame> constructing;
    unsigned int pointer_level = 0;       // new objects of pointers being saved, one inside another
    std::uint32_t id_of_new = no_object;  // the object id of the newest of them, if tracked
    std::vector<std::uint32_t> saving;    // their object ids (no_object if untracked)
    std::uint32_t operation = 0;          // the number of top-level saves begun

    bool being_saved(std::uint32_t id) const noexcept {
        for (const std::uint32_t s : saving)
            if (s == id) return true;
        return false;
    }
    // Whether a pointer of `kind` may refer to the object saved before in `c`, as the loader
    // will allow it; takes the object over for a smart pointer that adopts it. A raw pointer
    // observes anything. A smart pointer owns: it takes an object a raw pointer of the same
    // top-level save created and no smart pointer owns yet (a unique_ptr not one still being
    // saved, which would own itself), and a shared_ptr (or weak_ptr) shares an object
    // shared_ptrs own; a weak_ptr takes nothing over, but may come before the shared_ptr that
    // takes over an object a raw pointer created.
    // Anything else (an object saved by value, a second owner of another kind, a second
    // unique_ptr) has no owner the loader could give it.
    bool may_refer(object_table::cell& c, pointer_kind kind) const noexcept {
        if (kind == pointer_kind::raw) return true;
        if (kind != pointer_kind::unique && c.by == owner::shared) return true;
        if (c.by != owner::raw || c.operation != operation) return false;
        // A weak_ptr before the shared_ptr that takes the object over shares it from then on;
        // without such a shared_ptr it loads expired.
        if (kind == pointer_kind::weak) return true;
        if (kind == pointer_kind::unique && being_saved(c.id)) return false;
        c.by = kind == pointer_kind::unique ? owner::unique : owner::shared;
        return true;
    }

    // Objects saved by value directly among a hook's data are temporaries when loaded: the
    // object is made from them.
    bool saving_construct_data() const noexcept {
        return !constructing.empty() && constructing.back().level == pointer_level;
    }
    // A reference the loader could not honour: to an object whose constructor's data are being
    // saved (it does not exist yet when they load), or to a temporary of such data.
    bool unreachable(const object_table::cell& c) const noexcept {
        if (c.temporary) return true;
        for (const construct_frame& f : constructing)
            if (f.object == c.id) return true;
        return false;
    }

    // Gives `type` the next class id, with the tracking its class asks for.
    std::int32_t add_class(const extended_type_info& type) {
        class_description e{&type};
        e.tracked[by_value] = type.tracked_by_value();
        e.tracked[by_pointer] = type.tracking() != track_never;
        return classes.add(type, e);
    }
    const basic_pointer_oserializer* serializer_for(const std::type_info& t,
                                                    oserializer_finder find) {
        for (const auto& d : dynamic)
            if (*d.first == t) return d.second;
        if (find == nullptr) return nullptr;
        const extended_type_info probe(t, nullptr);
        const basic_pointer_oserializer* s = find(probe);
        if (s != nullptr) dynamic.emplace_back(&t, s);
        return s;
    }
};

basic_oarchive::basic_oarchive(unsigned int flags)
    : basic_archive_core(flags), pimpl_(std::make_unique<basic_oarchive_impl>()) {}

basic_oarchive::~basic_oarchive() = default;

void basic_oarchive::begin_operation() {
    start_operation();
    ++pimpl_->operation;
    nesting_.begin_operation();
}

void basic_oarchive::save_object_preamble_in_full(const extended_type_info& type,
                                                  const void* address) {
    basic_oarchive_impl& s = *pimpl_;
    std::int32_t id = s.classes.find(type);
    const bool fresh = id == no_class;
    if (fresh) {
        id = s.add_class(type);
        vsave(class_id_type(id));
    }
    class_description& e = s.classes[static_cast<std::size_t>(id)];
    if (!e.described[by_value]) {
        e.described[by_value] = true;
        vsave(tracking_type(e.tracked[by_value]));
        if (fresh) vsave(version_type(type.version()));
    }
    if (!e.tracked[by_value]) {
        const std::size_t slot = type.slot();
        if (slot >= quiet_classes_.size()) quiet_classes_.resize(slot + 1, 0);
        quiet_classes_[slot] = 1;
        return;
    }
    bool inserted = false;
    object_table::cell& c =
        s.objects.find_or_insert(address, static_cast<std::uint32_t>(id), true, inserted);
    if (!inserted) {
        // An object saved through a pointer before cannot be stored by value: the pointer
        // loads as an object of its own, and the sharing would be lost. Saved by value before,
        // it is another object at the same address now (a temporary saved in a loop), unless
        // the class asked for tracking itself (track_always), which refuses it as before.
        if (!c.by_value || type.tracking() == track_always)
            throw archive_exception(archive_exception::pointer_conflict);
        s.objects.renew(c);
    }
    c.temporary = s.saving_construct_data();
    vsave(object_id_type(c.id));
}

void basic_oarchive::save_null_pointer() {
    vsave(class_id_type(-1));
}

// A pointer save: the head writes the class and the object id, or a reference to an object
// saved before (then nothing follows), and the object's data comes after it.
void basic_oarchive::save_pointer(const basic_pointer_oserializer& own, const void* object,
                                  const std::type_info& dynamic, bool polymorphic,
                                  oserializer_finder find, pointer_kind kind) {
    const basic_pointer_oserializer* ser =
        save_pointer_head(own, object, dynamic, polymorphic, find, kind);
    if (ser == nullptr) return;
    try {
        if (ser->saves_construct_data()) save_construct_data(*ser, object);
        ser->save_object_ptr(*this, object);
    } catch (...) {
        leave_new_object();
        trace_class(ser->get_eti());
        throw;
    }
    leave_new_object();
}

const basic_pointer_oserializer* basic_oarchive::save_pointer_head(
    const basic_pointer_oserializer& own, const void* object, const std::type_info& dynamic,
    bool polymorphic, oserializer_finder find, pointer_kind kind) {
    basic_oarchive_impl& s = *pimpl_;
    const basic_pointer_oserializer* ser = &own;
    if (own.get_eti().type() != dynamic) {
        try {
            ser = s.serializer_for(dynamic, find);
        } catch (...) {
            trace_class_name(dynamic);
            throw;
        }
        if (ser == nullptr) {
            const extended_type_info probe(dynamic, nullptr);
            fail_with(archive_exception::unregistered_class, class_name_of(probe),
                      "not exported (KELVO_CLASS_EXPORT)");
        }
    }
    const extended_type_info& type = ser->get_eti();
    try {
        std::int32_t id = s.classes.find(type);
        const bool fresh = id == no_class;
        if (fresh) {
            id = s.add_class(type);
            vsave(class_id_type(id));
            if (polymorphic) {
                // The exported name, from the registered serializer if this one has none; the
                // empty name stands for the pointer's own static type.
                const char* key = type.get_key();
                if (key == nullptr) {
                    const basic_pointer_oserializer* reg = s.serializer_for(dynamic, find);
                    key = reg != nullptr ? reg->get_eti().get_key() : nullptr;
                }
                // A key that two classes share names neither (find throws).
                if (key != nullptr) extended_type_info::find(key);
                vsave(class_name_type(key != nullptr ? key : ""));
            }
        } else {
            vsave(class_id_reference_type(id));
        }
        class_description& e = s.classes[static_cast<std::size_t>(id)];
        if (!e.described[by_pointer]) {
            e.described[by_pointer] = true;
            vsave(tracking_type(e.tracked[by_pointer]));
            if (fresh) vsave(version_type(type.version()));
        }
        s.id_of_new = basic_oarchive_impl::no_object;
        if (e.tracked[by_pointer]) {
            bool inserted = false;
            object_table::cell& c =
                s.objects.find_or_insert(object, static_cast<std::uint32_t>(id), false, inserted);
            if (!inserted) {
                if (s.unreachable(c) || !s.may_refer(c, kind))
                    throw archive_exception(archive_exception::pointer_conflict);
                vsave(object_reference_type(c.id));
                return nullptr;
            }
            c.by = kind == pointer_kind::raw      ? owner::raw
                   : kind == pointer_kind::unique ? owner::unique
                                                  : owner::shared;  // weak: its control block
            c.operation = s.operation;
            s.id_of_new = c.id;
            vsave(object_id_type(c.id));
        }
        enter_nested();
        try {
            s.saving.push_back(s.id_of_new);
        } catch (...) {
            leave_nested();
            throw;
        }
    } catch (...) {
        trace_class(type);
        throw;
    }
    ++s.pointer_level;
    return ser;
}

// The constructor hook's data of the new object the innermost pointer save is at.
void basic_oarchive::save_construct_data(const basic_pointer_oserializer& ser, const void* object) {
    basic_oarchive_impl& s = *pimpl_;
    s.constructing.push_back(basic_oarchive_impl::construct_frame{s.id_of_new, s.pointer_level});
    struct frame {
        basic_oarchive_impl& s;
        ~frame() { s.constructing.pop_back(); }
    } hook{s};
    ser.save_construct(*this, object);
}

void basic_oarchive::leave_new_object() noexcept {
    pimpl_->saving.pop_back();
    --pimpl_->pointer_level;
    leave_nested();
}

}  // namespace kelvo::archive::detail
