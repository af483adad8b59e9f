#ifndef KELVO_ARCHIVE_IMPL_XML_WOARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_XML_WOARCHIVE_IMPL_IPP

// The bodies of xml_woarchive_impl's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/xml_woarchive_impl.hpp>

#include <kelvo/archive/impl/basic_xml_oarchive.ipp>

namespace kelvo::archive {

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
