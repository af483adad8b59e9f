#ifndef KELVO_ARCHIVE_XML_WIARCHIVE_HPP
#define KELVO_ARCHIVE_XML_WIARCHIVE_HPP

#include <kelvo/config.hpp>

#include <istream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/xml_wiarchive_impl.hpp>

namespace kelvo::archive {

class xml_wiarchive;

extern template class KELVO_WSERIALIZATION_DECL detail::common_iarchive<xml_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL basic_xml_iarchive<xml_wiarchive>;
extern template class KELVO_WSERIALIZATION_DECL xml_wiarchive_impl<xml_wiarchive>;

// Reads back the UTF-8 XML document that xml_woarchive wrote: an element per named item,
// the bookkeeping from its attributes, values from its text. The document must be
// well-formed UTF-8: octets the UTF-8 facet refuses (overlong forms, surrogates, values above
// U+10FFFF, broken sequences) throw iterators::dataflow_exception
// (invalid_multibyte_conversion). The header, tags and text values are read straight from
// the stream buffer, so whatever exception mask the stream has, their failures end in the
// library's exceptions, never in the stream's own failure.
class KELVO_WSERIALIZATION_DECL xml_wiarchive : public xml_wiarchive_impl<xml_wiarchive>
#ifdef KELVO_DOXYGEN
    , public input_archive_members<xml_wiarchive>
#endif
{
public:
    static constexpr bool requires_names = true;

    // Installs the UTF-8 facet on `is` unless `flags` has no_codecvt, and reads and checks
    // the header unless it has no_header. `is` must outlive the archive.
    explicit xml_wiarchive(std::wistream& is, unsigned int flags = 0);
    // Consumes the root end tag (unless no_header) and gives the stream its state back;
    // never throws.
    ~xml_wiarchive() override;
#ifdef KELVO_DOXYGEN  // the reference only; the members all archives share: archive_members.hpp
    // Reads into `address` the base64 text of `count` bytes save_binary() wrote; a character
    // outside the alphabet throws iterators::dataflow_exception(not_base64_character).
    void load_binary(void* address, std::size_t count);
#endif
};

}  // namespace kelvo::archive

#endif
