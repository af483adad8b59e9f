#ifndef KELVO_ARCHIVE_BASIC_XML_OARCHIVE_HPP
#define KELVO_ARCHIVE_BASIC_XML_OARCHIVE_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/common_oarchive.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/xml_name_cache.hpp>
#include <kelvo/archive/detail/xml_tag_attributes.hpp>
#include <kelvo/archive/detail/xml_tag_block.hpp>
#include <kelvo/archive/detail/xml_name.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive {

template <class Archive>
class xml_woarchive_impl;

namespace detail {

// Whether an XML writer takes a whole tag as one block.
template <class Archive, class = void>
struct writes_tag_blocks : std::false_type {};
template <class Archive>
struct writes_tag_blocks<Archive, std::void_t<decltype(std::declval<Archive&>().put_block(
                                      static_cast<const wchar_t*>(nullptr), std::size_t{}))>>
    : std::true_type {};

}  // namespace detail

// The structure of an XML output document over the concrete archive `Archive`: header, start
// and end tags, the bookkeeping tokens as attributes of the open start tag, indentation, and
// the check of element names. It writes through the archive's character layer (the
// "writer"), which offers
//     put(int ch), put(const char* ascii)   stream check, then the characters as they are
//     save(int), save(unsigned int)         stream check, then the decimal number
//     save(const char* text)                narrow text, escaped and widened
//     check_attribute_value(const char*)    throws what save_attribute_value would, writing nothing
//     save_attribute_value(const char*)     narrow attribute text, escaped and widened
// Normally the writer is the concrete archive, reached by This(). The header and the trailer
// are written while the implementation's own constructor and destructor run, when the
// concrete archive does not exist as such; the implementation hands itself over there.
template <class Archive>
class KELVO_WSERIALIZATION_DECL basic_xml_oarchive : public detail::common_oarchive<Archive> {
public:
    // Every class object and container must be saved as a named value: the name is its element.
    static constexpr bool requires_names = true;

    // Writes the XML declaration, the document type line and the root start tag; the root
    // end tag then follows at destruction. The implementation's constructor calls it unless
    // the no-header flag is set; it writes through the implementation, which exists by then,
    // rather than the concrete archive. Once the document has a header or an element, a
    // further call would make it ill-formed and throws
    // xml_archive_exception(unrecognized_xml_syntax), writing nothing.
    void init();

    // Closes a start tag that is still open, before element content.
    void end_preamble();
    // Begins the element `name` (nothing for a null name). An invalid name throws
    // xml_archive_exception(invalid_xml_tag_name) before anything is written.
    void save_start(const char* name);
    // Ends the element `name`, checked like save_start.
    void save_end(const char* name);

    // The tabs before a tag at `depth`: one per open element up to max_indent_depth, so that
    // a deep document grows in proportion to its elements; none with no_indent.
    static constexpr std::int32_t max_indent_depth = 16;
    std::size_t indentation(std::int32_t depth) const noexcept {
        if (depth <= 0 || (this->get_flags() & no_indent) != 0) return 0;
        return static_cast<std::size_t>(std::min(depth, max_indent_depth));
    }
    // The tabs of the current depth.
    void indent();

    // Attributes belong into a start tag that is still open (after save_start, before
    // anything else); written at any other time they land in the element's text.
    // ` name`, the separator, the number, `"`. The separator is detail::plain_separator or
    // detail::underscore_separator: `="`, followed by nothing or by ASCII letters, digits,
    // '_', '-' or '.'. A name that is not an ASCII XML name throws
    // xml_archive_exception(invalid_xml_tag_name), any other separator
    // xml_archive_exception(invalid_xml_character); nothing is written then.
    void write_attribute(const char* attribute_name, int t, const char* conjunction);
    void write_attribute(const char* attribute_name, unsigned int t, const char* conjunction);
    // ` name="value"`, the value widened like narrow text and with '&', '<', '>' and '"' as
    // entities; the name is checked as above. A value holding a character XML forbids throws
    // xml_archive_exception(invalid_xml_character) before anything is written.
    void write_attribute(const char* attribute_name, const char* value);

    // Each bookkeeping token becomes one attribute of the open start tag.
    void save_override(const version_type& t, int);
    void save_override(const object_id_type& t, int);
    void save_override(const object_reference_type& t, int);
    void save_override(const class_id_type& t, int);
    void save_override(const class_id_optional_type& t, int);
    void save_override(const class_id_reference_type& t, int);
    void save_override(const class_name_type& t, int);
    void save_override(const tracking_type& t, int);

protected:
    explicit basic_xml_oarchive(unsigned int flags);
    // Writes nothing: the trailer goes out through write_trailer, from the implementation's
    // destructor, while the character layer still stands.
    ~basic_xml_oarchive() override;

    // init() through the given writer.
    template <class Writer>
    void write_header(Writer& out);
    // Writes the root end tag if the header was written and the document is finished (no
    // exception left a save, no element is open). Never throws: every exception, a failed
    // stream's stream_error included, is dropped.
    template <class Writer>
    void write_trailer(Writer& out) noexcept;
    // close()'s form of it: writes the root end tag if the header was written; an element
    // still open throws xml_archive_exception(xml_tag_mismatch), a failed stream
    // archive_exception(stream_error).
    template <class Writer>
    void write_root_end(Writer& out);

    // Elements whose start tag has been written and whose end tag has not.
    std::int32_t nesting_depth;
    // Whether the next end tag goes to a new, indented line (the element held a child or
    // binary data).
    bool end_tag_on_new_line;
    // Whether a start tag has been written without its closing '>'.
    bool start_tag_open;
    // Whether the header has been written, and so the trailer is owed.
    bool header_written;
    // Whether an element has been begun.
    bool element_written;

private:
    // Refuses a separator other than `="` followed by ASCII name characters.
    static void check_conjunction(const char* conjunction);
    template <class Writer, class Number>
    void put_attribute(Writer& out, const char* attribute_name, Number t, const char* conjunction);
    // The caller has checked the value with the writer's check_attribute_value.
    template <class Writer>
    void put_attribute(Writer& out, const char* attribute_name, const char* value);

    // XML allows each attribute once in a tag: see detail::xml_tag_attributes. Outside an
    // open start tag, where an attribute lands in text, these do nothing.
    void claim_token_attribute(unsigned int token_bit) {
        if (start_tag_open) tag_attributes.claim_token(token_bit);
    }
    void claim_attribute_name(const char* attribute_name) {
        if (start_tag_open) tag_attributes.claim(attribute_name);
    }
    using token_bits = detail::xml_tag_attributes::token_bits;
    // Element names checked once, with their tags ready.
    using known_name = detail::xml_name_cache::entry;
    static constexpr std::size_t tag_block_capacity = 256;
    detail::xml_name_cache known_names;
    const known_name* checked_name(const char* name) { return known_names.checked(name); }
    // Writes the start tag ("<name") or the end tag ("</name>") of a remembered name as one
    // block: a line feed and `depth` tabs first when `indented`, a line feed after it when
    // `line_after`. put_tag_in_place builds the block in the writer's collected output,
    // closing an open start tag first; false, writing nothing, where the writer does not
    // collect. put_tag_block hands the block to the writer's put_block; false, writing
    // nothing, where the writer has none. Both refuse a block longer than
    // tag_block_capacity, and a C locale in which ASCII names are not written as they stand.
    bool put_tag_in_place(const known_name& known, bool end, std::int32_t depth, bool indented,
                          bool line_after);
    bool put_tag_block(const known_name& known, bool end, bool indented, bool line_after);
    // A start tag one character at a time, its name escaped and widened like text.
    void put_start_tag(const char* name);
    // The state of a start tag just written.
    void open_start_tag();

    // The attributes of the open start tag.
    detail::xml_tag_attributes tag_attributes;
};

namespace detail {

// The separators between an attribute's name and its value: object ids and references are
// written as an underscore followed by the number.
inline constexpr char plain_separator[] = "=\"";
inline constexpr char underscore_separator[] = "=\"_";

}  // namespace detail

}  // namespace kelvo::archive

#endif
