#ifndef KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP
#define KELVO_ARCHIVE_BASIC_XML_GRAMMAR_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/xml_character_classes.hpp>
#include <kelvo/archive/detail/xml_piece_reader.hpp>
#include <kelvo/archive/detail/xml_piece_values.hpp>
#include <kelvo/quira/grammar.hpp>
#include <kelvo/quira/nil.hpp>
#include <kelvo/quira/rule.hpp>
#include <kelvo/quira/scanner.hpp>

namespace kelvo::archive {

// The grammar of the XML archive document, read one piece at a time: the header, a start
// tag, an end tag, a text value, the root end tag. Only the wide-character form exists.
//
// Besides what the output archive writes, it takes what XML 1.0 allows other tools to write:
// a byte order mark, an XML declaration in either quoting with an optional UTF-8 encoding
// and standalone declaration, or none; no document type declaration; comments and processing
// instructions before a tag or inside text; CDATA sections in text; empty-element tags;
// attribute values in apostrophes; white space around '=' and before '>' or '/>'.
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

    // The bookkeeping attributes a start tag carried, and what the last parses recognised
    // (each parse overwrites only the fields it matched).
    using attribute_set = detail::xml_attribute_set;
    using return_values = detail::xml_piece_values;

    // Builds the character classes, then the rules.
    basic_xml_grammar();
    ~basic_xml_grammar();

    // Reads and checks the document header: byte order mark, XML declaration, document type
    // line (each optional, comments and processing instructions around them) and root start
    // tag with the archive signature and version. Throws xml_archive_exception
    // (unrecognized_xml_syntax) for a header that does not parse and archive_exception
    // (invalid_signature) for another signature.
    void init(std::wistream& is);

    // Reads one start tag up to its '>', the comments and processing instructions before it
    // skipped; true if it matched. Empties class_name and `carried` first. After an
    // empty-element tag (`<name/>`) it reads nothing and returns false until the element's
    // end is taken by parse_end_tag. A bookkeeping attribute is recognised by its exact name
    // only, and its value must read as what the output archive writes; a tag with a
    // bookkeeping attribute whose value does not, one given twice, or a foreign attribute
    // whose name begins with a bookkeeping name throws
    // xml_archive_exception(unrecognized_xml_syntax).
    bool parse_start_tag(std::wistream& is);

    // Reads one end tag up to its '>', the comments and processing instructions before it
    // skipped; true if it matched. After an empty-element tag it reads nothing: the element
    // ends there, and results.element_name is still its name.
    bool parse_end_tag(std::wistream& is);

    // Reads one text value up to the '<' of the next tag, which is taken too (the next piece
    // begins with it: see tag_opened). Comments and processing instructions in the text are
    // skipped, CDATA sections taken as they stand, so a text split by them is one value; a
    // literal "]]>" refuses it. After an empty-element tag, or with the '<' already taken,
    // the text is empty and nothing is read. On success the decoded text is stored in s (and
    // stays in results.text); otherwise s is left as it was.
    bool parse_string(std::wistream& is, std::wstring& s);

    // As parse_string, but the decoded text is left in results.text only, for a caller that
    // takes it from there without a copy.
    bool parse_text(std::wistream& is);

    // Consumes the root end tag (up to the next '>', reading at most windup_limit characters)
    // if the stream is still good; reports nothing.
    void windup(std::wistream& is);

    // Whether the last start tag was an empty-element tag whose end parse_end_tag has not
    // taken yet.
    bool empty_element_open() const noexcept { return empty_element; }
    // Whether the '<' that begins the next piece has been taken already, by a text value.
    bool tag_opened() const noexcept { return lt_taken; }
    // Forgets where the last document stopped (an empty element open, a '<' taken), for a
    // grammar that reads another document without init.
    void restart() noexcept {
        empty_element = false;
        lt_taken = false;
    }

    // Reads the stream up to and including `delimiter` into the piece buffer (after the '<'
    // a text value took, if any) and matches `rule_` from the buffer's start. False when the
    // input ends or the stream buffer fails before the delimiter, or when the rule does not
    // match. Throws archive_exception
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
    static constexpr std::size_t windup_limit = detail::xml_windup_limit;

    return_values results;

    // The rules. Each entry point's rule ends with its delimiter character.
    rule_t S, Eq, NameFirstChar, NameRestChars, Name;
    rule_t XMLDecl, VersionInfo, XMLDeclRest, EncodingDecl, EncName, SDDecl, YesNo, DoctypeDecl,
        DoctypeRest, RootStartTag, SignatureAttr;
    rule_t Comment, PI, PITarget, CDSect;
    rule_t STag, ETag, TagEnd, Attributes, Attribute, ClassIdAttr, ObjectIdAttr, ClassNameAttr,
        ClassNameText, ClassNameTextApos, ClassNameUnit, ClassNameUnitApos, ClassNameRef,
        ClassNameAmp, ClassNameLt, ClassNameGt, ClassNameQuot, ClassNameApos, ClassNameCharRef,
        TrackingAttr, VersionAttr, OtherAttr;
    rule_t Content, CharData, TextChars, Reference, AmpEntity, LtEntity, GtEntity, AposEntity,
        QuotEntity, CharRef, DecCharRef, HexCharRef;

private:
    using piece_end = detail::xml_piece_reader::piece_end;

    // The markup a piece read up to '>' begins with, after white space.
    enum class markup { comment, processing_instruction, cdata, other };

    // Reads the stream buffer up to and including `delimiter`, at most `limit` characters,
    // into `piece`, after the '<' a text value took (not counted in `limit`), through the
    // piece reader the XML scanner uses too.
    piece_end read_piece(std::wistream& is, wchar_t delimiter, std::size_t limit);
    // read_piece without a limit, the stream's state bits set when it ends otherwise than at
    // the delimiter (then false).
    bool read_to(std::wistream& is, wchar_t delimiter);
    // Reads on, one '>' at a time, until the piece ends with the closing text of `kind`.
    bool complete_markup(std::wistream& is, markup kind);
    // While the piece is a comment or a processing instruction: completes and checks it, then
    // reads the next piece up to '>'. False when one is malformed or the input ends.
    bool skip_misc(std::wistream& is);
    // read_to '>' and skip_misc: the next piece that is neither.
    bool read_past_misc(std::wistream& is);
    // Reads the text after a '<' that begins a comment, processing instruction or CDATA
    // section inside a text value; a CDATA section's characters are appended to the text.
    bool read_markup_in_text(std::wistream& is);
    // Matches `rule_` from the start of `piece`.
    bool match_piece(const rule_t& rule_);
    // Matches `rule_` against the whole of `piece`.
    bool match_whole(const rule_t& rule_);
    // Gives back the storage of a long piece, so that one large value does not keep it.
    void release_long_piece() noexcept;

    detail::xml_piece_reader reader;
    // The characters of the piece being parsed, its delimiter included; kept between pieces
    // so that its storage is reused (up to one block).
    std::wstring piece;
    // Set while a start tag is parsed when one of its bookkeeping attributes is malformed,
    // repeated or imitated by a foreign name.
    bool attribute_refused = false;
    // Set by an empty-element tag until its end is taken.
    bool empty_element = false;
    // Set when a text value has taken the '<' of the next tag.
    bool lt_taken = false;
};

}  // namespace kelvo::archive

#endif
