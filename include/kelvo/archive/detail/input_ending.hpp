#ifndef KELVO_ARCHIVE_DETAIL_INPUT_ENDING_HPP
#define KELVO_ARCHIVE_DETAIL_INPUT_ENDING_HPP

// What an input archive's close() looks at after the last item: the characters left in the
// stream, taken from its buffer directly, so that neither the stream's state nor its
// exception mask comes into it.

#include <streambuf>

namespace kelvo::archive::detail {

// Whether the buffer has no character left. sgetc answers end-of-file both at the end and
// for a held character whose value is the end-of-file mark (a binary unit FF FF FF FF); only
// at the end does the buffer hold nothing. A buffer that throws has not ended as it should.
template <class Char, class Traits>
bool input_ended(std::basic_streambuf<Char, Traits>& buffer) noexcept {
    try {
        return Traits::eq_int_type(buffer.sgetc(), Traits::eof()) && buffer.in_avail() <= 0;
    } catch (...) {
        return false;
    }
}

// Consumes spaces, tabs, line feeds and carriage returns. May throw what the buffer throws.
template <class Char, class Traits>
void skip_space(std::basic_streambuf<Char, Traits>& buffer) {
    for (;;) {
        const auto c = buffer.sgetc();
        if (Traits::eq_int_type(c, Traits::eof())) return;
        const Char ch = Traits::to_char_type(c);
        if (ch != Char(' ') && ch != Char('\t') && ch != Char('\n') && ch != Char('\r')) return;
        buffer.sbumpc();
    }
}

// Whether nothing but spaces, tabs, line feeds and carriage returns is left; consumes them.
template <class Char, class Traits>
bool only_space_left(std::basic_streambuf<Char, Traits>& buffer) noexcept {
    try {
        skip_space(buffer);
    } catch (...) {
        return false;
    }
    return input_ended(buffer);
}

}  // namespace kelvo::archive::detail

#endif
