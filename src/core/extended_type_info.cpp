#include <kelvo/serialization/extended_type_info.hpp>

namespace kelvo::serialization {

extended_type_info::~extended_type_info() = default;

}  // namespace kelvo::serialization
