/*
 * Gives the pointer serializers their base behaviour: both flags answer false, in step with
 * save_construct() writing nothing and load_construct() reading nothing from the archive.
 */
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/basic_pointer_oserializer.hpp>

namespace kelvo::archive::detail {

basic_pointer_oserializer::basic_pointer_oserializer(
    const kelvo::serialization::extended_type_info& eti) noexcept
    : basic_serializer(eti) {}
basic_pointer_oserializer::~basic_pointer_oserializer() = default;

bool basic_pointer_oserializer::saves_construct_data() const noexcept {
    return false;
}
void basic_pointer_oserializer::save_construct(basic_oarchive&, const void*) const {}

basic_pointer_iserializer::basic_pointer_iserializer(
    const kelvo::serialization::extended_type_info& eti) noexcept
    : basic_serializer(eti) {}
basic_pointer_iserializer::~basic_pointer_iserializer() = default;

bool basic_pointer_iserializer::constructs_from_data() const noexcept {
    return false;
}
// The object comes from the type description alone; extended_type_info::construct() itself throws
// unregistered_class.
void* basic_pointer_iserializer::load_construct(basic_iarchive&, unsigned int) const {
    return get_eti().construct();
}
std::size_t basic_pointer_iserializer::object_size() const noexcept {
    return 0;
}
// If the control block cannot be allocated, shared_ptr calls the deleter on the object before
// throwing, so the object is not leaked.
std::shared_ptr<void> basic_pointer_iserializer::share(void* object, object_deleter deleter) const {
    return std::shared_ptr<void>(object, deleter);
}

}  // namespace kelvo::archive::detail
