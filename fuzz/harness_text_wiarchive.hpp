#ifndef KELVO_FUZZ_HARNESS_TEXT_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_TEXT_WIARCHIVE_HPP

// text_wiarchive on wide characters.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits). Byte 1, bit 0,
// chooses how the rest becomes characters: one byte each (dense for the fuzzer: the format is
// ASCII text), or 4-byte units through the pass-through facet the archive installs, as a text
// archive file holds them. Bit 7 of byte 0 then makes a cut-off unit throw from the buffer as a
// file stream's does. Bit 1 of byte 1 chooses what is loaded: the object graph of
// object_graph.hpp through the serialization layer (clear) or the token-level script of
// archive_script.hpp (set).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include <kelvo/archive/text_wiarchive.hpp>

#include "archive_harness.hpp"
#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_text_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = kelvo_fuzz::chunk_size_from(data[0]);
    std::unique_ptr<std::wstreambuf> buf;
    if (data[1] & 1u) {
        buf = std::make_unique<kelvo_fuzz::converting_wstreambuf>(
            std::string(reinterpret_cast<const char*>(data) + 2, size - 2), chunk,
            (data[0] & 0x80u) != 0);
    } else {
        buf = std::make_unique<kelvo_fuzz::chunked_wstreambuf>(std::wstring(data + 2, data + size),
                                                               chunk);
    }
    std::wistream is(buf.get());
    kelvo_fuzz::load_archive<kelvo::archive::text_wiarchive>(is, 0, data[1], size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
