#ifndef KELVO_ARCHIVE_DUPLICATE_EXPORT_KEY_HPP
#define KELVO_ARCHIVE_DUPLICATE_EXPORT_KEY_HPP

#include <kelvo/config.hpp>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

// Two different classes of the process are exported under one key, so the key names neither:
// saving or loading a pointer through it is refused. The code is unregistered_class (what()
// is "unregistered class", as for a key no class is exported under); key() names the key.
class KELVO_SERIALIZATION_DECL duplicate_export_key : public archive_exception {
public:
    // Keeps a copy of `key` (the first 127 characters; an exported key is no longer).
    explicit duplicate_export_key(const char* key) noexcept;
    ~duplicate_export_key() override;

    const char* key() const noexcept { return key_; }

private:
    char key_[128];
};

}  // namespace kelvo::archive

#endif
