/*
 * Instantiates each template layer beneath the wide binary input archive, using the member
 * definitions the .ipp brings in, and defines the constructor, which only forwards to the
 * implementation layer.
 */
#include <kelvo/archive/binary_wiarchive.hpp>

#include <kelvo/archive/impl/binary_wiarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_iarchive<binary_wiarchive>;
template class basic_binary_iarchive<binary_wiarchive>;
template class basic_binary_iprimitive<binary_wiarchive, std::wistream>;
template class binary_wiarchive_impl<binary_wiarchive>;

binary_wiarchive::binary_wiarchive(std::wistream& is, unsigned int flags)
    : binary_wiarchive_impl<binary_wiarchive>(is, flags) {}

binary_wiarchive::~binary_wiarchive() = default;

}  // namespace kelvo::archive
