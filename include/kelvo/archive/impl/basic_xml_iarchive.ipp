#ifndef KELVO_ARCHIVE_IMPL_BASIC_XML_IARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_XML_IARCHIVE_IPP

// The bodies of basic_xml_iarchive's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_xml_iarchive.hpp>

namespace kelvo::archive {

template <class Archive>
void basic_xml_iarchive<Archive>::load_start(const char* name) {
    this->check_usable();
    if (name == nullptr) return;
    Archive& ar = *this->This();
    if (!ar.xml_scan.parse_start_tag(ar.get_is()))
        refuse_piece(archive_exception(archive_exception::stream_error));
    ++nesting_depth;
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_end(const char* name) {
    this->check_usable();
    if (name == nullptr) return;
    Archive& ar = *this->This();
    if (!ar.xml_scan.parse_end_tag(ar.get_is()))
        refuse_piece(archive_exception(archive_exception::stream_error));
    // The end tag of a top-level element is never compared.
    if (--nesting_depth == 0) return;
    if ((this->get_flags() & tag_checking) == 0) return;
    if (!ar.xml_scan.element_name_is(name))
        throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(version_type& t, int) {
    const auto& results = this->This()->xml_scan.results;
    require(results.carried.version);
    t = version_type(results.version);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(object_id_type& t, int) {
    const auto& results = this->This()->xml_scan.results;
    require(results.carried.object_id);
    t = object_id_type(results.object_id);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(class_id_type& t, int) {
    const auto& results = this->This()->xml_scan.results;
    require(results.carried.class_id);
    t = class_id_type(results.class_id);
}

template <class Archive>
void basic_xml_iarchive<Archive>::load_override(tracking_type& t, int) {
    const auto& results = this->This()->xml_scan.results;
    require(results.carried.tracking);
    t = tracking_type(results.tracking);
}

}  // namespace kelvo::archive

#endif
