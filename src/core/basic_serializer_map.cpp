/*
 * Keeps at most one serializer per type, matched by type description; insert() returns false when
 * that type already has one.
 */
#include <kelvo/archive/detail/basic_serializer_map.hpp>

namespace kelvo::archive::detail {

basic_serializer_map::basic_serializer_map() = default;
basic_serializer_map::~basic_serializer_map() = default;

bool basic_serializer_map::insert(const basic_serializer* s) {
    return map_.insert(s).second;
}

const basic_serializer* basic_serializer_map::tfind(
    const kelvo::serialization::extended_type_info& type) const {
    const auto it = map_.find(type);
    return it == map_.end() ? nullptr : *it;
}

void basic_serializer_map::erase(const basic_serializer* s) noexcept {
    // find() matches by type, so the pointer check keeps a rejected duplicate from removing the
    // registered serializer.
    const auto it = map_.find(s);
    if (it != map_.end() && *it == s) map_.erase(it);
}

}  // namespace kelvo::archive::detail
