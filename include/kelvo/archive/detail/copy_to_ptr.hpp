#ifndef KELVO_ARCHIVE_DETAIL_COPY_TO_PTR_HPP
#define KELVO_ARCHIVE_DETAIL_COPY_TO_PTR_HPP

#include <cstddef>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/iterators/narrow_from_wide.hpp>

namespace kelvo::archive::detail {

// Writes ws into the buffer s of `capacity` bytes as narrow multibyte text in the current
// global locale, followed by a zero byte. Nothing is ever written at s[capacity] or beyond:
// when the text and its terminator do not fit, archive_exception(array_size_too_short) is
// thrown, and the bytes that did fit stay written. A wide character with no narrow form
// throws dataflow_exception(invalid_multibyte_conversion).
inline void copy_to_ptr(char* s, std::size_t capacity, const std::wstring& ws) {
    using iterator = kelvo::archive::iterators::narrow_from_wide<std::wstring::const_iterator>;
    std::size_t written = 0;
    const iterator end(ws.end());
    for (iterator it(ws.begin()); it != end; ++it) {
        const char byte = *it;
        // Keep one byte for the terminator.
        if (written + 1 >= capacity)
            throw archive_exception(archive_exception::array_size_too_short);
        s[written++] = byte;
    }
    if (written >= capacity) throw archive_exception(archive_exception::array_size_too_short);
    s[written] = '\0';
}

}  // namespace kelvo::archive::detail

#endif
