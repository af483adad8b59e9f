/*
 * Instantiates each template layer beneath the wide binary output archive, using the member
 * definitions the .ipp brings in, and defines the constructor, which only forwards to the
 * implementation layer.
 */
#include <kelvo/archive/binary_woarchive.hpp>

#include <kelvo/archive/impl/binary_woarchive_impl.ipp>

namespace kelvo::archive {

template class detail::common_oarchive<binary_woarchive>;
template class basic_binary_oarchive<binary_woarchive>;
template class basic_binary_oprimitive<binary_woarchive, std::wostream>;
template class binary_woarchive_impl<binary_woarchive>;

binary_woarchive::binary_woarchive(std::wostream& os, unsigned int flags)
    : binary_woarchive_impl<binary_woarchive>(os, flags) {}

binary_woarchive::~binary_woarchive() = default;

}  // namespace kelvo::archive
