#ifndef KELVO_FUZZ_ARCHIVE_HARNESS_HPP
#define KELVO_FUZZ_ARCHIVE_HARNESS_HPP

// What the archive harnesses share: which outcomes count as expected, and the loading loop.

#include <cstddef>
#include <cstdint>
#include <istream>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

#include <kelvo/serialization/nvp.hpp>

#include "archive_script.hpp"
#include "object_graph.hpp"

namespace kelvo_fuzz {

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

// Builds the archive on `is` and loads script rounds until the input gives out. Every round
// takes at least one character or fails, so `max_rounds` is only a safety net.
template <class IArchive>
void load_script(std::wistream& is, unsigned int flags, std::size_t max_rounds) {
    expect_library_errors([&] {
        IArchive ia(is, flags);
        script_values v;
        for (std::size_t r = 0; r < max_rounds; ++r)
            load_round(ia, v, r == 0);
    });
}

// Builds the archive on `is` and loads one object graph, then frees what only raw pointers
// held, whatever the archive made of them.
template <class IArchive>
void load_graph(std::wistream& is, unsigned int flags) {
    {
        graph g;
        expect_library_errors([&] {
            IArchive ia(is, flags);
            ia >> kelvo::serialization::make_nvp("graph", g);
        });
    }
    node::free_orphans();
    shape::free_orphans();
}

// Bit 1 of an archive harness's second byte: a token-level script instead of an object graph.
inline constexpr std::uint8_t script_mode = 2;

// Loads what the input's mode byte asks for.
template <class IArchive>
void load_archive(std::wistream& is, unsigned int flags, std::uint8_t mode, std::size_t size) {
    if (mode & script_mode)
        load_script<IArchive>(is, flags, size);
    else
        load_graph<IArchive>(is, flags);
}

}  // namespace kelvo_fuzz

#endif
