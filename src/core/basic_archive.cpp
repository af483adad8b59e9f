#include <kelvo/archive/basic_archive.hpp>

namespace kelvo::archive {

// The signature doubles as the XML root element's name, so it must stay an XML name.
const char* ARCHIVE_SIGNATURE() noexcept {
    return "kelvo_serialization";
}

unsigned int ARCHIVE_VERSION() noexcept {
    return 1;
}

// VERSION() is also the literal name of the XML root's version attribute, and
// CLASS_ID_REFERENCE() must begin with CLASS_ID(): the XML reader recognises both by prefix.
const char* VERSION() noexcept {
    return "version";
}
const char* OBJECT_ID() noexcept {
    return "object_id";
}
const char* OBJECT_REFERENCE() noexcept {
    return "object_id_reference";
}
const char* CLASS_ID() noexcept {
    return "class_id";
}
const char* CLASS_ID_REFERENCE() noexcept {
    return "class_id_reference";
}
const char* CLASS_NAME() noexcept {
    return "class_name";
}
const char* TRACKING() noexcept {
    return "tracking_level";
}

}  // namespace kelvo::archive
