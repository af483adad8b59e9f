/*
 * Instantiates the wide XML input archive's class templates explicitly, so their member
 * definitions from the .ipp include are compiled in this unit.
 */
#include <kelvo/archive/xml_wiarchive.hpp>

#include <kelvo/archive/impl/xml_wiarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_iarchive<xml_wiarchive>;
template class basic_xml_iarchive<xml_wiarchive>;
template class xml_wiarchive_impl<xml_wiarchive>;

xml_wiarchive::xml_wiarchive(std::wistream& is, unsigned int flags)
    : xml_wiarchive_impl<xml_wiarchive>(is, flags) {}

xml_wiarchive::~xml_wiarchive() = default;

}  // namespace kelvo::archive
