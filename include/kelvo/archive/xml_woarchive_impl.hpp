#ifndef KELVO_ARCHIVE_XML_WOARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_XML_WOARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ios>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include <langinfo.h>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_oprimitive.hpp>
#include <kelvo/archive/basic_xml_oarchive.hpp>
#include <kelvo/archive/detail/checksum_field.hpp>
#include <kelvo/archive/detail/checked_wide_buffer.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/gathered_writer.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/detail/wide_output.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_text_entities.hpp>
#include <kelvo/archive/detail/xml_wide_writer.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>
#include <kelvo/archive/iterators/xml_escape.hpp>

namespace kelvo::archive {

// The XML output archive on a wide stream, over any concrete class `Archive` derived from it:
// the text primitive first (built first, destroyed last, so the trailer is written while the
// UTF-8 locale is still installed), then the document structure. Numbers and binary data go
// through the primitive; strings are written escaped.
template <class Archive>
class KELVO_WSERIALIZATION_DECL xml_woarchive_impl : public basic_text_oprimitive<std::wostream>,
                                                     public basic_xml_oarchive<Archive> {
public:
    // Numbers go to the primitive; like every save, they are refused once an operation has
    // failed.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void save(const T& t) {
        this->check_usable();
        basic_text_oprimitive<std::wostream>::save(t);
    }

    // Strings are written escaped. The string saves do not close an open start tag: the
    // caller calls end_preamble() first. A string holding a character XML 1.0 forbids (a
    // control character other than TAB, LF and CR, a surrogate, U+FFFE, U+FFFF, a value
    // above U+10FFFF or a negative one) throws xml_archive_exception(invalid_xml_character);
    // every string is checked whole before any of it is written, so a refused one leaves the
    // stream as it was.
    void save(const std::wstring& s);
    void save(const wchar_t* s);
    // Narrow text is escaped, then widened in the current global C locale, and checked for
    // what it widens to. A zero byte, which is the NUL character in every C locale's
    // encoding, throws xml_archive_exception(invalid_xml_character); other bytes that are not
    // valid multibyte text throw iterators::dataflow_exception(invalid_multibyte_conversion);
    // both before anything is written.
    void save(const std::string& s);
    void save(const char* s);

    // Writes an attribute value from narrow text: widened like save(const char*), with the
    // characters that would end or break the value ('&', '<', '>', '"') as entities, and
    // checked whole first like text.
    void save_attribute_value(const char* s);
    // Throws what save_attribute_value(s) would throw, writing nothing: a value holding a
    // character XML forbids throws xml_archive_exception(invalid_xml_character).
    void check_attribute_value(const char* s);

    // Closes an open start tag, then writes the bytes as base64; the end tag goes to a new line.
    void save_binary(const void* address, std::size_t count);

    // Writes `n` characters with the outcome of n calls of put: a stream that has failed
    // throws archive_exception(stream_error) first; the first character the buffer refuses
    // sets badbit, and unless it was the last one, archive_exception(stream_error) is thrown
    // as the next put would; the mask's exception comes as put's would.
    void put_block(const wchar_t* chars, std::size_t n);
    // Inside a top-level operation, where the output is collected: room for `n` characters
    // (at most 256) of a tag at the end of the collected output, after the stream check
    // put_block makes; tag_written(end) then marks them written. Outside an operation, null:
    // put_block writes the tag.
    wchar_t* tag_space(std::size_t n) {
        if (!this->collecting()) return nullptr;
        this->check_stream();
        return this->collect_space(n);
    }
    void tag_written(const wchar_t* end) noexcept { this->collected_to(end); }
    // Whether a name of ASCII characters is written as their wide values (the C locale's
    // encoding widens ASCII to itself).
    bool writes_ascii_names_as_is() { return ascii_widens_to_itself(); }

    // Inside a top-level operation the characters collect in the primitive's buffer and go to
    // the stream in blocks; the C locale's encoding is looked up once per operation.
    void begin_output_operation() noexcept {
        basic_text_oprimitive<std::wostream>::begin_output_operation();
        codeset_fixed = false;
    }

    // The last step of close(): writes the root end tag (unless no_header), hands everything
    // written to the stream's destination and gives the stream its configuration back. An
    // element still open throws xml_archive_exception(xml_tag_mismatch) and a write that
    // failed archive_exception(stream_error), the stream released all the same.
    void finish_output();
    // Gives the stream its own buffer back, then as the primitive's.
    bool release_stream() noexcept {
        checksum.reset();
        return basic_text_oprimitive<std::wostream>::release_stream();
    }

protected:
    // `flags`: no_header suppresses header and trailer, no_codecvt the UTF-8 facet; the
    // whole word goes to the core part.
    xml_woarchive_impl(std::wostream& os, unsigned int flags);
    // Writes the trailer if the header was written, never throwing; then the primitive
    // flushes and gives the stream its locale and format back.
    ~xml_woarchive_impl() override;

private:
    // With integrity_check, after the root end tag: the stream gets its own buffer back and,
    // uncounted, the processing instruction "<?kelvo_crc32c DIGITS?>" and a line feed, with
    // the CRC-32C of every character before it.
    void write_checksum();
    std::optional<detail::output_checksum> checksum;

    // The interface of detail::xml_wide_writer over the collected output: a stream that has
    // failed throws archive_exception(stream_error) first.
    auto collecting_writer() {
        this->check_stream();
        return detail::gathered_writer(this->collected_output());
    }

    // Collects checked text (wide, or narrow ASCII without zero bytes) escaped, a block at a
    // time.
    template <class Char>
    void collect_escaped(const Char* first, const Char* last);

    void write_escaped(const wchar_t* first, const wchar_t* last);
    void write_escaped(const char* first, const char* last);
    // Writes narrow text whose ASCII start [first, rest) is checked, converting and checking
    // the rest before anything is written.
    void write_escaped_multibyte(const char* first, const char* rest, const char* last);
    // Writes ASCII text without zero bytes, escaped.
    template <class Out>
    static void write_ascii_escaped(const char* first, const char* last, Out& out);
    // Writes narrow text whose ASCII start [first, rest) is checked and whose rest was
    // converted into `converted` or, when it did not fit (`buffered` false), is converted
    // again.
    template <class Out>
    void write_converted(const char* first, const char* rest, const char* last,
                         const detail::checked_wide_buffer& converted, bool buffered, Out& out);
    // Hands the characters of narrow text, escaped and widened, to `out` (a writer, or a
    // check that sees exactly what the writer would be given).
    template <class Out>
    void escape_and_widen(const char* first, const char* last, Out& out);
    template <class Out>
    void escape_attribute_value(const char* first, const char* last, Out& out);
    // Starts a conversion in the initial shift state, so that converting a text twice gives
    // the same characters.
    void reset_conversion_state();

    // wchar_from_mb's test of the C locale's encoding, remembered per codeset name string
    // in the archive, and for the rest of a top-level operation once asked there (it runs
    // for every tag name).
    bool ascii_widens_to_itself() {
        if (codeset_fixed && this->in_output_operation()) return codeset_ascii_identity;
        const char* const codeset = nl_langinfo(CODESET);
        if (codeset != codeset_seen) {
            codeset_ascii_identity = iterators::wchar_from_mb<const char*>::ascii_is_identity();
            codeset_seen = codeset;
        }
        codeset_fixed = this->in_output_operation();
        return codeset_ascii_identity;
    }
    const char* codeset_seen = nullptr;
    bool codeset_ascii_identity = false;
    bool codeset_fixed = false;
};

}  // namespace kelvo::archive

#endif
