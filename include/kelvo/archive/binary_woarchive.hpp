#ifndef KELVO_ARCHIVE_BINARY_WOARCHIVE_HPP
#define KELVO_ARCHIVE_BINARY_WOARCHIVE_HPP

#include <kelvo/config.hpp>

#include <ostream>

#include <kelvo/archive/binary_woarchive_impl.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

class binary_woarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_oarchive<binary_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_binary_oarchive<binary_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL
    basic_binary_oprimitive<binary_woarchive, std::wostream>;
extern template class KELVO_WSERIALIZATION_DECL binary_woarchive_impl<binary_woarchive>;

// Writes objects to a wide stream in the platform's native binary form: fast and compact,
// readable where type sizes and byte order are the same (the header records them).
class KELVO_WSERIALIZATION_DECL binary_woarchive : public binary_woarchive_impl<binary_woarchive>
#ifdef KELVO_DOXYGEN
    , public output_archive_members<binary_woarchive>
#endif
{
public:
    // Writes the header unless `flags` has no_header; installs the pass-through facet on `os`
    // unless it has no_codecvt. `os` must outlive the archive.
    explicit binary_woarchive(std::wostream& os, unsigned int flags = 0);
    ~binary_woarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Writes `count` bytes from `address` as a raw block, ceil(count / 4) units. The count is
    // not written: the load must know it.
    void save_binary(const void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
