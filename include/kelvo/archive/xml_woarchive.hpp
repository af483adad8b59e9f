#ifndef KELVO_ARCHIVE_XML_WOARCHIVE_HPP
#define KELVO_ARCHIVE_XML_WOARCHIVE_HPP

#include <kelvo/config.hpp>

#include <ostream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/xml_woarchive_impl.hpp>

namespace kelvo::archive {

class xml_woarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_oarchive<xml_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_xml_oarchive<xml_woarchive>;
extern template class KELVO_WSERIALIZATION_DECL xml_woarchive_impl<xml_woarchive>;

// Writes objects to a wide stream as one UTF-8 encoded XML document: an element per named
// item, the bookkeeping as attributes, values as element text.
class KELVO_WSERIALIZATION_DECL xml_woarchive : public xml_woarchive_impl<xml_woarchive>
#ifdef KELVO_DOXYGEN
    , public output_archive_members<xml_woarchive>
#endif
{
public:
    // Installs the UTF-8 facet on `os` unless `flags` has no_codecvt, and writes the header
    // unless it has no_header. `os` must outlive the archive.
    explicit xml_woarchive(std::wostream& os, unsigned int flags = 0);
    // Writes the root end tag if the header was written (at construction, or by init()) and
    // gives the stream its state back; never throws.
    ~xml_woarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Writes `count` bytes from `address` as base64 text of the open element. The count is
    // not written: the load must know it.
    void save_binary(const void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
