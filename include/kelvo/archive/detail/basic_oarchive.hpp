#ifndef KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <memory>
#include <typeinfo>
#include <vector>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/application_context.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/nesting_guard.hpp>
#include <kelvo/archive/detail/pointer_kind.hpp>
#include <kelvo/archive/detail/virtual_base_claims.hpp>
#include <kelvo/serialization/detail/depth_limit.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

class basic_oarchive_impl;
class basic_pointer_oserializer;

// Looks up the pointer serializer of an archive kind for a type (the kind's find()).
using oserializer_finder =
    const basic_pointer_oserializer* (*)(const kelvo::serialization::extended_type_info&);

// The core part of every output archive: its flags and the bookkeeping of what has been saved
// (classes, tracked objects). It asks the archive to write each bookkeeping token through the
// vsave slots.
class KELVO_SERIALIZATION_DECL basic_oarchive {
public:
    basic_oarchive(const basic_oarchive&) = delete;
    basic_oarchive& operator=(const basic_oarchive&) = delete;

    // The flags given to the constructor.
    unsigned int get_flags() const noexcept { return flags_; }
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

    // The stream the archive works on, for the position an exception reports; `lines`: as
    // a line number (XML reader) rather than the stream buffer's position.
    void note_stream(std::basic_ios<wchar_t>& stream, bool lines) noexcept;

    // A top-level save or load (`oa << x`, `ia >> x`) runs between begin_operation and
    // end_operation; fail_operation, called from its handler, completes the trace of the
    // exception leaving it and keeps the exception: once one has left, begin_operation throws
    // it again, and the archive does nothing more.
    bool in_operation() const noexcept { return in_operation_; }
    bool failed() const noexcept { return failed_; }
    // Every public operation of a concrete archive begins here: once an exception has left a
    // top-level operation, it is thrown again.
    void check_usable() const {
        if (failed_) rethrow_failure();
    }
    void begin_operation();
    void end_operation() noexcept { in_operation_ = false; }
    void fail_operation() noexcept;
    // The first step of the archive's close(): a closed archive throws
    // archive_exception(archive_closed); otherwise the run ends here, every later operation
    // throws that exception, and the one that ended the run before (null if none) is
    // returned for close() to throw once it has released the stream.
    std::exception_ptr begin_close();
    bool closed() const noexcept { return closed_; }

    // The application's context: one object lent to the serialize functions and constructor
    // hooks the archive runs, which reach it with kelvo::serialization::get_context<T>(ar)
    // (kelvo/serialization/context.hpp). The archive does not own it; it must outlive the
    // archive's use of it. set_context(nullptr) takes it back.
    template <class T>
    void set_context(T* object) noexcept {
        context_.set(object);
    }
    void set_context(std::nullptr_t) noexcept { context_.clear(); }
    const application_context& context() const noexcept { return context_; }

    // The virtual base parts serialized so far in the objects being serialized; used by the
    // serialization layer (kelvo/serialization/virtual_base_object.hpp).
    virtual_base_claims& virtual_bases() noexcept { return virtual_bases_; }

protected:
    explicit basic_oarchive(unsigned int flags);

private:
    [[noreturn]] void rethrow_failure() const;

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

    unsigned int flags_;
    bool in_operation_ = false;
    bool failed_ = false;
    bool closed_ = false;
    // By type slot: whether objects by value of the class write nothing before their members
    // any more.
    std::vector<unsigned char> quiet_classes_;
    nesting_guard nesting_;
    application_context context_;
    virtual_base_claims virtual_bases_;
    std::unique_ptr<basic_oarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
