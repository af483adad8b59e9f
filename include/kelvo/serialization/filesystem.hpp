#ifndef KELVO_SERIALIZATION_FILESYSTEM_HPP
#define KELVO_SERIALIZATION_FILESYSTEM_HPP

#include <kelvo/config.hpp>

#include <filesystem>
#include <utility>

#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// The path's native string (a narrow string of the platform's bytes on POSIX), stored as a
// plain string: its bytes exactly in the text and binary archives; in XML as text, converted
// in the global C locale like every narrow string.
template <>
struct value_serializer<std::filesystem::path> {
    template <class Archive>
    static void save(Archive& ar, const std::filesystem::path& p) {
        detail::save_value(ar, p.native());
    }
    template <class Archive>
    static void load(Archive& ar, std::filesystem::path& p) {
        std::filesystem::path::string_type native;
        detail::load_value(ar, native);
        p = std::move(native);
    }
};

}  // namespace kelvo::serialization

#endif
