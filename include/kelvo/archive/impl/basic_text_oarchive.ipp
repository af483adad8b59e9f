#ifndef KELVO_ARCHIVE_IMPL_BASIC_TEXT_OARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_TEXT_OARCHIVE_IPP

// The bodies of basic_text_oarchive's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_text_oarchive.hpp>

#include <cstring>

namespace kelvo::archive {

template <class Archive>
void basic_text_oarchive<Archive>::init() {
    const std::string signature(ARCHIVE_SIGNATURE());
    this->end_preamble();
    impl().save(signature);
    const unsigned int version = ARCHIVE_VERSION() & 0xFFu;
    this->end_preamble();
    newtoken();
    primitive().save(version);
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(version_type t, int) {
    this->end_preamble();
    newtoken();
    primitive().save(static_cast<unsigned int>(t.value()));
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(object_id_type t, int) {
    pending_separator = separator_newline;
    newtoken();
    primitive().save(static_cast<unsigned int>(t.value()));
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(object_reference_type t, int) {
    pending_separator = separator_newline;
    newtoken();
    primitive().save(static_cast<unsigned int>(t.value()));
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(class_id_type t, int) {
    this->end_preamble();
    newtoken();
    primitive().save(static_cast<int>(t.value()));
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(class_id_reference_type t, int) {
    this->end_preamble();
    newtoken();
    primitive().save(static_cast<int>(t.value()));
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(const class_name_type& t, int) {
    const std::string name(t.t);
    this->end_preamble();
    impl().save(name);
}

template <class Archive>
void basic_text_oarchive<Archive>::save_override(tracking_type t, int) {
    this->end_preamble();
    newtoken();
    primitive().save(t.value());
}

}  // namespace kelvo::archive

#endif
