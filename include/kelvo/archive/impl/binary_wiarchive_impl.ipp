#ifndef KELVO_ARCHIVE_IMPL_BINARY_WIARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_BINARY_WIARCHIVE_IMPL_IPP

// The bodies of binary_wiarchive_impl's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/binary_wiarchive_impl.hpp>

#include <cstdint>
#include <cstring>

#include <kelvo/archive/detail/stream_at_start.hpp>
#include <kelvo/archive/impl/basic_binary_iarchive.ipp>
#include <kelvo/archive/impl/basic_binary_iprimitive.ipp>

namespace kelvo::archive {

template <class Archive>
binary_wiarchive_impl<Archive>::binary_wiarchive_impl(std::wistream& is, unsigned int flags)
    : basic_binary_iprimitive<Archive, std::wistream>(is, (flags & no_codecvt) != 0),
      basic_binary_iarchive<Archive>(flags) {
    this->note_stream(this->stream, false);
    detail::refuse_failed_stream(this->stream);
    empty_at_start = detail::stream_is_empty(this->stream);
    if ((flags & integrity_check) != 0) checksum.emplace(this->stream);
    this->begin_archive(*this);
}

template <class Archive>
void binary_wiarchive_impl<Archive>::init() {
    this->short_read_fails = false;
    try {
        basic_binary_iarchive<Archive>::init();
    } catch (const archive_exception& e) {
        // An empty stream holds no header, as any other that is no archive of this format.
        // (Told only once the header does not read: a buffer that delivers characters
        // without underflow may look empty to a peek.)
        if (empty_at_start && e.code == archive_exception::stream_error)
            throw archive_exception(archive_exception::invalid_signature);
        throw;
    }
    basic_binary_iprimitive<Archive, std::wistream>::init();
    this->short_read_fails = true;
}

template <class Archive>
void binary_wiarchive_impl<Archive>::check_ending() {
    if (checksum) check_checksum();
    basic_binary_iprimitive<Archive, std::wistream>::check_ending();
}

template <class Archive>
void binary_wiarchive_impl<Archive>::check_checksum() {
    this->check_stream();
    const std::uint32_t crc = checksum->counted();
    wchar_t unit = 0;
    std::size_t got = 0;
    {
        const detail::suspended_exceptions<std::wistream> suspended(this->stream);
        got = detail::read_wide_block(this->stream, &unit, 1);
    }
    std::uint32_t stored = 0;
    std::memcpy(&stored, &unit, sizeof stored);
    if (got != 1 || stored != crc)
        throw archive_exception(archive_exception::integrity_check_failed);
}

}  // namespace kelvo::archive

#endif
