#ifndef KELVO_ARCHIVE_DETAIL_TEXT_CHAR_INPUT_HPP
#define KELVO_ARCHIVE_DETAIL_TEXT_CHAR_INPUT_HPP

// The character-level reads of the text input archives: white space, the separator after a
// number, single characters and runs of them. The characters the stream buffer holds are
// looked at where they lie (see get_area.hpp); a buffer that keeps no get area, or a stream
// whose own calls must run, is read through them.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <iterator>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/eof_value.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_input.hpp>

namespace kelvo::archive::detail {

template <class Char>
bool is_text_space(Char c) {
    const auto ch = static_cast<std::uint32_t>(c);
    return ch == L' ' || (ch >= L'\t' && ch <= L'\r');
}
template <class Char>
bool is_ascii_char(Char c) {
    return static_cast<std::uint32_t>(c) < 0x80;
}
// The characters the text writer puts after a number.
template <class Char>
bool is_number_separator(Char c) {
    return c == L' ' || c == L'\n';
}

// A stream buffer that throws (a file buffer does at an incomplete or invalid character) is a
// failed stream: badbit is set, and archive_exception(stream_error) is thrown at once,
// whatever the stream's exception mask, so that neither the buffer's exception nor a silently
// bad last item leaves the archive.
template <class IStream>
[[noreturn]] void fail_stream_buffer(IStream& stream) {
    set_state_quietly(stream, std::ios_base::badbit);
    throw archive_exception(archive_exception::stream_error);
}

enum class skipped_space { to_text, to_end, undecided };

// Skips ASCII white space as the extraction's sentry would. At the end of the stream it sets
// eofbit and failbit as the sentry does; at a character above ASCII it stops and leaves the
// decision to the sentry.
template <class IStream>
inline skipped_space skip_text_space(IStream& stream) {
    using traits = typename IStream::traits_type;
    using held_chars = get_area<typename IStream::char_type, traits>;
    auto* buffer = stream.rdbuf();
    try {
        // Runs of white space the buffer holds are passed over where they lie; a buffer
        // that keeps no get area is read a character at a time.
        typename held_chars::view held;
        typename traits::int_type answer;
        while (held_chars::held_or_refill(*buffer, held, answer) && !held.empty()) {
            const auto* p = held.first;
            while (p != held.last && is_text_space(*p))
                ++p;
            held_chars::consume(*buffer, static_cast<std::size_t>(p - held.first));
            if (p != held.last)
                return is_ascii_char(*p) ? skipped_space::to_text : skipped_space::undecided;
        }
        for (auto c = buffer->sgetc();; c = buffer->snextc()) {
            if (traits::eq_int_type(c, traits::eof())) break;
            const auto ch = traits::to_char_type(c);
            if (is_text_space(ch)) continue;
            return is_ascii_char(ch) ? skipped_space::to_text : skipped_space::undecided;
        }
    } catch (...) {
        fail_stream_buffer(stream);
    }
    stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return skipped_space::to_end;
}

// Whether the character after a number is one the text writer puts there (a space or a line
// feed) or the input has ended; the character stays unread.
template <class IStream>
bool at_number_separator_or_end(IStream& stream) {
    using traits = typename IStream::traits_type;
    using held_chars = get_area<typename IStream::char_type, traits>;
    auto* const buffer = stream.rdbuf();
    try {
        typename held_chars::view held;
        typename traits::int_type c = traits::eof();
        held_chars::held_or_refill(*buffer, held, c);
        // A buffer that keeps no get area answers with the character itself.
        if (held.empty())
            return traits::eq_int_type(c, traits::eof()) ||
                   is_number_separator(traits::to_char_type(c));
        return is_number_separator(*held.first);
    } catch (...) {
        fail_stream_buffer(stream);
    }
}

// Reads up to `n` characters into `chars`, every value (the end-of-file value included) as it
// is; returns how many arrived. A shortfall leaves failbit set.
template <class IStream>
std::size_t read_text_chars(IStream& stream, typename IStream::char_type* chars, std::size_t n) {
    const suspended_exceptions<IStream> suspended(stream);
    return read_wide_block(stream, chars, n);
}

// Reads up to `n` characters as read_text_chars does, handing them to `sink(first, last)` in
// pieces as they arrive: the characters the stream buffer holds are handed over where they
// lie. Returns how many arrived; a shortfall leaves failbit set.
template <class IStream, class Sink>
std::size_t read_text_chars_into(IStream& stream, std::size_t n, Sink sink) {
    using char_type = typename IStream::char_type;
    using held_chars = get_area<char_type, typename IStream::traits_type>;
    std::size_t got = 0;
    while (got < n) {
        if (reads_buffer_directly(stream)) {
            auto* const buffer = stream.rdbuf();
            // What a refill answers is no guide, as a character with the end-of-file value
            // answers as the end. An empty get area after it is left to the reads below.
            typename held_chars::view held;
            typename IStream::traits_type::int_type answer;
            try {
                held_chars::held_or_refill(*buffer, held, answer);
            } catch (...) {
                stream.setstate(std::ios_base::badbit);
                return got;
            }
            if (!held.empty()) {
                const std::size_t piece = held.size() < n - got ? held.size() : n - got;
                // Consumed first: a sink that refuses a character has still taken it, as
                // it would have from an array. The characters stay where they are until the
                // next refill.
                held_chars::consume(*buffer, piece);
                sink(held.first, held.first + piece);
                got += piece;
                continue;
            }
        }
        // The end of the input, a buffer that keeps no get area, or a stream in a state
        // whose reads the stream must make itself.
        char_type chars[256];
        const std::size_t want = n - got < std::size(chars) ? n - got : std::size(chars);
        const std::size_t arrived = read_text_chars(stream, chars, want);
        if (arrived != 0) sink(chars, chars + arrived);
        got += arrived;
        if (arrived != want) break;
    }
    return got;
}

// Takes the next character; false, with failbit set, unless it is `expected`.
template <class IStream>
bool take_text_char(IStream& stream, typename IStream::char_type expected) {
    using traits = typename IStream::traits_type;
    using held_chars = get_area<typename IStream::char_type, traits>;
    if (reads_buffer_directly(stream)) {
        // What get() does with a held character other than one of the end-of-file value
        // (which it would answer as the end).
        const auto held = held_chars::held(*stream.rdbuf());
        if (!held.empty() && !is_eof_value<IStream>(*held.first)) {
            held_chars::consume(*stream.rdbuf(), 1);
            if (traits::eq(*held.first, expected)) return true;
            stream.setstate(std::ios_base::failbit);
            return false;
        }
    }
    const suspended_exceptions<IStream> suspended(stream);
    const auto c = stream.get();
    if (stream.fail()) return false;
    if (traits::eq_int_type(c, traits::to_int_type(expected))) return true;
    stream.setstate(std::ios_base::failbit);
    return false;
}

}  // namespace kelvo::archive::detail

#endif
