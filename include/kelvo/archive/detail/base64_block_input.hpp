#ifndef KELVO_ARCHIVE_DETAIL_BASE64_BLOCK_INPUT_HPP
#define KELVO_ARCHIVE_DETAIL_BASE64_BLOCK_INPUT_HPP

#include <cstddef>

#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/iterators/binary_from_base64.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/istream_iterator.hpp>
#include <kelvo/archive/iterators/remove_whitespace.hpp>
#include <kelvo/archive/iterators/transform_width.hpp>

namespace kelvo::archive::detail {

// Reads the base64 text of a raw block of `count` (at least 1) bytes into `address`, taking
// from the stream exactly the characters the text writer wrote for it: white space before and
// inside the block is skipped, and a block whose count is a multiple of 3 ends in "=". A
// character outside the alphabet, the end of the stream inside the block, or a missing "="
// throws iterators::dataflow_exception(not_base64_character); the bytes decoded before it are
// already stored.
template <class IStream>
void read_base64_block(IStream& stream, void* address, std::size_t count) {
    using char_type = typename IStream::char_type;
    const suspended_exceptions<IStream> suspended(stream);
    using input = iterators::istream_iterator<char_type>;
    using spaced = iterators::remove_whitespace<input>;
    using decoded = iterators::binary_from_base64<spaced, char_type>;
    using bytes = iterators::transform_width<decoded, 8, 6, char_type>;

    unsigned char* out = static_cast<unsigned char*>(address);
    bytes it{decoded(spaced(input(stream)))};
    // Never step past the last byte: that would take a character beyond the block.
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) ++it;
        out[i] = static_cast<unsigned char>(*it);
    }
    if (count % 3 == 0) {
        if (stream.get() != L'=') {
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::not_base64_character);
        }
    }
}

}  // namespace kelvo::archive::detail

#endif
