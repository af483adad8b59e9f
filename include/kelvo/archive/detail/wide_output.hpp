#ifndef KELVO_ARCHIVE_DETAIL_WIDE_OUTPUT_HPP
#define KELVO_ARCHIVE_DETAIL_WIDE_OUTPUT_HPP

// The archives' writes to a wide output stream that bypass the stream's own calls, and the
// one condition under which they may: every value a character type holds reaches the
// buffer, the end-of-file value 0xFFFFFFFF (WEOF, wchar_t(-1)) included. The stream's own
// write() cannot: a stream buffer whose put area is full takes such a character for a mere
// request to flush and drops it while reporting success.

#include <cstddef>
#include <ios>

#include <kelvo/archive/detail/eof_value.hpp>

namespace kelvo::archive::detail {

// Whether an output call's sentry would do nothing: the stream is good (so it has a
// buffer), untied (nothing to flush first) and without unitbuf (nothing to flush after).
// The call's own work is then the buffer's plus the badbit of a refused or throwing write,
// which is what the direct writes below do. They set that badbit with setstate, so they run
// where the exception mask is empty (see suspended_exceptions.hpp) or check it themselves.
template <class OStream>
bool output_sentry_idle(const OStream& stream) noexcept {
    return stream.rdstate() == std::ios_base::goodbit && stream.tie() == nullptr &&
           (stream.flags() & std::ios_base::unitbuf) == 0 && stream.rdbuf() != nullptr;
}

// Hands [first, last), none of them of the end-of-file value, to the buffer of a stream
// whose sentry is idle; a short or throwing write sets badbit. A few characters go by sputc,
// which stores inline where sputn makes a virtual call, and stops at the same refused one.
// False when the buffer did not take them all.
template <class OStream>
bool put_to_buffer(OStream& stream, const typename OStream::char_type* first,
                   const typename OStream::char_type* last, std::ptrdiff_t inline_up_to) {
    using traits = typename OStream::traits_type;
    auto* const buffer = stream.rdbuf();
    const std::streamsize n = last - first;
    bool written = true;
    try {
        if (n <= inline_up_to) {
            for (; first != last && written; ++first)
                written = !traits::eq_int_type(buffer->sputc(*first), traits::eof());
        } else {
            written = buffer->sputn(first, n) == n;
        }
    } catch (...) {
        written = false;  // as put and write do: a throwing buffer leaves badbit set
    }
    if (!written) stream.setstate(std::ios_base::badbit);
    return written;
}

// Writes one character, not of the end-of-file value, as put does.
template <class OStream>
void put_char(OStream& stream, typename OStream::char_type c) {
    if (!output_sentry_idle(stream)) {
        stream.put(c);
        return;
    }
    put_to_buffer(stream, &c, &c + 1, 1);
}

// Writes chars, none of them of the end-of-file value, as write() does.
template <class OStream>
void write_run(OStream& stream, const typename OStream::char_type* first,
               const typename OStream::char_type* last) {
    // With a mask, a throwing buffer's exception is write()'s to rethrow.
    if (!output_sentry_idle(stream) || stream.exceptions() != std::ios_base::goodbit) {
        stream.write(first, static_cast<std::streamsize>(last - first));
        return;
    }
    put_to_buffer(stream, first, last, 4);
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

}  // namespace kelvo::archive::detail

#endif
