#ifndef KELVO_ARCHIVE_IMPL_BASIC_TEXT_IARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_TEXT_IARCHIVE_IPP

// The bodies of basic_text_iarchive's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_text_iarchive.hpp>

#include <cstring>

namespace kelvo::archive {

template <class Archive>
void basic_text_iarchive<Archive>::load_override(version_type& t, int) {
    unsigned int value = 0;
    primitive().load(value);
    t = version_type(value);
}

template <class Archive>
void basic_text_iarchive<Archive>::load_override(object_id_type& t, int) {
    unsigned int value = 0;
    primitive().load(value);
    t = object_id_type(value);
}

template <class Archive>
void basic_text_iarchive<Archive>::load_override(class_id_type& t, int) {
    int value = 0;
    primitive().load(value);
    t = class_id_type(value);
}

template <class Archive>
void basic_text_iarchive<Archive>::load_override(tracking_type& t, int) {
    bool value = false;
    primitive().load(value);
    t = tracking_type(value);
}

template <class Archive>
void basic_text_iarchive<Archive>::load_override(class_name_type& t, int) {
    std::string name;
    if (!impl().load_at_most(name, class_name_type::max_length)) {
        throw archive_exception(archive_exception::class_name_too_long);
    }
    std::memcpy(t.t, name.c_str(), name.size() + 1);
}

template <class Archive>
void basic_text_iarchive<Archive>::init() {
    const char* const signature = ARCHIVE_SIGNATURE();
    std::string stored;
    // A stored length other than the signature's cannot match: no characters are read.
    if (!impl().load_signature(stored, std::strlen(signature)) || stored != signature) {
        throw archive_exception(archive_exception::invalid_signature);
    }
    unsigned int version = 0;
    primitive().load(version);
    this->set_library_version(version);
    if ((ARCHIVE_VERSION() & 0xFFu) < version) {
        throw archive_exception(archive_exception::unsupported_version);
    }
}

}  // namespace kelvo::archive

#endif
