/*
 * Holds a copy of the clashing key, cut to fit key_.
 */
#include <kelvo/archive/duplicate_export_key.hpp>

#include <cstring>

namespace kelvo::archive {

duplicate_export_key::duplicate_export_key(const char* key) noexcept
    : archive_exception(unregistered_class) {
    std::strncpy(key_, key, sizeof key_ - 1);
    // strncpy() writes no terminator when the key fills the space.
    key_[sizeof key_ - 1] = '\0';
}

duplicate_export_key::~duplicate_export_key() = default;

}  // namespace kelvo::archive
