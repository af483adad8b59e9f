#ifndef KELVO_FUZZ_HARNESS_BINARY_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_BINARY_WIARCHIVE_HPP

// binary_wiarchive on raw bytes read through the pass-through facet the archive installs, as
// from a file.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits) and whether a cut-off
// unit throws from the buffer as a file stream's does (bit 7). Byte 1, bit 1, chooses what is
// loaded: the object graph of object_graph.hpp through the serialization layer (clear) or the
// token-level script of archive_script.hpp (set). The rest is the archive.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include <kelvo/archive/binary_wiarchive.hpp>

#include "archive_harness.hpp"
#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_binary_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    kelvo_fuzz::converting_wstreambuf buf(
        std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
        kelvo_fuzz::chunk_size_from(data[0]), (data[0] & 0x80u) != 0);
    std::wistream is(&buf);
    kelvo_fuzz::load_archive<kelvo::archive::binary_wiarchive>(is, 0, data[1], size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
