#ifndef KELVO_ARCHIVE_IMPL_BASIC_BINARY_IPRIMITIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_BINARY_IPRIMITIVE_IPP

// The bodies of basic_binary_iprimitive's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_binary_iprimitive.hpp>

#include <kelvo/archive/detail/input_ending.hpp>

namespace kelvo::archive {

template <class Archive, class IStream>
void basic_binary_iprimitive<Archive, IStream>::init() {
    check_size(sizeof(int));
    check_size(sizeof(long));
    check_size(sizeof(float));
    check_size(sizeof(double));
    int probe = 0;
    load_binary(&probe, sizeof probe);
    if (probe != 1) throw archive_exception(archive_exception::incompatible_native_format);
}

template <class Archive, class IStream>
void basic_binary_iprimitive<Archive, IStream>::check_ending() {
    check_stream();
    if (stream.rdbuf() == nullptr || !detail::input_ended(*stream.rdbuf()))
        throw archive_exception(archive_exception::stream_error);
}

template <class Archive, class IStream>
void basic_binary_iprimitive<Archive, IStream>::check_size(std::size_t expected) {
    unsigned char size = 0;
    load_binary(&size, 1);
    if (size != expected) throw archive_exception(archive_exception::incompatible_native_format);
}

template <class Archive, class IStream>
void basic_binary_iprimitive<Archive, IStream>::read_units(unsigned char* bytes,
                                                           std::size_t count) {
    if (count == 0) return;
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(unit_type) == 0) {
        read_stream(reinterpret_cast<unit_type*>(bytes), count);
        return;
    }
    // A destination not aligned for wide characters is filled through an aligned buffer.
    unit_type buffer[256];
    while (count != 0) {
        const std::size_t n = count < 256 ? count : 256;
        const std::size_t got = read_stream(buffer, n);
        std::memcpy(bytes, buffer, n * unit_size);
        if (got < n) {
            std::memset(bytes + n * unit_size, 0, (count - n) * unit_size);
            return;
        }
        bytes += n * unit_size;
        count -= n;
    }
}

template <class Archive, class IStream>
std::size_t basic_binary_iprimitive<Archive, IStream>::read_stream(unit_type* units,
                                                                   std::size_t count) {
    std::size_t got = 0;
    {
        const detail::suspended_exceptions<IStream> suspended(stream);
        got = detail::read_wide_block(stream, units, count);
    }
    if (got < count) {
        std::memset(units + got, 0, (count - got) * unit_size);
        // In the body a short read is an archive cut off: reported at once, or a
        // truncated last item would load as zeros without complaint.
        if (short_read_fails) throw archive_exception(archive_exception::stream_error);
    }
    return got;
}

}  // namespace kelvo::archive

#endif
