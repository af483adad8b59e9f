#ifndef KELVO_ARCHIVE_DETAIL_XML_CHARACTER_CLASSES_HPP
#define KELVO_ARCHIVE_DETAIL_XML_CHARACTER_CLASSES_HPP

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/quira/chset.hpp>

namespace kelvo::archive::detail {

// The character classes of XML 1.0 that the XML grammar reads names, white space and text
// by, as character sets built from the productions of xml_char_ranges.hpp (the scanner's
// predicates, xml_char_predicates.hpp, come from the same). The sets start empty;
// init_chset() builds them. A grammar may derive from this struct,
// so that the nine sets and init_chset() are its own members.
struct KELVO_WSERIALIZATION_DECL xml_character_classes {
    xml_character_classes();
    ~xml_character_classes();

    // Builds all nine sets and assigns them to the members, replacing what they held. The
    // result is the same on every call.
    void init_chset();

    quira::chset<wchar_t> base_char;       // [85] BaseChar
    quira::chset<wchar_t> ideographic;     // [86] Ideographic
    quira::chset<wchar_t> xml_char;        // [2] Char, up to U+FFFD
    quira::chset<wchar_t> letter;          // [84] Letter: base_char and ideographic
    quira::chset<wchar_t> digit;           // [88] Digit
    quira::chset<wchar_t> combining_char;  // [87] CombiningChar
    quira::chset<wchar_t> extender;        // [89] Extender
    quira::chset<wchar_t> xml_space;       // the four characters of [3] S
    quira::chset<wchar_t> name_char;       // [4] NameChar
};

// [2] Char, every character a document may hold.
KELVO_WSERIALIZATION_DECL quira::chset<wchar_t> xml_document_chars();

// The characters that may begin a name: the letters of `classes` (built), '_' and ':'.
KELVO_WSERIALIZATION_DECL quira::chset<wchar_t> xml_name_first_chars(
    const xml_character_classes& classes);

}  // namespace kelvo::archive::detail

#endif
