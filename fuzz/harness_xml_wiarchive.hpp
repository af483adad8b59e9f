#ifndef KELVO_FUZZ_HARNESS_XML_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_XML_WIARCHIVE_HPP

// xml_wiarchive on raw bytes read through the UTF-8 facet the archive installs, as from a
// file.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits) and whether a bad
// octet sequence throws from the buffer as a file stream's does (bit 7). Byte 1, bit 0, sets
// the tag-check flag; bit 1 chooses what is loaded: the object graph of object_graph.hpp
// through the serialization layer (clear) or the token-level script of archive_script.hpp
// (set). The rest is the document.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>

#include "archive_harness.hpp"
#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_xml_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    kelvo_fuzz::converting_wstreambuf buf(
        std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
        kelvo_fuzz::chunk_size_from(data[0]), (data[0] & 0x80u) != 0);
    std::wistream is(&buf);
    const unsigned int flags = (data[1] & 1u) ? kelvo::archive::tag_checking : 0u;
    kelvo_fuzz::load_archive<kelvo::archive::xml_wiarchive>(is, flags, data[1], size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
