// Object graphs of every ownership shape (fuzz/ownership_builder.hpp), built from a fixed
// sequence of seeds and put through every archive kind: each save either refuses the graph
// with one of the library's exceptions, or its load gives the graph back equal, values,
// sharing and identity included, and leaves nothing behind. A save that completes followed by
// a load that refuses is a failure, reported with its seed.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../fuzz/archive_streams.hpp"
#include "../fuzz/ownership_builder.hpp"
#include "../fuzz/ownership_graph.hpp"
#include "../fuzz/ownership_oracle.hpp"

namespace {

using namespace kelvo_fuzz;

constexpr std::uint32_t seed_count = 240;
constexpr std::size_t bytes_per_graph = 600;

// The bytes seed `seed` builds its graph from (xorshift).
std::vector<std::uint8_t> bytes_of(std::uint32_t seed) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t x = 2463534242u ^ (seed * 2654435761u);
    for (std::size_t i = 0; i != bytes_per_graph; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<std::uint8_t>(x >> 11));
    }
    return bytes;
}

// The shapes a seed draws: containers past the first reservation of a vector load for one
// seed in sixty only (half of its containers), which keeps the run short.
shape_choice shapes_of(std::uint32_t seed, shape_choice shapes) {
    shapes.large_from = seed % 60 == 0 ? 0x80 : 256;
    return shapes;
}

// The streams of a seed: string streams handing the data over in chunks of varying size, and
// a file for one seed in five.
stream_setup setup_of(std::uint32_t seed) {
    stream_setup s;
    s.chunk = 1 + seed % 97;
    s.real_file = seed % 5 == 0;
    return s;
}

void build(std::uint32_t seed, shape_choice shapes, built_ownership_graph& out) {
    const std::vector<std::uint8_t> bytes = bytes_of(seed);
    byte_source in(bytes.data(), bytes.size());
    build_ownership_graph(in, shapes_of(seed, shapes), out);
}

template <class Format>
void check(std::uint32_t seed, const built_ownership_graph& built, const stream_setup& setup,
           std::vector<std::string>& failures) {
    const ownership_outcome o = check_ownership_round_trip<Format>(built, setup);
    if (o.broken != nullptr)
        failures.push_back("seed " + std::to_string(seed) + ", " + Format::name + " archive" +
                           (setup.real_file ? " on a file" : "") + ": [" + o.broken + "] " +
                           o.detail);
}

struct shape_group {
    const char* name;
    shape_choice shapes;
};
void PrintTo(const shape_group& g, std::ostream* os) {
    *os << g.name;
}

class OwnershipGraphs : public ::testing::TestWithParam<shape_group> {};

TEST_P(OwnershipGraphs, LoadBackEqualOrAreRefusedAtTheSave) {
    std::vector<std::string> failures;
    for (std::uint32_t seed = 1; seed <= seed_count; ++seed) {
        {
            built_ownership_graph built;
            build(seed, GetParam().shapes, built);
            const stream_setup setup = setup_of(seed);
            check<binary_format>(seed, built, setup, failures);
            check<text_format>(seed, built, setup, failures);
            check<xml_format>(seed, built, setup, failures);
        }
        free_ownership_orphans();
    }
    std::string report;
    for (const std::string& f : failures)
        report += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << report;
}

// Raw pointers saved before the owners of their objects, and vectors that copy their elements
// as they grow past their first reservation with pointers into the elements' heap storage,
// each on their own and together, so that a filter can leave one out.
constexpr shape_choice common_shapes{false, false};
constexpr shape_choice raw_before_owner{true, false};
constexpr shape_choice growing_copied_vectors{false, true};
constexpr shape_choice every_shape{true, true};

INSTANTIATE_TEST_SUITE_P(Shapes, OwnershipGraphs,
                         ::testing::Values(shape_group{"Common", common_shapes},
                                           shape_group{"RawObserverBeforeOwner", raw_before_owner},
                                           shape_group{"GrowingVectorOfCopiedElements",
                                                       growing_copied_vectors},
                                           shape_group{"EveryShape", every_shape}),
                         [](const ::testing::TestParamInfo<shape_group>& group) {
                             return std::string(group.param.name);
                         });

// The seeds draw what the test is for: every kind of part, and every shape that decides an
// outcome, among them containers past the first reservation of every vector element kind.
TEST(OwnershipGraphGenerator, TheSeedsDrawEveryShape) {
    std::array<bool, part_kinds> kinds{};
    ownership_traits seen;
    bool large_pieces = false, large_movers = false, large_queues = false, large_copies = false;
    bool large_raw = false;
    for (std::uint32_t seed = 1; seed <= seed_count; ++seed) {
        {
            built_ownership_graph built;
            build(seed, every_shape, built);
            for (const std::uint8_t k : built.graph.order)
                kinds[k] = true;
            seen.pointer_before_value |= built.traits.pointer_before_value;
            seen.raw_before_owner |= built.traits.raw_before_owner;
            seen.copied_vector_grows |= built.traits.copied_vector_grows;
            const auto past = [](const auto& slots) {
                for (const auto& v : slots)
                    if (v.size() > 64 * 1024 / sizeof(v[0])) return true;
                return false;
            };
            large_pieces |= past(built.graph.of<part::pieces>());
            large_movers |= past(built.graph.of<part::movers>());
            large_queues |= past(built.graph.of<part::queue_keepers>());
            large_copies |= past(built.graph.of<part::copy_keepers>());
            large_raw |= past(built.graph.of<part::raw_pieces>());
        }
        free_ownership_orphans();
    }
    for (std::size_t k = 0; k != part_kinds; ++k)
        EXPECT_TRUE(kinds[k]) << "no part of kind " << k;
    EXPECT_TRUE(seen.pointer_before_value);
    EXPECT_TRUE(seen.raw_before_owner);
    EXPECT_TRUE(seen.copied_vector_grows);
    EXPECT_TRUE(large_pieces);
    EXPECT_TRUE(large_movers);
    EXPECT_TRUE(large_queues);
    EXPECT_TRUE(large_copies);
    EXPECT_TRUE(large_raw);
}

}  // namespace
