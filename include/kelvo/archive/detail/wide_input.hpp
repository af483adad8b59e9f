#ifndef KELVO_ARCHIVE_DETAIL_WIDE_INPUT_HPP
#define KELVO_ARCHIVE_DETAIL_WIDE_INPUT_HPP

// The archives' reads from a wide input stream that bypass the stream's own calls, and the
// conditions under which they may. A block read keeps every value a character type holds:
// the stream's read() stops at a character of the end-of-file value 0xFFFFFFFF (WEOF,
// wchar_t(-1)) that arrives with a fresh get area, as if the input ended there.

#include <cstddef>
#include <ios>

#include <kelvo/archive/detail/eof_value.hpp>

namespace kelvo::archive::detail {

// Whether an input call's sentry would do nothing: the stream is good (so it has a buffer)
// and untied (no output stream to flush first). Skipping white space, a formatted input's
// other sentry work, is left to the caller. Reads that only look at the buffer and consume
// from it need no more; one that may end in eofbit or failbit needs an empty exception mask
// as well (reads_buffer_directly), so that setting them throws nothing.
template <class IStream>
bool input_sentry_idle(const IStream& stream) noexcept {
    return stream.rdstate() == std::ios_base::goodbit && stream.tie() == nullptr &&
           stream.rdbuf() != nullptr;
}

// Whether read() or get() would do nothing but the buffer's own reads and the state they
// leave: then characters are taken from the buffer directly, with that state.
template <class IStream>
bool reads_buffer_directly(const IStream& stream) noexcept {
    return input_sentry_idle(stream) && stream.exceptions() == std::ios_base::goodbit;
}

// read() as a sgetn whose shortfall sets eofbit and failbit and whose exception sets badbit,
// resumed after a character that stopped it while more is buffered.
template <class IStream>
std::size_t read_from_buffer(IStream& stream, typename IStream::char_type* chars,
                             std::size_t count) {
    using traits = typename IStream::traits_type;
    auto* const buffer = stream.rdbuf();
    std::size_t got = 0;
    bool resumed = false;
    if (count <= 4) {
        // A few characters: taken inline while the buffer shows them; one with the
        // end-of-file value, or the end of the buffer, is left to sgetn below.
        try {
            for (; got < count; ++got) {
                const auto c = buffer->sgetc();
                if (traits::eq_int_type(c, traits::eof())) break;
                chars[got] = traits::to_char_type(c);
                buffer->sbumpc();
            }
        } catch (...) {
            stream.setstate(std::ios_base::badbit);
            return got;
        }
    }
    while (got < count) {
        std::size_t delivered = 0;
        try {
            delivered = static_cast<std::size_t>(
                buffer->sgetn(chars + got, static_cast<std::streamsize>(count - got)));
        } catch (...) {
            stream.setstate(std::ios_base::badbit);
            return got;
        }
        got += delivered;
        if (got == count || (resumed && delivered == 0)) break;
        if (buffer->in_avail() <= 0) break;
        resumed = true;
    }
    if (got < count) stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return got;
}

// read() itself, resumed in the same way.
template <class IStream>
std::size_t read_through_stream(IStream& stream, typename IStream::char_type* chars,
                                std::size_t count) {
    std::size_t got = 0;
    bool resumed = false;
    while (got < count) {
        stream.read(chars + got, static_cast<std::streamsize>(count - got));
        const auto delivered = static_cast<std::size_t>(stream.gcount());
        got += delivered;
        if (got == count || (resumed && delivered == 0)) break;
        if (stream.bad() || !stream.eof() || stream.rdbuf()->in_avail() <= 0) break;
        stream.clear();
        resumed = true;
    }
    return got;
}

// Reads up to `count` characters as read() would if it kept every value, and returns how
// many arrived; a shortfall leaves eofbit and failbit set, as read() does.
template <class IStream>
std::size_t read_wide_block(IStream& stream, typename IStream::char_type* chars,
                            std::size_t count) {
    if (count == 0) return 0;
    if (reads_buffer_directly(stream)) return read_from_buffer(stream, chars, count);
    return read_through_stream(stream, chars, count);
}

}  // namespace kelvo::archive::detail

#endif
