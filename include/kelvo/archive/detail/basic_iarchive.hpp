#ifndef KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/basic_archive_core.hpp>
#include <kelvo/archive/detail/depth_limit.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/load_budget.hpp>
#include <kelvo/archive/detail/nesting_guard.hpp>
#include <kelvo/archive/detail/pointer_kind.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

class basic_iarchive_impl;
class basic_pointer_iserializer;
struct new_object;

// Looks up the pointer serializer of an archive kind for a type (the kind's find()).
using iserializer_finder =
    const basic_pointer_iserializer* (*)(const kelvo::serialization::extended_type_info&);
// Converts `p`, the address of a complete object of type `from`, to the pointer type being
// loaded; null when `from` is not that type or derived from it.
using upcaster = void* (*)(const kelvo::serialization::extended_type_info& from, void* p);

// Adds a distance (modulo the address space) to the raw pointer stored at `site`.
using site_shifter = void (*)(void* site, std::uintptr_t delta) noexcept;
// Sets the pointer variable (raw or smart) stored at `site` to null.
using site_resetter = void (*)(void* site) noexcept;
// The address the pointer variable (raw or smart) stored at `site` holds.
using site_reader = const void* (*)(const void* site) noexcept;
// What the archive may do to a pointer variable it loaded: move a raw pointer's value along
// with its object (null for smart pointers, whose objects never move), read it, and set it
// to null when the top-level load that assigned it fails.
struct site_ops {
    site_shifter shift;
    site_resetter reset;
    site_reader get;
};

// The addresses [lo, hi) of one element, or a run of elements, of a container.
struct address_range {
    std::uintptr_t lo;
    std::uintptr_t hi;
};
// Appends where the elements of the container at `container` lie now.
using element_lister = void (*)(const void* container, std::vector<address_range>& out);

// What a pointer load needs to know of the pointer's static type; one constant per type and
// archive kind, so that a load hands over its address instead of copying it.
struct pointer_type {
    const basic_pointer_iserializer& own;  // serializer of the pointer's static type
    bool polymorphic;                      // a class name follows a new class id
    iserializer_finder find;               // for other dynamic types (null if not polymorphic)
    upcaster upcast;                       // to the pointer's static type
};

// What the serialization layer asks for when it loads a pointer.
struct pointer_request {
    const pointer_type& type;
    pointer_kind kind;
    void* site = nullptr;            // the pointer variable being loaded, if any
    const site_ops* ops = nullptr;   // what may be done to it
    // For shared_ptr loads: receives the control block that owns the complete object.
    std::shared_ptr<void>* holder = nullptr;
};

// Where a container's load stood when it began, for telling the archive later what became
// of the elements it loaded since.
struct load_mark {
    std::size_t objects;
    std::size_t sites;
    std::size_t given;   // pointer variables given objects of this top-level load
    std::size_t places;  // containers that hold such variables
};

// What a container did to elements it had loaded: moved or copied them elsewhere (the old
// ones are destroyed afterwards), or destroyed one (a duplicate key).
enum class element_fate { moved, copied, destroyed };

// The core part of every input archive: on what every archive keeps (basic_archive_core), the
// library version of the archive being read and the bookkeeping of what has been loaded. It
// asks the archive to read each bookkeeping token through the vload slots.
class KELVO_SERIALIZATION_DECL basic_iarchive : public basic_archive_core {
public:
    // Records the library version found in the archive's header; without a header the
    // version of this library is assumed.
    void set_library_version(unsigned int version) noexcept { library_version_ = version; }
    unsigned int get_library_version() const noexcept { return library_version_; }

    virtual void vload(version_type& t) = 0;
    virtual void vload(object_id_type& t) = 0;
    virtual void vload(class_id_type& t) = 0;
    virtual void vload(class_id_optional_type& t) = 0;
    virtual void vload(class_name_type& t) = 0;
    virtual void vload(tracking_type& t) = 0;
    virtual ~basic_iarchive();

    // The bookkeeping state; used by the serialization layer.
    basic_iarchive_impl& impl() noexcept { return *pimpl_; }

    // How deep class objects, pointers and containers may nest (default_depth_limit).
    void set_depth_limit(unsigned int limit) noexcept { nesting_.depth_limit = limit; }
    unsigned int depth_limit() const noexcept { return nesting_.depth_limit; }

    // The calls of the serialization layer (kelvo/serialization); see docs/token-protocol.md.

    // Reads what a class object loaded by value carries before its members and registers the
    // object at `address` if its class tracks objects by value. Returns the stored version of
    // the class.
    unsigned int load_object_preamble(const kelvo::serialization::extended_type_info& type,
                                      void* address) {
        // A class described already whose objects by value are not tracked has nothing more
        // stored before its members: its stored version is kept by type slot.
        const std::size_t slot = type.slot();
        if (slot < quiet_versions_.size() && quiet_versions_[slot] != 0)
            return quiet_versions_[slot] - 1;
        return load_object_preamble_in_full(type, address);
    }
    // Reads a pointer: a null pointer, a reference to an object loaded before, or a new object,
    // which it creates and loads. Returns the object converted to the pointer's static type
    // (null for a null pointer). The arguments are those of a pointer_request. `site` (the
    // variable the result goes to) must hold the result when this returns: the archive sets
    // it to null again if the top-level load fails, as long as it can tell that the variable
    // still exists.
    void* load_pointer(const pointer_type& type, pointer_kind kind, void* site,
                       const site_ops* ops, std::shared_ptr<void>* holder);
    // Takes `object`, the complete object that the constructor hook or loading constructor of
    // the innermost new object of a pointer load has just made: from now on the archive owns
    // it (or the control block of its shared_ptrs does), and what loads after it may refer to
    // it. Returns false, leaving the object to the caller, when no new object awaits one.
    bool adopt_constructed(void* object);
    // Opens and closes the load of a container whose elements may move or die before it is
    // complete (vector, associative containers, list, deque); scopes nest. `container` is the
    // container's own address and `list` tells where its elements lie, so that a failed
    // top-level load can tell which of the pointer variables it assigned inside still exist.
    load_mark enter_container(const void* container = nullptr, element_lister list = nullptr);
    void leave_container() noexcept;
    // Where the load stands now: to be handed to relocate or forget for what loads after it.
    load_mark current_mark() const noexcept;
    // Tells the archive that the elements in [old_address, old_address + size), loaded since
    // `mark`, were moved or copied to new_address, while both are still alive. Objects
    // registered inside them follow them; objects registered elsewhere in storage the old
    // elements own are kept when the elements were moved and forgotten when they were
    // copied. A raw pointer loaded since `mark` that refers to an object that moved is moved
    // along; one that would be left pointing at an object that dies throws pointer_conflict.
    void relocate(const load_mark& mark, const void* old_address, std::size_t size,
                  const void* new_address, element_fate fate);
    // Tells the archive that the element loaded since `mark` is about to be destroyed: what it
    // holds is forgotten, so that a later reference to it is refused (pointer_conflict).
    void forget(const load_mark& mark);

    // Counts one level of nesting; throws stream_error beyond the depth limit. run_nested
    // runs the work of the level entered last, on a stack segment if the stack is short.
    void enter_nested() { nesting_.enter(); }
    void leave_nested() noexcept { nesting_.leave(); }
    template <class Work>
    void run_nested(Work& work) {
        nesting_.run(work);
    }

    // A top-level load (`ia >> x`) runs between begin_operation and end_operation;
    // fail_operation is called from its handler (see basic_archive_core). `target` is the
    // object the operation loads (`x`) and `size` its size: pointer variables inside it
    // outlive a failure of the operation.
    void begin_operation(const void* target = nullptr, std::size_t size = 0);
    void end_operation() noexcept;
    // Also releases what the failed operation created and nobody took: see release_failed.
    void fail_operation() noexcept;

    // The number of items (values, strings, blocks, elements) the layer has read; a container
    // whose elements read nothing uses it to refuse an absurd element count.
    std::size_t items_read() const noexcept { return items_read_; }
    void note_item_read() noexcept { ++items_read_; }
    // A container element of `size` bytes that read nothing; refused with stream_error beyond
    // what the items read so far allow (see load_budget).
    KELVO_ALWAYS_INLINE void note_idle_element(std::size_t size) {
        idle_budget_.charge_idle_element(size, items_read_);
    }

protected:
    explicit basic_iarchive(unsigned int flags);

private:
    unsigned int load_object_preamble_in_full(const kelvo::serialization::extended_type_info& type,
                                              void* address);
    // Records that objects by value of the class at `slot` read nothing more before their
    // members.
    void note_quiet_class(std::size_t slot, unsigned int version);
    // Makes the object of a new pointer: with its default constructor, or through the class's
    // constructor hook, whose temporaries are forgotten once the object exists.
    void* construct(const basic_pointer_iserializer& serializer, unsigned int version);
    const kelvo::serialization::extended_type_info& load_pointer_class(const pointer_request& r);
    // The parts of load_pointer. load_pointer_head reads everything before the members of a
    // new object: the class id (load_pointer_class_id; `fresh`: its first occurrence), the
    // class's description and an object loaded before (find_earlier_object, true when it
    // found one, in `earlier`); for a new object it opens the object's level
    // (start_new_object: creates and registers the object) and returns it. It returns null
    // when the pointer is complete (null, or an object loaded before: impl().earlier).
    // finish_new_object closes the level and returns the object; abandon_new_object undoes it
    // when an exception leaves.
    const new_object* load_pointer_head(const pointer_type& type, pointer_kind kind, void* site,
                                        const site_ops* ops, std::shared_ptr<void>* holder);
    std::size_t load_pointer_class_id(const pointer_request& r, bool& fresh);
    bool find_earlier_object(const pointer_request& r, std::size_t class_index, bool fresh,
                             void*& earlier);
    const new_object& start_new_object(const pointer_request& r, std::size_t class_index);
    // Records the new object made at `p` as existing (adopt_constructed).
    void take_new_object(void* p);
    void* finish_new_object() noexcept;
    void abandon_new_object() noexcept;

    unsigned int library_version_;
    std::size_t items_read_ = 0;
    load_budget idle_budget_;
    // By type slot: one more than the stored version of a class whose objects by value read
    // nothing before their members any more, or 0.
    std::vector<unsigned int> quiet_versions_;
    nesting_guard nesting_;
    std::unique_ptr<basic_iarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
