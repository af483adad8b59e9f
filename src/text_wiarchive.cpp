/*
 * Instantiates the three class templates that take text_wiarchive as their argument, and defines
 * that class's destructor out of line.
 */
#include <kelvo/archive/text_wiarchive.hpp>

#include <kelvo/archive/impl/text_wiarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_iarchive<text_wiarchive>;
template class basic_text_iarchive<text_wiarchive>;
template class text_wiarchive_impl<text_wiarchive>;

text_wiarchive::~text_wiarchive() = default;

}  // namespace kelvo::archive
