#ifndef KELVO_ARCHIVE_DETAIL_EOF_VALUE_HPP
#define KELVO_ARCHIVE_DETAIL_EOF_VALUE_HPP

// The character whose value is the stream's end-of-file mark (for wchar_t, 0xFFFFFFFF): a
// valid unit of the binary and text archives that the stream buffers' single-character
// calls answer as the end of the input, or as a request to flush.

#include <cstddef>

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

}  // namespace kelvo::archive::detail

#endif
