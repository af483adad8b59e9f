#ifndef KELVO_ARCHIVE_IMPL_BASIC_BINARY_OARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_BINARY_OARCHIVE_IPP

// The bodies of basic_binary_oarchive's members, compiled into the library for its own archive;
// included only by the library and by an archive class derived from it (see
// docs/archive-concept.md).

#include <kelvo/archive/basic_binary_oarchive.hpp>

#include <string>

namespace kelvo::archive {

template <class Archive>
void basic_binary_oarchive<Archive>::init() {
    const std::string signature(ARCHIVE_SIGNATURE());
    this->end_preamble();
    implementation().save(signature);
    const auto version = static_cast<unsigned char>(ARCHIVE_VERSION() % 256);
    this->end_preamble();
    implementation().save(version);
}

}  // namespace kelvo::archive

#endif
