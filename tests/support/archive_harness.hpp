#ifndef KELVO_FUZZ_ARCHIVE_HARNESS_HPP
#define KELVO_FUZZ_ARCHIVE_HARNESS_HPP

// What the archive harnesses share: which outcomes count as expected, the loading of what the
// input's mode byte asks for, and the round trip that gives the harnesses an oracle: whatever
// loads from a hostile input is saved again in the same format, on the same kind of stream,
// and must load again and compare equal, values, sharing and identity included. A load of
// what the library saved that fails, or that gives back something else, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ios>
#include <istream>
#include <string>
#include <type_traits>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

#include <kelvo/serialization/nvp.hpp>

#include "archive_script.hpp"
#include "archive_streams.hpp"
#include "object_graph.hpp"
#include "rich_graph.hpp"

namespace kelvo_fuzz {

// A property that broke where the run's environment lists it as known (below).
struct known_finding {};

// Whether the finding `id` is listed in KELVO_FUZZ_KNOWN (ids separated by commas): while a
// fix is pending, such a failure ends the run quietly instead of stopping the fuzzer, so
// that it can look for other findings.
inline bool known(const char* id) {
    static const std::string list = [] {
        const char* env = std::getenv("KELVO_FUZZ_KNOWN");
        return "," + std::string(env != nullptr ? env : "") + ",";
    }();
    return list.find("," + std::string(id) + ",") != std::string::npos;
}

// Ends the run with a message when a property does not hold; the fuzzer reports the abort.
// `format` and `detail` (the message of an exception) are printed along when not null.
inline void property(bool holds, const char* id, const char* what, const char* format = nullptr,
                     const char* detail = nullptr) {
    if (holds) return;
    if (known(id)) throw known_finding{};
    std::fprintf(stderr, "kelvo fuzz: property broken [%s]: %s", id, what);
    if (format != nullptr) std::fprintf(stderr, " (%s archive)", format);
    if (detail != nullptr) std::fprintf(stderr, ": %s", detail);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Runs `load` and swallows the exceptions a malformed archive is expected to end in: the
// library's own (xml_archive_exception is an archive_exception). Anything else escapes, and
// the fuzzer reports it.
template <class Load>
void expect_library_errors(Load&& load) {
    try {
        load();
    } catch (const kelvo::archive::archive_exception&) {
    } catch (const kelvo::archive::iterators::dataflow_exception&) {
    }
}

// Frees what only raw pointers held, whatever an archive made of them; only once every graph
// and archive is gone, since until then they may own such objects.
inline void free_all_orphans() {
    node::free_orphans();
    shape::free_orphans();
    item::free_orphans();
    stamp::free_orphans();
}

// Loads what the library itself saved: it must load, whatever happens.
template <class Format, class Load>
void load_saved(const stream_setup& setup, const stored& saved, Load&& load) {
    try {
        load_with<Format>(setup, saved, load);
    } catch (const std::exception& e) {
        // Told apart: a valid archive refused on a stream with an exception mask.
        const bool mask = setup.mask != std::ios_base::goodbit;
        property(false, mask ? "reload-mask" : "reload", "loading what the library saved failed",
                 Format::name, e.what());
    }
}

// Saves `save` again for a round trip. The XML writer may refuse what a reader let through
// (characters XML forbids): that ends the round trip, by an exception or a failed stream. The
// other writers store every value their reader gives.
template <class Format, class Save>
bool save_again(const stream_setup& setup, stored& out, Save&& save) {
    bool good = false;
    constexpr bool may_refuse = std::is_same_v<Format, xml_format>;
    try {
        out = save_with<Format>(setup, good, save);
    } catch (const std::exception& e) {
        if (may_refuse && expected_failure(e, setup)) return false;
        property(false, "resave", "saving what was loaded failed", Format::name, e.what());
    }
    if (!good && may_refuse) return false;
    property(good, "resave", "saving what was loaded left the stream failed", Format::name);
    return true;
}

template <class Format, class G, class Same>
void graph_round_trip(const stream_setup& setup, const stored& input, Same same) {
    {
        G first;
        const bool loaded = attempt(setup, [&] {
            load_with<Format>(setup, input, [&](auto& ia) {
                ia >> kelvo::serialization::make_nvp("graph", first);
            });
        });
        stored again;
        if (loaded && save_again<Format>(setup, again, [&](auto& oa) {
                oa << kelvo::serialization::make_nvp("graph", first);
            })) {
            G second;
            load_saved<Format>(setup, again, [&](auto& ia) {
                ia >> kelvo::serialization::make_nvp("graph", second);
            });
            property(same(first, second), "roundtrip", "a saved graph loads back differently",
                     Format::name);
        }
    }
    free_all_orphans();
}

// Loads script rounds until the input gives out (every round takes at least one character or
// fails, so `max_rounds` is only a safety net), then saves the rounds that loaded whole and
// loads them back.
template <class Format>
void script_round_trip(const stream_setup& setup, const stored& input, std::size_t max_rounds) {
    std::vector<script_values> rounds;
    attempt(setup, [&] {
        load_with<Format>(setup, input, [&](auto& ia) {
            for (std::size_t r = 0; r < max_rounds; ++r) {
                script_values v;
                load_round(ia, v, r == 0);
                rounds.push_back(v);
            }
        });
    });
    if (rounds.empty()) return;
    stored again;
    if (!save_again<Format>(setup, again, [&](auto& oa) {
            for (std::size_t r = 0; r != rounds.size(); ++r)
                save_round(oa, rounds[r], r == 0);
        }))
        return;
    load_saved<Format>(setup, again, [&](auto& ia) {
        for (std::size_t r = 0; r != rounds.size(); ++r) {
            script_values v;
            load_round(ia, v, r == 0);
            property(same_round(v, rounds[r]), "roundtrip",
                     "a saved script round loads back differently", Format::name);
        }
    });
}

// Loads what the input's mode byte asks for, with the round trip.
template <class Format>
void run_archive(const stream_setup& setup, std::uint8_t mode, const stored& input,
                 std::size_t size) {
    try {
        if (mode & script_mode)
            script_round_trip<Format>(setup, input, size);
        else if (mode & rich_mode)
            graph_round_trip<Format, rich_graph>(setup, input, same_rich_graph);
        else
            graph_round_trip<Format, graph>(setup, input, same_graph);
    } catch (const known_finding&) {
    }
    free_all_orphans();
}

}  // namespace kelvo_fuzz

#endif
