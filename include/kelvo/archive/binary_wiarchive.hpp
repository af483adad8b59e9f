#ifndef KELVO_ARCHIVE_BINARY_WIARCHIVE_HPP
#define KELVO_ARCHIVE_BINARY_WIARCHIVE_HPP

#include <kelvo/config.hpp>

#include <istream>

#include <kelvo/archive/binary_wiarchive_impl.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

class binary_wiarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_iarchive<binary_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_binary_iarchive<binary_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL
    basic_binary_iprimitive<binary_wiarchive, std::wistream>;
extern template class KELVO_WSERIALIZATION_DECL binary_wiarchive_impl<binary_wiarchive>;

// Reads what binary_woarchive wrote. Construction reads and checks the header (unless
// `flags` has no_header) and throws archive_exception when it does not match this platform.
class KELVO_WSERIALIZATION_DECL binary_wiarchive : public binary_wiarchive_impl<binary_wiarchive>
#ifdef KELVO_DOXYGEN
    , public input_archive_members<binary_wiarchive>
#endif
{
public:
    // Installs the pass-through facet on `is` unless `flags` has no_codecvt. `is` must
    // outlive the archive.
    explicit binary_wiarchive(std::wistream& is, unsigned int flags = 0);
    ~binary_wiarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Reads into `address` the raw block of `count` bytes save_binary() wrote.
    void load_binary(void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
