#include <kelvo/archive/detail/basic_oarchive.hpp>

namespace kelvo::archive::detail {

class basic_oarchive_impl {};

basic_oarchive::basic_oarchive(unsigned int flags)
    : flags_(flags), pimpl_(std::make_unique<basic_oarchive_impl>()) {}

basic_oarchive::~basic_oarchive() = default;

}  // namespace kelvo::archive::detail
