#ifndef KELVO_ARCHIVE_DETAIL_XML_SCANNER_HPP
#define KELVO_ARCHIVE_DETAIL_XML_SCANNER_HPP

#include <cstddef>
#include <istream>
#include <string>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/xml_piece_reader.hpp>
#include <kelvo/archive/detail/xml_piece_values.hpp>

namespace kelvo::archive::detail {

// The XML input archive's reader of document pieces: the header, start tags, end tags, text
// values and the root end tag, scanned by hand straight from the stream buffer's get area.
// It accepts and refuses exactly what basic_xml_grammar<wchar_t> does, piece for piece, and
// leaves the same values in `results` and the stream in the same place and state; the
// grammar remains the reference (fuzz/fuzz_xml_scanner_vs_grammar.cpp holds the two to it).
// The two share the decoding of references (xml_reference.hpp) and the character classes
// (xml_char_predicates.hpp, built from the productions the grammar's sets are built from).
//
// A piece whose delimiter lies in the characters the buffer already holds is parsed where it
// lies; one that spans refills (or a buffer without a get area) is copied first.
class KELVO_WSERIALIZATION_DECL xml_scanner {
public:
    using return_values = xml_piece_values;
    using attribute_set = xml_attribute_set;

    xml_scanner();

    // The most characters of storage kept between values; longer storage is given back, so
    // that one large value does not keep it.
    static constexpr std::size_t kept_capacity = xml_piece_reader::kept_capacity;

    // As basic_xml_grammar<wchar_t>::init.
    void init(std::wistream& is);
    // As basic_xml_grammar<wchar_t>::parse_start_tag.
    bool parse_start_tag(std::wistream& is);
    // As basic_xml_grammar<wchar_t>::parse_end_tag.
    bool parse_end_tag(std::wistream& is);
    // As basic_xml_grammar<wchar_t>::parse_text.
    bool parse_text(std::wistream& is);
    // As basic_xml_grammar<wchar_t>::parse_string.
    bool parse_string(std::wistream& is, std::wstring& s);
    // As basic_xml_grammar<wchar_t>::windup.
    void windup(std::wistream& is);
    // As basic_xml_grammar<wchar_t>::empty_element_open.
    bool empty_element_open() const noexcept { return empty_element; }
    // As basic_xml_grammar<wchar_t>::tag_opened.
    bool tag_opened() const noexcept { return lt_taken; }

    // For a caller that converts the text itself: when the buffer holds a text value without
    // references or markup whole up to the '<' of the next tag, takes it (as parse_text
    // would) and leaves its characters in [from, to), valid until the next call on the
    // stream; results.text is emptied. An empty element's text is taken as empty. False,
    // with nothing taken, otherwise: parse_text then reads the value. A failed stream throws
    // archive_exception(stream_error), as parse_text does.
    bool take_plain_text(std::wistream& is, const wchar_t*& from, const wchar_t*& to);

    // Empties results.text, and gives back its storage when it is long, so that one large
    // value does not keep it; a short one's stays for the next value.
    void release_long_text() noexcept;

    // Whether the name of the last tag that matched is `name` as the writer writes it: each
    // ASCII byte standing for itself, anything from the first other byte on converted through
    // the C locale. Valid until the next call.
    bool element_name_is(const char* name) const noexcept;

    // What the last pieces recognised, field for field as the grammar's record, but for the
    // element name, which is not copied: element_name_is compares it where it lies.
    return_values results;

private:
    bool multibyte_name_is(const wchar_t* p, const char* rest) const noexcept;
    using piece_end = xml_piece_reader::piece_end;
    enum class verdict { matched, unmatched, refused };

    // Takes a piece through the reader (after the '<' a text value took, if it did) and
    // points [first, last) at it.
    piece_end take_piece(std::wistream& is, wchar_t delimiter, std::size_t limit,
                         bool take_delimiter);
    static bool reached_delimiter(std::wistream& is, piece_end end) {
        return xml_piece_reader::reached_delimiter(is, end);
    }
    // take_piece with the state bits of a failed read set on the stream.
    bool read_tag(std::wistream& is);
    void release_long_piece() noexcept {
        reader.release_long();
        if (markup_text.capacity() > kept_capacity) std::wstring().swap(markup_text);
    }

    // The markup a piece begins with, after white space.
    enum class markup { comment, processing_instruction, cdata, other };
    markup markup_of() const noexcept;
    // Reads on, one '>' at a time, until the piece ends with the closing text of `kind`.
    bool complete_markup(std::wistream& is, markup kind);
    // While the piece is a comment or a processing instruction: completes and checks it,
    // then reads the next piece; false when one is malformed or the input ends.
    bool skip_misc(std::wistream& is);
    bool read_past_misc(std::wistream& is);
    bool read_markup_in_text(std::wistream& is);
    bool scan_comment() const;
    bool scan_processing_instruction() const;
    bool scan_cdata();
    bool read_text_pieces(std::wistream& is);

    bool quick_tag(std::wistream& is, bool end_tag);
    bool quick_end_tag_after_text(std::wistream& is);
    bool quick_tag_rest(std::wstreambuf& sb, const wchar_t* held, const wchar_t* p,
                        const wchar_t* end, bool end_tag);
    bool take_held_plain_text(std::wistream& is, const wchar_t*& from, const wchar_t*& to);
    verdict scan_start_tag();
    verdict scan_attribute(const wchar_t*& p);
    bool scan_end_tag();
    bool scan_value(int kind, const wchar_t*& p);
    void scan_class_name(const wchar_t*& p, wchar_t quote);
    bool decode_text();
    bool scan_xml_declaration();
    bool scan_doctype();
    bool scan_root_tag();
    void note_name(const wchar_t* name_first, const wchar_t* name_last);

    const wchar_t* first = nullptr;
    const wchar_t* last = nullptr;
    const wchar_t* name_first = nullptr;
    const wchar_t* name_last = nullptr;
    xml_piece_reader reader;
    // A comment, processing instruction or CDATA section that holds a '>', gathered.
    std::wstring markup_text;
    // The name of an empty-element tag, for its end.
    std::wstring empty_name;
    // Set by an empty-element tag until its end is taken.
    bool empty_element = false;
    // Set when a text value has taken the '<' of the next tag.
    bool lt_taken = false;
};

}  // namespace kelvo::archive::detail

#endif
