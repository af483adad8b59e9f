#ifndef KELVO_ARCHIVE_BASIC_ARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_ARCHIVE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstdint>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

namespace detail {

// A bookkeeping value of its own type, so that every archive has a distinct save and load for
// it. Built explicitly from its integer; reads back as that integer.
template <class Tag, class T>
class token {
public:
    using value_type = T;

    constexpr token() noexcept : t_() {}
    constexpr explicit token(T t) noexcept : t_(t) {}

    constexpr operator T() const noexcept { return t_; }
    constexpr T value() const noexcept { return t_; }

    friend constexpr bool operator==(token a, token b) noexcept { return a.t_ == b.t_; }
    friend constexpr bool operator!=(token a, token b) noexcept { return a.t_ != b.t_; }
    friend constexpr bool operator<(token a, token b) noexcept { return a.t_ < b.t_; }

private:
    T t_;
};

struct version_tag;
struct object_id_tag;
struct object_reference_tag;
struct class_id_tag;
struct class_id_optional_tag;
struct class_id_reference_tag;
struct tracking_tag;

}  // namespace detail

// Version number of a class as saved.
using version_type = detail::token<detail::version_tag, std::uint32_t>;
// Id given to a tracked object where it is first saved.
using object_id_type = detail::token<detail::object_id_tag, std::uint32_t>;
// Reference to an object saved earlier in the same archive.
using object_reference_type = detail::token<detail::object_reference_tag, std::uint32_t>;
// Id of a class within the archive.
using class_id_type = detail::token<detail::class_id_tag, std::int32_t>;
// A class id that a format may leave out.
using class_id_optional_type = detail::token<detail::class_id_optional_tag, std::int32_t>;
// Reference to a class id that appeared earlier.
using class_id_reference_type = detail::token<detail::class_id_reference_tag, std::int32_t>;
// Whether objects of a class are tracked.
using tracking_type = detail::token<detail::tracking_tag, bool>;

// The exported name of a class, in a NUL-terminated buffer owned by the caller. A buffer that a
// name is loaded into holds buffer_size characters: at most 127 of name and the terminator.
class class_name_type {
public:
    static constexpr std::size_t buffer_size = 128;
    static constexpr std::size_t max_length = buffer_size - 1;

    explicit class_name_type(char* buffer) noexcept : t(buffer) {}
    explicit class_name_type(const char* name) noexcept : t(const_cast<char*>(name)) {}

    operator const char*() const noexcept { return t; }
    operator char*() noexcept { return t; }

    char* t;
};

// The texts and numbers every archive header and every XML attribute name is made of.
KELVO_SERIALIZATION_DECL const char* ARCHIVE_SIGNATURE() noexcept;
// The library version written into headers; readers refuse archives newer than this.
KELVO_SERIALIZATION_DECL unsigned int ARCHIVE_VERSION() noexcept;

KELVO_SERIALIZATION_DECL const char* VERSION() noexcept;
KELVO_SERIALIZATION_DECL const char* OBJECT_ID() noexcept;
KELVO_SERIALIZATION_DECL const char* OBJECT_REFERENCE() noexcept;
KELVO_SERIALIZATION_DECL const char* CLASS_ID() noexcept;
KELVO_SERIALIZATION_DECL const char* CLASS_ID_REFERENCE() noexcept;
KELVO_SERIALIZATION_DECL const char* CLASS_NAME() noexcept;
KELVO_SERIALIZATION_DECL const char* TRACKING() noexcept;

// The bits of the flags word every archive constructor takes.
enum archive_flags : unsigned int {
    no_header = 1,        // neither write nor read the archive header (and XML root end tag)
    no_codecvt = 2,       // leave the stream's locale alone: install no conversion facet
    tag_checking = 4,     // the XML reader compares end-tag names with the expected ones
    integrity_check = 8,  // the writer appends a CRC-32C of what it wrote; the reader's close()
                          // refuses an archive whose checksum does not match
    no_indent = 16        // the XML writer puts no tabs before its tags (line feeds stay)
};

}  // namespace kelvo::archive

#endif
