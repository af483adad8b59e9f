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

template <class Archive>
xml_woarchive_impl<Archive>::xml_woarchive_impl(std::wostream& os, unsigned int flags)
    : basic_text_oprimitive<std::wostream>(os, true), basic_xml_oarchive<Archive>(flags) {
    this->note_stream(this->stream, false);
    this->collect_operation_output();
    if ((flags & no_codecvt) == 0)
        detail::install_facet<detail::utf8_codecvt_facet>(this->installed_locale, os);
    if ((flags & integrity_check) != 0) checksum.emplace(os);
    this->begin_archive(*this);
}

template <class Archive>
xml_woarchive_impl<Archive>::~xml_woarchive_impl() {
    this->write_trailer(*this);
    if (this->failed() || this->nesting_depth != 0) return;
    try {
        write_checksum();
    } catch (...) {
    }
}

template <class Archive>
void xml_woarchive_impl<Archive>::finish_output() {
    try {
        this->write_root_end(*this);
        write_checksum();
    } catch (...) {
        release_stream();
        throw;
    }
    if (!release_stream()) throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void xml_woarchive_impl<Archive>::write_checksum() {
    if (!checksum) return;
    this->hand_over_collected();
    const std::uint32_t crc = checksum->detach();
    checksum.reset();
    constexpr wchar_t start[] = L"<?kelvo_crc32c ";
    constexpr wchar_t end[] = L"?>\n";
    constexpr std::size_t start_length = std::size(start) - 1;
    constexpr std::size_t end_length = std::size(end) - 1;
    wchar_t field[start_length + detail::checksum_digits + end_length];
    std::copy_n(start, start_length, field);
    detail::format_checksum(crc, field + start_length);
    std::copy_n(end, end_length, field + start_length + detail::checksum_digits);
    this->write_chars(field, std::size(field));
}

template <class Archive>
void xml_woarchive_impl<Archive>::write_escaped(const wchar_t* first, const wchar_t* last) {
    // A text with a character XML forbids is refused before any of it is written.
    detail::xml_char_check().write(first, last);
    if (this->collecting()) {
        this->check_stream();
        collect_escaped(first, last);
        return;
    }
    // Plain runs go out whole; each special character is replaced by its entity.
    detail::xml_wide_writer out(this->stream, this->collected_output());
    const wchar_t* run = first;
    for (; first != last; ++first) {
        const auto code = static_cast<std::uint32_t>(*first);
        if (!detail::escaped_in_xml_text(code)) continue;
        out.write(run, first);
        detail::write_xml_entity(out, code);
        run = first + 1;
    }
    out.write(run, last);
    out.finish();
}

template <class Archive>
void xml_woarchive_impl<Archive>::reset_conversion_state() {
    // Only an encoding with shift states keeps any, and none of those widens ASCII to
    // itself.
    if (ascii_widens_to_itself()) return;
    std::mblen(nullptr, 0);
    std::mbtowc(nullptr, nullptr, 0);
}

template <class Archive>
template <class Char>
void xml_woarchive_impl<Archive>::collect_escaped(const Char* first, const Char* last) {
    // Room for the longest entity is made first; as many characters as could all become
    // entities then go in without a further test of the room.
    constexpr std::size_t longest_entity = detail::longest_xml_entity;
    while (first != last) {
        wchar_t* out = this->collect_space(longest_entity);
        const std::size_t n =
            std::min(static_cast<std::size_t>(last - first), this->collect_room() / longest_entity);
        for (const Char* const end = first + n; first != end; ++first) {
            const auto code =
                static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(*first));
            if (detail::escaped_in_xml_text(code)) {
                out = detail::put_xml_entity(out, code);
            } else {
                *out++ = static_cast<wchar_t>(code);
            }
        }
        this->collected_to(out);
    }
}

template <class Archive>
template <class Out>
void xml_woarchive_impl<Archive>::write_ascii_escaped(const char* first, const char* last,
                                                      Out& out) {
    // ASCII text is handed over a run at a time, with the special characters as their
    // entities.
    while (first != last) {
        const char* run = first;
        while (first != last && detail::plain_xml_ascii(*first))
            ++first;
        out.write_ascii(run, first);
        if (first == last) break;
        detail::write_xml_entity(out, static_cast<unsigned char>(*first));
        ++first;
    }
}

template <class Archive>
template <class Out>
void xml_woarchive_impl<Archive>::escape_and_widen(const char* first, const char* last, Out& out) {
    // Escaped first, then widened.
    using escaped = iterators::xml_escape<const char*>;
    using widened = iterators::wchar_from_mb<escaped>;
    reset_conversion_state();
    const escaped escaped_end(last);
    const widened end(escaped_end, escaped_end);
    // The escaping iterator leaves a carriage return alone; it goes out as a reference.
    for (widened it(escaped(first), escaped_end); it != end; ++it) {
        if (*it == L'\r')
            detail::write_xml_entity(out, '\r');
        else
            out.put(*it);
    }
}

template <class Archive>
void xml_woarchive_impl<Archive>::write_escaped(const char* first, const char* last) {
    // The whole text is converted and checked before any of it is written, so that a text
    // refused for bytes that are not text in the locale, or for a character XML forbids,
    // leaves the stream as it was. Where ASCII widens to itself, the ASCII start of the
    // text is taken here; from the first byte that is not ASCII, or is zero, the rest goes
    // through the general conversion, which converts or reports it. The write converts
    // again, the same way.
    if (first != last && std::memchr(first, 0, static_cast<std::size_t>(last - first)) != nullptr)
        throw xml_archive_exception(xml_archive_exception::invalid_xml_character);
    const char* rest = first;
    if (ascii_widens_to_itself()) rest = detail::check_xml_ascii(first, last);
    if (rest != last) {
        write_escaped_multibyte(first, rest, last);
        return;
    }
    if (this->collecting()) {
        this->check_stream();
        collect_escaped(first, last);
        return;
    }
    detail::xml_wide_writer out(this->stream, this->collected_output());
    write_ascii_escaped(first, last, out);
    out.finish();
}

template <class Archive>
void xml_woarchive_impl<Archive>::write_escaped_multibyte(const char* first, const char* rest,
                                                          const char* last) {
    // A short rest is converted once, into a buffer, and written from there.
    detail::checked_wide_buffer converted;
    const bool buffered = converted.fits(rest, last);
    if (buffered) {
        escape_and_widen(rest, last, converted);
    } else {
        detail::xml_char_check check;
        escape_and_widen(rest, last, check);
    }
    if (this->collecting()) {
        auto out = collecting_writer();
        write_converted(first, rest, last, converted, buffered, out);
        return;
    }
    detail::xml_wide_writer out(this->stream, this->collected_output());
    try {
        write_converted(first, rest, last, converted, buffered, out);
    } catch (...) {
        out.finish();
        throw;
    }
    out.finish();
}

template <class Archive>
template <class Out>
void xml_woarchive_impl<Archive>::write_converted(const char* first, const char* rest,
                                                  const char* last,
                                                  const detail::checked_wide_buffer& converted,
                                                  bool buffered, Out& out) {
    write_ascii_escaped(first, rest, out);
    if (buffered) {
        out.write(converted.begin(), converted.end());
    } else {
        escape_and_widen(rest, last, out);
    }
}

template <class Archive>
void xml_woarchive_impl<Archive>::put_block(const wchar_t* chars, std::size_t n) {
    if (wchar_t* const at = tag_space(n)) {
        tag_written(std::copy_n(chars, n, at));
        return;
    }
    std::wostream& os = this->stream;
    if (!detail::output_sentry_idle(os)) {
        for (std::size_t i = 0; i != n; ++i)
            this->put(chars[i]);
        return;
    }
    std::size_t written = 0;
    {
        detail::suspended_exceptions<std::wostream> suspended(os);
        try {
            written =
                static_cast<std::size_t>(os.rdbuf()->sputn(chars, static_cast<std::streamsize>(n)));
        } catch (...) {
            written = 0;
        }
        if (written >= n) return;
        os.setstate(std::ios_base::badbit);
        suspended.finish();
    }
    if (written + 1 < n) throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(const std::wstring& s) {
    this->check_usable();
    write_escaped(s.data(), s.data() + s.size());
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(const wchar_t* s) {
    this->check_usable();
    write_escaped(s, s + std::wcslen(s));
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(const std::string& s) {
    this->check_usable();
    write_escaped(s.data(), s.data() + s.size());
}

template <class Archive>
void xml_woarchive_impl<Archive>::save(const char* s) {
    this->check_usable();
    write_escaped(s, s + std::char_traits<char>::length(s));
}

template <class Archive>
template <class Out>
void xml_woarchive_impl<Archive>::escape_attribute_value(const char* first, const char* last,
                                                         Out& out) {
    using widened = iterators::wchar_from_mb<const char*>;
    reset_conversion_state();
    const widened end(last, last);
    for (widened it(first, last); it != end; ++it)
        detail::write_attribute_value_char(out, *it);
}

template <class Archive>
void xml_woarchive_impl<Archive>::check_attribute_value(const char* s) {
    this->check_usable();
    detail::xml_char_check check;
    escape_attribute_value(s, s + std::char_traits<char>::length(s), check);
}

template <class Archive>
void xml_woarchive_impl<Archive>::save_attribute_value(const char* s) {
    this->check_usable();
    // Checked whole before anything is written, as text is.
    check_attribute_value(s);
    const char* const last = s + std::char_traits<char>::length(s);
    if (this->collecting()) {
        auto out = collecting_writer();
        escape_attribute_value(s, last, out);
        return;
    }
    detail::xml_wide_writer out(this->stream, this->collected_output());
    try {
        escape_attribute_value(s, last, out);
    } catch (...) {
        out.finish();
        throw;
    }
    out.finish();
}

template <class Archive>
void xml_woarchive_impl<Archive>::save_binary(const void* address, std::size_t count) {
    this->end_preamble();
    basic_text_oprimitive<std::wostream>::save_binary(address, count);
    this->end_tag_on_new_line = true;
}

}  // namespace kelvo::archive

#endif
