#ifndef KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_BASIC_IARCHIVE_HPP

#include <memory>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

class basic_iarchive_impl;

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

protected:
    explicit basic_iarchive(unsigned int flags);

private:
    unsigned int flags_;
    unsigned int library_version_;
    std::unique_ptr<basic_iarchive_impl> pimpl_;
};

}  // namespace kelvo::archive::detail

#endif
