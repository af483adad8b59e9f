#ifndef KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP

#include <cstddef>
#include <memory>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/detail/depth_limit.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::archive::detail {

class basic_iarchive_impl;
class basic_pointer_iserializer;

// Looks up the pointer serializer of an archive kind for a type (the kind's find()).
using iserializer_finder =
    const basic_pointer_iserializer* (*)(const kelvo::serialization::extended_type_info&);
// Converts `p`, the address of a complete object of type `from`, to the pointer type being
// loaded; null when `from` is not that type or derived from it.
using upcaster = void* (*)(const kelvo::serialization::extended_type_info& from, void* p);

// Who takes an object that a pointer load creates, which decides what a later reference to the
// object may be: any raw pointer may refer to any object, a unique_ptr to none, a shared_ptr
// only to objects first loaded through a shared_ptr (one control block per object).
enum class pointer_kind { raw, unique, shared };

// What the serialization layer asks for when it loads a pointer.
struct pointer_request {
    const basic_pointer_iserializer& own;  // serializer of the pointer's static type
    bool polymorphic;                      // a class name follows a new class id
    iserializer_finder find;               // for other dynamic types (null if not polymorphic)
    upcaster upcast;                       // to the pointer's static type
    pointer_kind kind;
};

// What a pointer load yields: the object converted to the static type (null for a null
// pointer) and, for shared_ptr loads, the control block that owns the complete object.
struct loaded_pointer {
    void* object = nullptr;
    std::shared_ptr<void> holder;
};

// The core part of every input archive: its flags, the library version of the archive being
// read, and the bookkeeping of what has been loaded. It asks the archive to read each
// bookkeeping token through the vload slots.
class KELVO_SERIALIZATION_DECL basic_iarchive {
public:
    basic_iarchive(const basic_iarchive&) = delete;
    basic_iarchive& operator=(const basic_iarchive&) = delete;

    unsigned int get_flags() const noexcept { return flags_; }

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
    void set_depth_limit(unsigned int limit) noexcept;
    unsigned int depth_limit() const noexcept;

    // The calls of the serialization layer (kelvo/serialization); see docs/token-protocol.md.

    // Reads what a class object loaded by value carries before its members and registers the
    // object at `address` if its class tracks objects by value. Returns the stored version of
    // the class.
    unsigned int load_object_preamble(const kelvo::serialization::extended_type_info& type,
                                      void* address);
    // Reads a pointer: a null pointer, a reference to an object loaded before, or a new object,
    // which it creates and loads.
    loaded_pointer load_pointer(const pointer_request& request);
    // Tells the archive that objects it registered since object_count() was `first` and that
    // lie in [old_address, old_address + size) now live at new_address + (their offset), or,
    // with a null new_address, no longer exist.
    void relocate(std::size_t first, const void* old_address, std::size_t size,
                  void* new_address) noexcept;
    // The number of objects registered so far.
    std::size_t object_count() const noexcept;

    // Counts one level of nesting; throws stream_error beyond the depth limit.
    void enter_nested();
    void leave_nested() noexcept;

    // The number of items (values, strings, blocks, elements) the layer has read; a container
    // whose elements read nothing uses it to refuse an absurd element count.
    std::size_t items_read() const noexcept { return items_read_; }
    void note_item_read() noexcept { ++items_read_; }

protected:
    explicit basic_iarchive(unsigned int flags);

private:
    unsigned int flags_;
    unsigned int library_version_;
    std::size_t items_read_ = 0;
    std::unique_ptr<basic_iarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
