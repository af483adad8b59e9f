#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/basic_pointer_oserializer.hpp>

namespace kelvo::archive::detail {

basic_pointer_oserializer::basic_pointer_oserializer(
    const kelvo::serialization::extended_type_info& eti) noexcept
    : basic_serializer(eti) {}
basic_pointer_oserializer::~basic_pointer_oserializer() = default;

basic_pointer_iserializer::basic_pointer_iserializer(
    const kelvo::serialization::extended_type_info& eti) noexcept
    : basic_serializer(eti) {}
basic_pointer_iserializer::~basic_pointer_iserializer() = default;

}  // namespace kelvo::archive::detail
