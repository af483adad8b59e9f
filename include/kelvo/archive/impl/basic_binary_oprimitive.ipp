#ifndef KELVO_ARCHIVE_IMPL_BASIC_BINARY_OPRIMITIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_BINARY_OPRIMITIVE_IPP

// The bodies of basic_binary_oprimitive's member functions. The library compiles them once for its
// own archives, and the archive headers do not include this file; an archive of one's own derived
// from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_binary_oprimitive.hpp>

namespace kelvo::archive {

template <class Archive, class OStream>
void basic_binary_oprimitive<Archive, OStream>::init() {
    save(static_cast<unsigned char>(sizeof(int)));
    save(static_cast<unsigned char>(sizeof(long)));
    save(static_cast<unsigned char>(sizeof(float)));
    save(static_cast<unsigned char>(sizeof(double)));
    save(int{1});
}

template <class Archive, class OStream>
bool basic_binary_oprimitive<Archive, OStream>::release_stream() noexcept {
    if (released) return true;
    released = true;
    try {
        pending.hand_over();
    } catch (...) {
    }
    const bool written = detail::flush_for_release(stream);
    saved_locale.restore();
    return written;
}

template <class Archive, class OStream>
void basic_binary_oprimitive<Archive, OStream>::write_units(const unsigned char* bytes,
                                                            std::size_t count) {
    const std::size_t whole = count / unit_size;
    write_whole_units(bytes, whole);
    if (const std::size_t rest = count % unit_size; rest != 0) {
        unit_type last = 0;  // the pad bytes are zero
        std::memcpy(&last, bytes + whole * unit_size, rest);
        write_stream(&last, 1);
    }
}

template <class Archive, class OStream>
void basic_binary_oprimitive<Archive, OStream>::write_whole_units(const unsigned char* bytes,
                                                                  std::size_t count) {
    if (count == 0) return;
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(unit_type) == 0) {
        write_stream(reinterpret_cast<const unit_type*>(bytes), count);
        return;
    }
    // A block that is not aligned for wide characters goes through an aligned buffer.
    unit_type buffer[256];
    while (count != 0) {
        const std::size_t n = count < 256 ? count : 256;
        std::memcpy(buffer, bytes, n * unit_size);
        write_stream(buffer, n);
        bytes += n * unit_size;
        count -= n;
    }
}

}  // namespace kelvo::archive

#endif
