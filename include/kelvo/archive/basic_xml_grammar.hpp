#ifndef KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP
#define KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP

#include <cstdint>
#include <istream>
#include <string>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/xml_character_classes.hpp>
#include <kelvo/quira/grammar.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/rule.hpp>
#include <kelvo/quira/scanner.hpp>

namespace kelvo::archive {

// The grammar of the XML archive document, read one piece at a time: the header, a start
// tag, an end tag, a text value, the root end tag. Only the wide-character form exists.
template <class CharT>
class basic_xml_grammar;

// Reads the pieces of an XML archive document from a wide stream. Each entry point reads up
// to and including one delimiter character, matches one rule against what it read and leaves
// the recognised values in `results`. The rules refer to one another by address, so a grammar
// is built in place and is neither copied nor moved.
template <>
class KELVO_WSERIALIZATION_DECL basic_xml_grammar<wchar_t>
    : public quira::grammar<basic_xml_grammar<wchar_t>, quira::parser_context<quira::nil_t>>,
      public detail::xml_character_classes {
public:
    using char_type = wchar_t;
    using string_type = std::wstring;
    using istream_type = std::wistream;
    using iterator_type = std::wstring::iterator;
    using scanner_t = quira::scanner<iterator_type, quira::scanner_policies<>>;
    using rule_t = quira::rule<scanner_t, quira::nil_t, quira::nil_t>;

    // What the last parses recognised. Each parse overwrites only the fields it matched.
    struct return_values {
        std::wstring element_name;    // name of the last start or end tag
        std::wstring text;            // decoded text of the last text value
        std::int32_t class_id = 0;    // last class id or class id reference attribute
        std::uint32_t object_id = 0;  // last object id or object reference attribute
        std::uint32_t version = 0;    // last version attribute (the root's after the header)
        bool tracking = false;        // last tracking attribute: its value is not 0
        std::wstring class_name;      // class name attribute, or the root's signature
    };

    // Builds the character classes, then the rules.
    basic_xml_grammar();
    ~basic_xml_grammar();

    // Reads and checks the document header: XML declaration, document type line and root
    // start tag with the archive signature and version. Throws xml_archive_exception
    // (unrecognized_xml_syntax) for a header that does not parse and archive_exception
    // (invalid_signature) for another signature.
    void init(std::wistream& is);

    // Reads one start tag up to its '>'; true if it matched. Empties class_name first.
    bool parse_start_tag(std::wistream& is);

    // Reads one end tag up to its '>'; true if it matched.
    bool parse_end_tag(std::wistream& is);

    // Reads one text value up to the next '<', which is put back into the stream. On success
    // the decoded text is stored in s; otherwise s is left as it was.
    bool parse_string(std::wistream& is, std::wstring& s);

    // Consumes the root end tag (up to the next '>') if the stream is still good; reports
    // nothing.
    void windup(std::wistream& is);

    // Reads the stream up to and including `delimiter` into the piece buffer and matches
    // `rule_` from the buffer's start. False when the input ends or fails before the
    // delimiter, or when the rule does not match. Throws archive_exception (stream_error)
    // when the stream has already failed.
    bool my_parse(std::wistream& is, const rule_t& rule_, wchar_t delimiter);

    return_values results;

    // The rules. Each entry point's rule ends with its delimiter character.
    rule_t S, Eq, NameFirstChar, NameRestChars, Name;
    rule_t XMLDecl, XMLDeclRest, DoctypeDecl, DoctypeRest, RootStartTag, SignatureAttr;
    rule_t STag, ETag, Attributes, Attribute, ClassIdAttr, ObjectIdAttr, ClassNameAttr,
        ClassNameText, ClassNameUnit, ClassNameAmp, ClassNameLt, ClassNameGt, TrackingAttr,
        VersionAttr, OtherAttr;
    rule_t Content, CharData, TextChars, Reference, AmpEntity, LtEntity, GtEntity, AposEntity,
        QuotEntity, CharRef, DecCharRef, HexCharRef;

private:
    // The characters of the piece being parsed; kept between pieces so that its storage is
    // reused.
    std::wstring piece;
};

}  // namespace kelvo::archive

#endif
