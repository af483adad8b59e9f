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
//
// A script read from wide characters is read twice more, through one character per refill
// (where every number runs past what the buffer holds and is read a character at a time) and
// through the input's chunk size (where most lie whole in the buffer and are read in place):
// both must give the same rounds and end with the same exception, or with none.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "archive_harness.hpp"

namespace kelvo_fuzz {

// The script rounds `setup` loads from `input` and what the loading ended in.
inline std::pair<std::vector<script_values>, std::string> script_rounds(const stream_setup& setup,
                                                                        const stored& input,
                                                                        std::size_t max_rounds) {
    std::vector<script_values> rounds;
    std::string ending;
    try {
        load_with<text_format>(setup, input, [&](auto& ia) {
            for (std::size_t r = 0; r < max_rounds; ++r) {
                script_values v;
                load_round(ia, v, r == 0);
                rounds.push_back(v);
            }
        });
    } catch (const std::exception& e) {
        ending = e.what();
    }
    free_all_orphans();
    return {std::move(rounds), std::move(ending)};
}

inline void compare_refill_sizes(const stream_setup& setup, const stored& input,
                                 std::size_t max_rounds) {
    stream_setup one_by_one = setup;
    one_by_one.chunk = 1;
    const auto chunked = script_rounds(setup, input, max_rounds);
    const auto single = script_rounds(one_by_one, input, max_rounds);
    bool same = chunked.first.size() == single.first.size() && chunked.second == single.second;
    for (std::size_t r = 0; same && r != single.first.size(); ++r)
        same = same_round(chunked.first[r], single.first[r]);
    property(same, "refills", "the rounds read depend on where the buffer's refills fall",
             text_format::name, chunked.second.c_str());
}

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
    if (setup.wide_chars && (data[1] & script_mode) != 0 && setup.chunk > 1) {
        try {
            compare_refill_sizes(setup, input, size);
        } catch (const known_finding&) {
        }
    }
    return 0;
}

}  // namespace kelvo_fuzz

#endif
