#ifndef KELVO_ARCHIVE_BASIC_XML_IARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_XML_IARCHIVE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/common_iarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive {

// The XML format's element layer on input: reads the start and end tag of each named item
// through the concrete archive's scanner, keeps the nesting depth, optionally checks end-tag
// names, and answers the bookkeeping tokens from the attributes of the last start tag.
// `Archive` offers get_is() and the scanner as `xml_scan`.
template <class Archive>
class basic_xml_iarchive : public detail::common_iarchive<Archive> {
public:
    // Every class object and container is loaded as a named element.
    static constexpr bool requires_names = true;

    // Reads the start tag of the next element; a null name reads nothing. A tag that does
    // not parse throws archive_exception(stream_error); one whose bookkeeping attributes are
    // malformed or repeated, xml_archive_exception(unrecognized_xml_syntax). The name read
    // is not compared.
    void load_start(const char* name);

    // Reads the end tag of the current element; a null name reads nothing. A tag that does
    // not parse throws archive_exception(stream_error); so does, with the tag_checking flag,
    // a nested end tag whose name is not `name`.
    void load_end(const char* name);

    // Tokens, from the attributes of the last start tag. The output archive writes every
    // token into the start tag of its element, so a token that tag does not carry throws
    // xml_archive_exception(unrecognized_xml_syntax) rather than taking an earlier tag's
    // value.
    void load_override(version_type& t, int);
    void load_override(object_id_type& t, int);
    void load_override(class_id_type& t, int);
    // Never stored in the document: left as it is.
    void load_override(class_id_optional_type&, int) {}
    void load_override(tracking_type& t, int);

protected:
    explicit basic_xml_iarchive(unsigned int flags)
        : detail::common_iarchive<Archive>(flags), nesting_depth(0) {}
    ~basic_xml_iarchive() override = default;

    // Start tags read by load_start whose end tag load_end has not read yet.
    std::int32_t nesting_depth;

    // Throws for a piece of the document that did not read: when the archive's UTF-8 facet
    // has refused octets of the document (malformed UTF-8, which a file stream shows its
    // reader as the end of the input), dataflow_exception(invalid_multibyte_conversion);
    // otherwise `otherwise`.
    template <class Exception>
    [[noreturn]] void refuse_piece(const Exception& otherwise) {
        if (this->This()->utf8_refused())
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::invalid_multibyte_conversion);
        throw otherwise;
    }

    // The attributes of the last start tag; throws when `carried` is false.
    static void require(bool carried) {
        if (!carried) throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    }
};

}  // namespace kelvo::archive

#endif
