#ifndef KELVO_ARCHIVE_DETAIL_XML_REFERENCE_HPP
#define KELVO_ARCHIVE_DETAIL_XML_REFERENCE_HPP

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// The forms of a reference the XML readers decode in text and in class names.
enum class xml_reference_form : unsigned char {
    amp,          // &amp;
    lt,           // &lt;
    gt,           // &gt;
    apos,         // &apos;
    quot,         // &quot;
    decimal,      // &#65;
    hexadecimal,  // &#x41; (the x in lower case only)
};

// A reference decoded: the character it stands for and how it was written.
struct xml_reference {
    wchar_t character;
    xml_reference_form form;
};

// Decodes the entity or character reference that begins at p, one of [first, last): the five
// entities, or '&#' and decimal digits or '&#x' and hexadecimal digits of either case, then
// ';'. A character reference must name a character XML allows and fit in 32 bits. On success
// p is moved past the ';'; otherwise nothing is taken and false returned.
KELVO_WSERIALIZATION_DECL bool take_xml_reference(const wchar_t*& p, const wchar_t* last,
                                                  xml_reference& decoded) noexcept;

}  // namespace kelvo::archive::detail

#endif
