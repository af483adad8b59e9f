#ifndef KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP
#define KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP

#include <cstddef>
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

    // The bookkeeping attributes a start tag carried.
    struct attribute_set {
        bool class_id = false;   // class id or class id reference
        bool object_id = false;  // object id or object reference
        bool class_name = false;
        bool tracking = false;
        bool version = false;
    };

    // What the last parses recognised. Each parse overwrites only the fields it matched.
    struct return_values {
        std::wstring element_name;    // name of the last start or end tag
        std::wstring text;            // decoded text of the last text value
        std::int32_t class_id = 0;    // last class id or class id reference attribute
        std::uint32_t object_id = 0;  // last object id or object reference attribute
        std::uint32_t version = 0;    // last version attribute (the root's after the header)
        bool tracking = false;        // last tracking attribute: 0 or 1
        std::wstring class_name;      // class name attribute, or the root's signature
        attribute_set carried;        // the attributes of the last start tag (or root tag)
    };

    // Builds the character classes, then the rules.
    basic_xml_grammar();
    ~basic_xml_grammar();

    // Reads and checks the document header: XML declaration, document type line and root
    // start tag with the archive signature and version. Throws xml_archive_exception
    // (unrecognized_xml_syntax) for a header that does not parse and archive_exception
    // (invalid_signature) for another signature.
    void init(std::wistream& is);

    // Reads one start tag up to its '>'; true if it matched. Empties class_name and
    // `carried` first. A bookkeeping attribute is recognised by its exact name only, and its
    // value must read as what the output archive writes; a tag with a bookkeeping attribute
    // whose value does not, one given twice, or a foreign attribute whose name begins with a
    // bookkeeping name throws xml_archive_exception(unrecognized_xml_syntax).
    bool parse_start_tag(std::wistream& is);

    // Reads one end tag up to its '>'; true if it matched.
    bool parse_end_tag(std::wistream& is);

    // Reads one text value up to the next '<', which is put back into the stream. On success
    // the decoded text is stored in s (and stays in results.text); otherwise s is left as it
    // was.
    bool parse_string(std::wistream& is, std::wstring& s);

    // As parse_string, but the decoded text is left in results.text only, for a caller that
    // takes it from there without a copy.
    bool parse_text(std::wistream& is);

    // Consumes the root end tag (up to the next '>', reading at most windup_limit characters)
    // if the stream is still good; reports nothing.
    void windup(std::wistream& is);

    // Reads the stream up to and including `delimiter` into the piece buffer and matches
    // `rule_` from the buffer's start. False when the input ends or the stream buffer fails
    // before the delimiter, or when the rule does not match. Throws archive_exception
    // (stream_error) when the stream has already failed.
    //
    // The characters are taken from the stream buffer directly, so the stream's exception
    // mask never turns a failed piece into an exception of the stream's own: the caller
    // reports it with one of the library's exceptions. The stream still gets the state bits
    // that the standard input functions would set (eofbit and failbit at the end of the
    // input, badbit when the buffer throws); the exception that setting a masked bit raises
    // is dropped.
    bool my_parse(std::wistream& is, const rule_t& rule_, wchar_t delimiter);

    // The most characters the wind-up reads: room for the root end tag and white space.
    static constexpr std::size_t windup_limit = 1024;

    return_values results;

    // The rules. Each entry point's rule ends with its delimiter character.
    rule_t S, Eq, NameFirstChar, NameRestChars, Name;
    rule_t XMLDecl, XMLDeclRest, DoctypeDecl, DoctypeRest, RootStartTag, SignatureAttr;
    rule_t STag, ETag, Attributes, Attribute, ClassIdAttr, ObjectIdAttr, ClassNameAttr,
        ClassNameText, ClassNameUnit, ClassNameAmp, ClassNameLt, ClassNameGt, ClassNameQuot,
        ClassNameApos, ClassNameCharRef, TrackingAttr, VersionAttr, OtherAttr;
    rule_t Content, CharData, TextChars, Reference, AmpEntity, LtEntity, GtEntity, AposEntity,
        QuotEntity, CharRef, DecCharRef, HexCharRef;

private:
    // How reading a piece ended.
    enum class piece_end { delimiter, end_of_input, buffer_failed, too_long };

    // Reads the stream buffer up to and including `delimiter`, at most `limit` characters,
    // into `piece`.
    piece_end read_piece(std::wistream& is, wchar_t delimiter, std::size_t limit);
    // Matches `rule_` against the whole of `piece`.
    bool match_piece(const rule_t& rule_);
    // Gives back the storage of a long piece, so that one large value does not keep it.
    void release_long_piece() noexcept;

    // The characters of the piece being parsed; kept between pieces so that its storage is
    // reused (up to one block).
    std::wstring piece;
    // Set while a start tag is parsed when one of its bookkeeping attributes is malformed,
    // repeated or imitated by a foreign name.
    bool attribute_refused = false;
};

}  // namespace kelvo::archive

#endif
