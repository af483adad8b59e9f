#ifndef KELVO_FUZZ_HARNESS_BINARY_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_BINARY_WIARCHIVE_HPP

// binary_wiarchive on raw bytes read through the pass-through facet the archive installs, as
// from a file.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits) and whether a cut-off
// unit throws from the buffer as a file stream's does (bit 7). Byte 1 chooses what is loaded
// and how (archive_harness.hpp, archive_streams.hpp): bit 1 the token-level script of
// archive_script.hpp instead of an object graph, bit 2 the rich graph of rich_graph.hpp instead
// of object_graph.hpp's, bit 3 no_header, bit 4 no_codecvt, bits 5 and 6 the stream's exception
// mask, bit 7 std::wifstream over a real file. The rest is the archive.

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_harness.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_binary_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const stream_setup setup = setup_from(data[0], data[1]);
    stored input;
    input.bytes.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    run_archive<binary_format>(setup, data[1], input, size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
