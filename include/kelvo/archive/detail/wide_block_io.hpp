#ifndef KELVO_ARCHIVE_DETAIL_WIDE_BLOCK_IO_HPP
#define KELVO_ARCHIVE_DETAIL_WIDE_BLOCK_IO_HPP

// Block writes and reads of wide characters that carry every 32-bit value, the end-of-file
// value 0xFFFFFFFF (WEOF, wchar_t(-1)) included. The stream's own write() and read() cannot:
// a stream buffer whose put area is full takes such a character for a mere request to flush
// and drops it while reporting success, and a read stops at one that arrives with a fresh
// get area, as if the input ended there. The binary archives' units and the text archives'
// wide strings both go through these.

#include <cstddef>
#include <ios>

namespace kelvo::archive::detail {

template <class Stream>
bool is_eof_value(typename Stream::char_type c) noexcept {
    using traits = typename Stream::traits_type;
    return traits::eq_int_type(traits::to_int_type(c), traits::eof());
}

// The first character in [first, last) whose value is the end-of-file mark, or last; one
// search of the whole block (for wide characters, wmemchr).
template <class Stream>
const typename Stream::char_type* find_eof_value(const typename Stream::char_type* first,
                                                 const typename Stream::char_type* last) {
    using traits = typename Stream::traits_type;
    const typename Stream::char_type mark = traits::to_char_type(traits::eof());
    if (!is_eof_value<Stream>(mark)) return last;  // no character of this type has that value
    const auto* found = traits::find(first, static_cast<std::size_t>(last - first), mark);
    return found == nullptr ? last : found;
}

// Writes chars as write() does. While the stream is good, untied, without unitbuf and without
// exceptions, write()'s sentry does nothing and its only other work is the badbit of a short
// or throwing sputn, so the characters go to the buffer directly.
template <class OStream>
void write_run(OStream& stream, const typename OStream::char_type* first,
               const typename OStream::char_type* last) {
    const auto n = static_cast<std::streamsize>(last - first);
    if (stream.rdstate() != std::ios_base::goodbit || stream.tie() != nullptr ||
        (stream.flags() & std::ios_base::unitbuf) != 0 ||
        stream.exceptions() != std::ios_base::goodbit || stream.rdbuf() == nullptr) {
        stream.write(first, n);
        return;
    }
    using traits = typename OStream::traits_type;
    auto* const buffer = stream.rdbuf();
    bool written = true;
    try {
        if (n <= 4) {
            // A few characters: sputc stores them inline where sputn would make a virtual
            // call (none of them has the end-of-file value, which sputc would answer).
            for (; first != last && written; ++first)
                written = !traits::eq_int_type(buffer->sputc(*first), traits::eof());
        } else {
            written = buffer->sputn(first, n) == n;
        }
    } catch (...) {
        written = false;
    }
    if (!written) stream.setstate(std::ios_base::badbit);
}

// Hands a character whose value is the end-of-file mark to the buffer on its own and confirms
// that it was stored: sputc answers the character itself (eof) once it is stored, anything
// else means the buffer only made room. A buffer that cannot store it leaves badbit set.
template <class OStream>
void put_eof_valued(OStream& stream, typename OStream::char_type c) {
    using traits = typename OStream::traits_type;
    const typename OStream::sentry ready(stream);
    if (!ready) return;
    auto* const buffer = stream.rdbuf();
    if (traits::eq_int_type(buffer->sputc(c), traits::eof())) return;
    if (traits::eq_int_type(buffer->sputc(c), traits::eof())) return;
    // A buffer that makes room only for a real character: store a stand-in, step back over
    // it and overwrite it.
    const auto failed = typename OStream::pos_type(typename OStream::off_type(-1));
    if (!traits::eq_int_type(buffer->sputc(typename OStream::char_type{0}), traits::eof()) &&
        buffer->pubseekoff(-1, std::ios_base::cur, std::ios_base::out) != failed &&
        traits::eq_int_type(buffer->sputc(c), traits::eof())) {
        return;
    }
    stream.setstate(std::ios_base::badbit);
}

// Writes `count` characters as write() would if it kept every value: runs of ordinary
// characters in one go, each end-of-file-valued one on its own. Stops at the first failure,
// which leaves badbit (or failbit) set for the caller's next check.
template <class OStream>
void write_wide_block(OStream& stream, const typename OStream::char_type* chars,
                      std::size_t count) {
    const auto* const end = chars + count;
    while (chars != end && !stream.fail()) {
        const auto* const run_end = find_eof_value<OStream>(chars, end);
        if (run_end != chars) write_run(stream, chars, run_end);
        if (run_end == end) break;
        put_eof_valued(stream, *run_end);
        chars = run_end + 1;
    }
}

// Whether read()'s sentry would do nothing and no state change of read() could throw: then
// characters are taken from the buffer directly, with the state read() leaves.
template <class IStream>
bool reads_buffer_directly(const IStream& stream) {
    return stream.rdstate() == std::ios_base::goodbit && stream.tie() == nullptr &&
           stream.exceptions() == std::ios_base::goodbit && stream.rdbuf() != nullptr;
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
