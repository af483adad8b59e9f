#ifndef KELVO_ARCHIVE_IMPL_BASIC_BINARY_IARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_BINARY_IARCHIVE_IPP

// The bodies of basic_binary_iarchive's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_binary_iarchive.hpp>

#include <cstring>
#include <string>

namespace kelvo::archive {

template <class Archive>
void basic_binary_iarchive<Archive>::init() {
    check_signature();
    unsigned char version = 0;
    implementation().load_binary(&version, 1);
    this->set_library_version(version);
    if (ARCHIVE_VERSION() % 256 < version) {
        throw archive_exception(archive_exception::unsupported_version);
    }
}

template <class Archive>
void basic_binary_iarchive<Archive>::load_override(class_name_type& t, int) {
    const std::size_t length = this->This()->load_length();
    if (length > class_name_type::max_length) {
        throw archive_exception(archive_exception::class_name_too_long);
    }
    char name[class_name_type::buffer_size] = {};
    this->This()->load_binary(name, length);
    std::memcpy(t.t, name, length);
    t.t[length] = '\0';
}

template <class Archive>
void basic_binary_iarchive<Archive>::check_signature() {
    const char* const expected = ARCHIVE_SIGNATURE();
    const std::size_t expected_length = std::strlen(expected);
    const std::size_t length = implementation().load_length();
    std::string signature(length == expected_length ? length : 0, '\0');
    implementation().load_binary(signature.data(), signature.size());
    if (length != expected_length || signature != expected) {
        throw archive_exception(archive_exception::invalid_signature);
    }
}

}  // namespace kelvo::archive

#endif
