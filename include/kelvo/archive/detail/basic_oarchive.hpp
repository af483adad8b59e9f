#ifndef KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_OARCHIVE_HPP

#include <memory>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

class basic_oarchive_impl;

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
    void end_preamble() noexcept {}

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

protected:
    explicit basic_oarchive(unsigned int flags);

private:
    unsigned int flags_;
    std::unique_ptr<basic_oarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
