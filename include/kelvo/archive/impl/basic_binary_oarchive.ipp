#ifndef KELVO_ARCHIVE_IMPL_BASIC_BINARY_OARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_BINARY_OARCHIVE_IPP

// The bodies of basic_binary_oarchive's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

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
