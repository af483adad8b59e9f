#ifndef KELVO_FUZZ_HARNESS_TEXT_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_TEXT_WIARCHIVE_HPP

// text_wiarchive on wide characters.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits). Byte 1, bit 0,
// chooses how the rest becomes characters: one byte each (dense for the fuzzer: the format is
// ASCII text), or 4-byte units through the pass-through facet the archive installs, as a text
// archive file holds them. Bit 7 of byte 0 then makes a cut-off unit throw from the buffer as a
// file stream's does. The other bits of byte 1 are those of every archive harness (bit 1 the
// script, bit 2 the rich graph, bit 3 no_header, bit 4 no_codecvt, bits 5 and 6 the exception
// mask, bit 7 a real file, with 4-byte units only; see harness_binary_wiarchive.hpp).

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_harness.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_text_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    stream_setup setup = setup_from(data[0], data[1]);
    stored input;
    if (data[1] & 1u) {
        input.bytes.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    } else {
        setup.wide_chars = true;
        setup.real_file = false;
        input.chars.assign(data + 2, data + size);
    }
    run_archive<text_format>(setup, data[1], input, size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
