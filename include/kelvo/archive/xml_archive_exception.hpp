#ifndef KELVO_ARCHIVE_XML_ARCHIVE_EXCEPTION_HPP
#define KELVO_ARCHIVE_XML_ARCHIVE_EXCEPTION_HPP

#include <kelvo/config.hpp>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

// An error particular to the XML archives; also an archive_exception, sharing its code member.
class KELVO_WSERIALIZATION_DECL xml_archive_exception : public virtual archive_exception {
public:
    enum exception_code : int {
        unrecognized_xml_syntax,
        xml_tag_mismatch,
        invalid_xml_tag_name,
        // A character XML 1.0 does not allow in a document, refused by the XML writer. Its
        // value is one no archive_exception code has, so that a handler catching
        // archive_exception never reads it as one of those (3 to 10 are archive_exception's).
        invalid_xml_character = 20,
    };

    explicit xml_archive_exception(exception_code c) noexcept
        : archive_exception(static_cast<archive_exception::exception_code>(c)) {}
    ~xml_archive_exception() override;

    const char* what() const noexcept override;
};

}  // namespace kelvo::archive

#endif
