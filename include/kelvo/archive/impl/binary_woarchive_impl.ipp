#ifndef KELVO_ARCHIVE_IMPL_BINARY_WOARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_BINARY_WOARCHIVE_IMPL_IPP

// The bodies of binary_woarchive_impl's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/binary_woarchive_impl.hpp>

#include <cstring>

#include <kelvo/archive/impl/basic_binary_oarchive.ipp>
#include <kelvo/archive/impl/basic_binary_oprimitive.ipp>

namespace kelvo::archive {

template <class Archive>
void binary_woarchive_impl<Archive>::init() {
    basic_binary_oarchive<Archive>::init();
    basic_binary_oprimitive<Archive, std::wostream>::init();
}

template <class Archive>
binary_woarchive_impl<Archive>::~binary_woarchive_impl() {
    if (this->failed()) return;
    try {
        write_checksum();
    } catch (...) {
    }
}

template <class Archive>
void binary_woarchive_impl<Archive>::write_checksum() {
    if (!checksum) return;
    this->hand_over_collected();
    const std::uint32_t crc = checksum->detach();
    checksum.reset();
    wchar_t unit = 0;
    std::memcpy(&unit, &crc, sizeof crc);
    detail::suspended_exceptions<std::wostream> suspended(this->stream);
    detail::write_wide_block(this->stream, &unit, 1);
    suspended.finish();
}

}  // namespace kelvo::archive

#endif
