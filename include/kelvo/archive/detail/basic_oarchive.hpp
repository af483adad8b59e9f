#ifndef KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP

#include <cstddef>
#include <memory>
#include <typeinfo>
#include <vector>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/basic_archive_core.hpp>
#include <kelvo/archive/detail/depth_limit.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/nesting_guard.hpp>
#include <kelvo/archive/detail/pointer_kind.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

class basic_oarchive_impl;
class basic_pointer_oserializer;

// Looks up the pointer serializer of an archive kind for a type (the kind's find()).
using oserializer_finder =
    const basic_pointer_oserializer* (*)(const kelvo::serialization::extended_type_info&);

// The core part of every output archive: on what every archive keeps (basic_archive_core),
// the bookkeeping of what has been saved (classes, tracked objects). It asks the archive to
// write each bookkeeping token through the vsave slots.
class KELVO_SERIALIZATION_DECL basic_oarchive : public basic_archive_core {
public:
    // Marks the end of an item's bookkeeping, before its value. Archives that need to act
    // there (the XML archive closes its start tag) hide this with their own.
    void end_preamble() const { check_usable(); }

    virtual void vsave(version_type t) = 0;
    virtual void vsave(object_id_type t) = 0;
    virtual void vsave(object_reference_type t) = 0;
    virtual void vsave(class_id_type t) = 0;
    virtual void vsave(class_id_optional_type t) = 0;
    virtual void vsave(class_id_reference_type t) = 0;
    virtual void vsave(const class_name_type& t) = 0;
    virtual void vsave(tracking_type t) = 0;
    virtual ~basic_oarchive();

    // The bookkeeping state; used by the serialization layer.
    basic_oarchive_impl& impl() noexcept { return *pimpl_; }

    // How deep class objects, pointers and containers may nest (default_depth_limit).
    void set_depth_limit(unsigned int limit) noexcept { nesting_.depth_limit = limit; }
    unsigned int depth_limit() const noexcept { return nesting_.depth_limit; }

    // The calls of the serialization layer (kelvo/serialization); see docs/token-protocol.md.

    // Writes what a class object saved by value carries before its members: its class's
    // description at the class's first occurrence, and an object id if the class tracks
    // objects saved by value. Throws pointer_conflict for a tracked object saved twice.
    void save_object_preamble(const kelvo::serialization::extended_type_info& type,
                              const void* address) {
        // A class described already whose objects by value are not tracked writes nothing
        // more before its members.
        const std::size_t slot = type.slot();
        if (slot < quiet_classes_.size() && quiet_classes_[slot] != 0) return;
        save_object_preamble_in_full(type, address);
    }
    // Writes a null pointer.
    void save_null_pointer();
    // Writes a pointer to `object`, the address of a complete object of type `dynamic`: its
    // class, its object id or a reference to the object saved before, and then (for a new
    // object) the object itself. `own` serializes the pointer's static type; other dynamic
    // types are looked up with `find` (null for a non-polymorphic pointer). `polymorphic` says
    // whether the class's exported name is written with its first occurrence. `kind` is the
    // pointer's kind: a reference the loader could not give that kind of pointer (a smart
    // pointer to an object saved by value, a second owner) throws pointer_conflict.
    void save_pointer(const basic_pointer_oserializer& own, const void* object,
                      const std::type_info& dynamic, bool polymorphic, oserializer_finder find,
                      pointer_kind kind);

    // Counts one level of nesting; throws stream_error beyond the depth limit. run_nested
    // runs the work of the level entered last, on a stack segment if the stack is short.
    void enter_nested() { nesting_.enter(); }
    void leave_nested() noexcept { nesting_.leave(); }
    template <class Work>
    void run_nested(Work& work) {
        nesting_.run(work);
    }

    // A top-level save (`oa << x`) runs between begin_operation and end_operation;
    // fail_operation is called from its handler (see basic_archive_core).
    void begin_operation();
    void end_operation() noexcept { stop_operation(); }
    void fail_operation() noexcept { keep_failure(false); }

protected:
    explicit basic_oarchive(unsigned int flags);

private:
    void save_object_preamble_in_full(const kelvo::serialization::extended_type_info& type,
                                      const void* address);
    // The parts of save_pointer. save_pointer_head writes everything before a new object (its
    // class, the class's description, the object's id) and opens the object's level; it
    // returns the object's serializer, or null when the pointer is complete (a reference to
    // an object saved before). leave_new_object closes the level.
    const basic_pointer_oserializer* save_pointer_head(const basic_pointer_oserializer& own,
                                                       const void* object,
                                                       const std::type_info& dynamic,
                                                       bool polymorphic, oserializer_finder find,
                                                       pointer_kind kind);
    void save_construct_data(const basic_pointer_oserializer& ser, const void* object);
    void leave_new_object() noexcept;

    // By type slot: whether objects by value of the class write nothing before their members
    // any more.
    std::vector<unsigned char> quiet_classes_;
    nesting_guard nesting_;
    std::unique_ptr<basic_oarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
