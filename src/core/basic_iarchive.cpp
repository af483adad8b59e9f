#include <kelvo/archive/detail/basic_iarchive.hpp>

namespace kelvo::archive::detail {

class basic_iarchive_impl {};

basic_iarchive::basic_iarchive(unsigned int flags)
    : flags_(flags),
      library_version_(ARCHIVE_VERSION()),
      pimpl_(std::make_unique<basic_iarchive_impl>()) {}

basic_iarchive::~basic_iarchive() = default;

}  // namespace kelvo::archive::detail
