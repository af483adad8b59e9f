/*
 * Instantiates the wide XML output archive's class templates explicitly, so their member
 * definitions from the .ipp include are compiled in this unit.
 */
#include <kelvo/archive/xml_woarchive.hpp>

#include <kelvo/archive/impl/xml_woarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_oarchive<xml_woarchive>;
template class basic_xml_oarchive<xml_woarchive>;
template class xml_woarchive_impl<xml_woarchive>;

xml_woarchive::xml_woarchive(std::wostream& os, unsigned int flags)
    : xml_woarchive_impl<xml_woarchive>(os, flags) {}

xml_woarchive::~xml_woarchive() = default;

}  // namespace kelvo::archive
