#ifndef KELVO_FUZZ_HARNESS_XML_WIARCHIVE_HPP
#define KELVO_FUZZ_HARNESS_XML_WIARCHIVE_HPP

// xml_wiarchive on raw bytes read through the UTF-8 facet the archive installs, as from a
// file.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits) and whether a bad
// octet sequence throws from the buffer as a file stream's does (bit 7). Byte 1, bit 0, sets
// the tag-check flag; the other bits are those of every archive harness (bit 1 the script,
// bit 2 the rich graph, bit 3 no_header, bit 4 no_codecvt, bits 5 and 6 the exception mask,
// bit 7 a real file; see harness_binary_wiarchive.hpp). The rest is the document.

#include <cstddef>
#include <cstdint>
#include <string>

#include <kelvo/archive/basic_archive.hpp>

#include "archive_harness.hpp"

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_xml_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    stream_setup setup = setup_from(data[0], data[1]);
    if (data[1] & 1u) setup.flags |= kelvo::archive::tag_checking;
    stored input;
    input.bytes.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    run_archive<xml_format>(setup, data[1], input, size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
