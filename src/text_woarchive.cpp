/*
 * Instantiates the three class templates that take text_woarchive as their argument, and defines
 * that class's destructor out of line.
 */
#include <kelvo/archive/text_woarchive.hpp>

#include <kelvo/archive/impl/text_woarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_oarchive<text_woarchive>;
template class basic_text_oarchive<text_woarchive>;
template class text_woarchive_impl<text_woarchive>;

text_woarchive::~text_woarchive() = default;

}  // namespace kelvo::archive
