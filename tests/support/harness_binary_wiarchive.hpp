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
//
// The token-level script is also loaded a second time from a buffer that hands over one unit
// per refill, so that every item of more than one unit takes the stream's own path instead of
// being copied from the buffer's get area: both loads must give the same rounds and end with
// the same error after the same round.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "archive_harness.hpp"

namespace kelvo_fuzz {

// The rounds a script load gave back, and what ended it.
struct script_outcome {
    std::vector<script_values> rounds;
    std::string ending;
};

inline script_outcome load_script(const stream_setup& setup, const stored& input,
                                  std::size_t max_rounds) {
    script_outcome out;
    try {
        load_with<binary_format>(setup, input, [&](auto& ia) {
            for (std::size_t r = 0; r < max_rounds; ++r) {
                script_values v;
                load_round(ia, v, r == 0);
                out.rounds.push_back(v);
            }
        });
    } catch (const std::exception& e) {
        if (!expected_failure(e, setup)) throw;
        out.ending = std::string(typeid(e).name()) + ": " + e.what();
    }
    return out;
}

inline bool same_outcome(const script_outcome& a, const script_outcome& b) {
    if (a.ending != b.ending || a.rounds.size() != b.rounds.size()) return false;
    for (std::size_t r = 0; r != a.rounds.size(); ++r)
        if (!same_round(a.rounds[r], b.rounds[r])) return false;
    return true;
}

inline void compare_input_paths(const stream_setup& setup, const stored& input,
                                std::size_t max_rounds) {
    if (setup.real_file || setup.chunk == 1) return;
    stream_setup unit_by_unit = setup;
    unit_by_unit.chunk = 1;
    const script_outcome held = load_script(setup, input, max_rounds);
    const script_outcome own = load_script(unit_by_unit, input, max_rounds);
    property(same_outcome(held, own), "input-paths",
             "the script loads differently through one-unit refills", binary_format::name);
}

// One run of the harness on one input.
inline int run_binary_wiarchive(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const stream_setup setup = setup_from(data[0], data[1]);
    stored input;
    input.bytes.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    run_archive<binary_format>(setup, data[1], input, size);
    if (data[1] & script_mode) compare_input_paths(setup, input, size);
    return 0;
}

}  // namespace kelvo_fuzz

#endif
