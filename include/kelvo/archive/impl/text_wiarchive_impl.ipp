#ifndef KELVO_ARCHIVE_IMPL_TEXT_WIARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_TEXT_WIARCHIVE_IMPL_IPP

// The bodies of text_wiarchive_impl's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/text_wiarchive_impl.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <locale>

#include <kelvo/archive/detail/checksum_field.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/stream_at_start.hpp>
#include <kelvo/archive/impl/basic_text_iarchive.ipp>

namespace kelvo::archive {

template <class Archive>
text_wiarchive_impl<Archive>::text_wiarchive_impl(std::wistream& is, unsigned int flags)
    : basic_text_iprimitive<std::wistream>(is, (flags & no_codecvt) != 0),
      basic_text_iarchive<Archive>(flags) {
    this->note_stream(this->stream, false);
    this->end_numbers_at_separators();
    detail::refuse_failed_stream(this->stream);
    if ((flags & integrity_check) != 0) checksum.emplace(this->stream);
    this->begin_archive(*this);
}

template <class Archive>
void text_wiarchive_impl<Archive>::check_ending() {
    this->check_stream();
    if (checksum) check_checksum();
    if (this->stream.rdbuf() == nullptr || !detail::only_space_left(*this->stream.rdbuf()))
        throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void text_wiarchive_impl<Archive>::check_checksum() {
    bool matched = false;
    try {
        detail::skip_space(*this->stream.rdbuf());
        // The field is read on through the counting buffer, which may hold its first digit.
        const std::uint32_t crc = checksum->counted();
        std::uint32_t stored = 0;
        matched = detail::take_checksum(*this->stream.rdbuf(), stored) && stored == crc;
    } catch (...) {
    }
    if (!matched) throw archive_exception(archive_exception::integrity_check_failed);
}

template <class Archive>
bool text_wiarchive_impl<Archive>::try_load_length(std::size_t& n) {
    unsigned long length = 0;
    if (!this->try_load(length) || !this->take(L' ')) return false;
    n = length;
    return true;
}

template <class Archive>
std::size_t text_wiarchive_impl<Archive>::load_length() {
    std::size_t n = 0;
    if (!try_load_length(n)) throw archive_exception(archive_exception::stream_error);
    return n;
}

template <class Archive>
bool text_wiarchive_impl<Archive>::load_signature(std::string& s, std::size_t expected_length) {
    std::size_t n = 0;
    s.clear();
    if (!try_load_length(n) || n != expected_length) return false;
    read_narrow(n, [&s](const char* bytes, std::size_t count) { s.append(bytes, count); });
    return true;
}

template <class Archive>
void text_wiarchive_impl<Archive>::read_wide(wchar_t* out, std::size_t n) {
    if (this->read_chars(out, n) != n) throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
template <class Sink>
void text_wiarchive_impl<Archive>::read_narrow(std::size_t n, Sink sink) {
    // With the archive's own locale the character classes are the classic ones, which
    // narrow ASCII as itself and nothing else.
    const std::ctype<wchar_t>* const ctype =
        this->own_locale() ? nullptr : &std::use_facet<std::ctype<wchar_t>>(this->stream.getloc());
    const auto narrow_piece = [&](const wchar_t* first, const wchar_t* last) {
        char narrow[256];
        while (first != last) {
            const std::size_t count =
                std::min(static_cast<std::size_t>(last - first), std::size(narrow));
            if (ctype != nullptr) {
                ctype->narrow(first, first + count, '\0', narrow);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    const auto c = static_cast<std::uint32_t>(first[i]);
                    narrow[i] = c < 0x80 ? static_cast<char>(c) : '\0';
                }
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (narrow[i] != '\0' || first[i] == L'\0') continue;
                // No byte is written as a character the locale cannot narrow, except the
                // bytes it cannot widen, written as their own value.
                if (first[i] < 0x80 || first[i] > 0xFF) this->refuse();
                narrow[i] = static_cast<char>(static_cast<unsigned char>(first[i]));
            }
            sink(narrow, count);
            first += count;
        }
    };
    if (this->read_chars_into(n, narrow_piece) != n)
        throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void text_wiarchive_impl<Archive>::load(std::wstring& s) {
    this->check_usable();
    const std::size_t n = load_length();
    s.clear();
    // Grows with the characters that actually arrive, never by the stored length at once.
    const auto append = [&s](const wchar_t* first, const wchar_t* last) { s.append(first, last); };
    if (this->read_chars_into(n, append) != n)
        throw archive_exception(archive_exception::stream_error);
}

template <class Archive>
void text_wiarchive_impl<Archive>::load(std::string& s) {
    this->check_usable();
    const std::size_t n = load_length();
    s.clear();
    read_narrow(n, [&s](const char* bytes, std::size_t count) { s.append(bytes, count); });
}

template <class Archive>
bool text_wiarchive_impl<Archive>::load_at_most(std::string& s, std::size_t max_length) {
    const std::size_t n = load_length();
    s.clear();
    if (n > max_length) return false;
    read_narrow(n, [&s](const char* bytes, std::size_t count) { s.append(bytes, count); });
    return true;
}

template <class Archive>
void text_wiarchive_impl<Archive>::load(wchar_t* s, std::size_t capacity) {
    this->check_usable();
    const std::size_t n = load_length();
    if (n >= capacity) throw archive_exception(archive_exception::array_size_too_short);
    s[0] = L'\0';
    read_wide(s, n);
    s[n] = L'\0';
}

template <class Archive>
void text_wiarchive_impl<Archive>::load(char* s, std::size_t capacity) {
    this->check_usable();
    const std::size_t n = load_length();
    if (n >= capacity) throw archive_exception(archive_exception::array_size_too_short);
    std::size_t stored = 0;
    s[0] = '\0';
    read_narrow(n, [s, &stored](const char* bytes, std::size_t count) {
        std::char_traits<char>::copy(s + stored, bytes, count);
        stored += count;
        s[stored] = '\0';
    });
}

}  // namespace kelvo::archive

#endif
