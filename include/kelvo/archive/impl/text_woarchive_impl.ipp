#ifndef KELVO_ARCHIVE_IMPL_TEXT_WOARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_TEXT_WOARCHIVE_IMPL_IPP

// The bodies of text_woarchive_impl's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/text_woarchive_impl.hpp>

#include <cstdint>
#include <iterator>
#include <locale>

#include <kelvo/archive/detail/checksum_field.hpp>
#include <kelvo/archive/impl/basic_text_oarchive.ipp>

namespace kelvo::archive {

template <class Archive>
text_woarchive_impl<Archive>::text_woarchive_impl(std::wostream& os, unsigned int flags)
    : basic_text_oprimitive<std::wostream>(os, (flags & no_codecvt) != 0),
      basic_text_oarchive<Archive>(flags) {
    this->note_stream(this->stream, false);
    this->collect_output();
    if ((flags & integrity_check) != 0) checksum.emplace(this->stream);
    this->begin_archive(*this);
}

template <class Archive>
text_woarchive_impl<Archive>::~text_woarchive_impl() {
    if (this->failed()) return;
    try {
        write_checksum();
    } catch (...) {
    }
}

template <class Archive>
void text_woarchive_impl<Archive>::write_checksum() {
    if (!checksum) return;
    this->put(L'\n');
    this->hand_over_collected();
    const std::uint32_t crc = checksum->detach();
    checksum.reset();
    wchar_t field[detail::checksum_digits + 1];
    detail::format_checksum(crc, field);
    field[detail::checksum_digits] = L'\n';
    this->write_chars(field, detail::checksum_digits + 1);
}

template <class Archive>
void text_woarchive_impl<Archive>::save_length(std::size_t n) {
    this->end_preamble();
    this->newtoken();
    basic_text_oprimitive<std::wostream>::save(static_cast<unsigned long>(n));
    this->newtoken();
}

template <class Archive>
void text_woarchive_impl<Archive>::save_wide(const wchar_t* s, std::size_t n) {
    save_length(n);
    this->write_chars(s, n);
}

template <class Archive>
void text_woarchive_impl<Archive>::save_narrow(const char* s, std::size_t n) {
    save_length(n);
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(this->stream.getloc());
    const auto unmapped = static_cast<wchar_t>(WEOF);
    wchar_t wide[256];
    while (n > 0) {
        const std::size_t chunk = n < std::size(wide) ? n : std::size(wide);
        ctype.widen(s, s + chunk, wide);
        for (std::size_t i = 0; i < chunk; ++i) {
            if (wide[i] == unmapped)
                wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(s[i]));
        }
        this->write_chars(wide, chunk);
        s += chunk;
        n -= chunk;
    }
}

template <class Archive>
void text_woarchive_impl<Archive>::save_binary(const void* address, std::size_t count) {
    this->check_usable();
    this->put(L'\n');
    this->end_preamble();
    basic_text_oprimitive<std::wostream>::save_binary(address, count);
    this->put(L'\n');
    this->pending_separator = basic_text_oarchive<Archive>::separator_none;
}

}  // namespace kelvo::archive

#endif
