#ifndef KELVO_ARCHIVE_DETAIL_BASE64_BLOCK_OUTPUT_HPP
#define KELVO_ARCHIVE_DETAIL_BASE64_BLOCK_OUTPUT_HPP

#include <cstddef>

#include <kelvo/archive/iterators/base64_from_bits.hpp>
#include <kelvo/archive/iterators/transform_width.hpp>

namespace kelvo::archive::detail {

// Writes `count` (at least 1) bytes as base64 text through `put(char_type)`: a line feed, then
// lines of at most 72 characters from the standard alphabet (a last group completed with
// zero bits), then a single "=" when `count` is a multiple of 3 (this format's own rule, not
// standard padding). Stops as soon as the stream is no longer good.
template <class OStream, class Put>
void write_base64_block(const OStream& stream, const void* address, std::size_t count,
                        Put put) {
    using char_type = typename OStream::char_type;
    constexpr std::size_t line_length = 72;
    using bits = iterators::transform_width<const char*, 6, 8, char>;
    using base64 = iterators::base64_from_bits<bits, char>;
    const char* const first = static_cast<const char*>(address);
    const char* const last = first + count;

    put(char_type(L'\n'));
    if (!stream.good()) return;
    std::size_t column = 0;
    const base64 end(bits(last, last));
    for (base64 it(bits(first, last)); it != end; ++it) {
        if (column == line_length) {
            put(char_type(L'\n'));
            if (!stream.good()) return;
            column = 0;
        }
        put(static_cast<char_type>(*it));
        if (!stream.good()) return;
        ++column;
    }
    if (count % 3 == 0) put(char_type(L'='));
}

}  // namespace kelvo::archive::detail

#endif
