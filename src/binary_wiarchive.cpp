#include <kelvo/archive/binary_wiarchive.hpp>

namespace kelvo::archive {

template class detail::common_iarchive<binary_wiarchive>;
template class basic_binary_iarchive<binary_wiarchive>;
template class basic_binary_iprimitive<binary_wiarchive, std::wistream>;
template class binary_wiarchive_impl<binary_wiarchive>;

binary_wiarchive::binary_wiarchive(std::wistream& is, unsigned int flags)
    : binary_wiarchive_impl<binary_wiarchive>(is, flags) {
    // The header goes through This(), so it is handled once the object is a binary_wiarchive.
    if ((flags & no_header) == 0) init();
}

binary_wiarchive::~binary_wiarchive() = default;

}  // namespace kelvo::archive
