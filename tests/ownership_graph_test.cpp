// Object graphs of every ownership shape (support/ownership_builder.hpp), built from a fixed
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
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/nvp.hpp>

#include "support/archive_streams.hpp"
#include "support/ownership_builder.hpp"
#include "support/ownership_graph.hpp"
#include "support/ownership_oracle.hpp"

namespace {

using namespace kelvo_fuzz;

constexpr std::uint32_t seed_count = 180;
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

// The streams of a seed: a file for one seed in five, wide string streams without conversion
// for another, and otherwise stream buffers over strings of octets handing the data over in
// chunks of varying size.
stream_setup setup_of(std::uint32_t seed) {
    stream_setup s;
    s.chunk = 1 + seed % 97;
    s.real_file = seed % 5 == 0;
    s.wide_chars = seed % 5 == 1;
    return s;
}

void build(std::uint32_t seed, shape_choice shapes, built_ownership_graph& out) {
    const std::vector<std::uint8_t> bytes = bytes_of(seed);
    byte_source in(bytes.data(), bytes.size());
    build_ownership_graph(in, shapes_of(seed, shapes), out);
}

// Runs the oracle; a broken property is recorded under `label` (the seed).
template <class Format>
void check(const std::string& label, const built_ownership_graph& built, const stream_setup& setup,
           std::vector<std::string>& failures) {
    const ownership_outcome o = check_ownership_round_trip<Format>(built, setup);
    if (o.broken != nullptr)
        failures.push_back(label + ", " + Format::name + " archive" +
                           (setup.real_file ? " on a file" : "") +
                           (setup.wide_chars ? " on a wide string stream" : "") + ": [" + o.broken +
                           "] " + o.detail);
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
            const std::string label = "seed " + std::to_string(seed);
            check<binary_format>(label, built, setup, failures);
            check<text_format>(label, built, setup, failures);
            check<xml_format>(label, built, setup, failures);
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

// --- hand-made graphs, one shape each -------------------------------------------------------

// Appends a part of kind K (made by `make`) to the graph's order.
template <part K, class Make>
void add(ownership_graph& g, Make&& make) {
    g.order.push_back(static_cast<std::uint8_t>(K));
    make(g.of<K>().emplace_back());
}

piece* heap_piece(int key) {
    auto* p = new piece;
    p->key = key;
    p->note = L"heap <&>";
    return p;
}

// A raw pointer saved before the unique_ptr that owns its object.
void raw_before_unique(built_ownership_graph& b) {
    b.traits.raw_before_owner = true;
    piece* p = heap_piece(1);
    add<part::raw>(b.graph, [&](piece*& r) { r = p; });
    add<part::unique>(b.graph, [&](std::unique_ptr<piece>& u) { u.reset(p); });
}
// ... before the shared_ptrs that own it.
void raw_before_shared(built_ownership_graph& b) {
    b.traits.raw_before_owner = true;
    std::shared_ptr<piece> p(heap_piece(2));
    add<part::raw>(b.graph, [&](piece*& r) { r = p.get(); });
    add<part::shared>(b.graph, [&](std::shared_ptr<piece>& s) { s = p; });
    add<part::shared>(b.graph, [&](std::shared_ptr<piece>& s) { s = p; });
}
// ... before a weak_ptr, which saves the object as its shared owner would, and the owner.
void raw_before_weak(built_ownership_graph& b) {
    b.traits.raw_before_owner = true;
    std::shared_ptr<piece> p(heap_piece(3));
    add<part::raw>(b.graph, [&](piece*& r) { r = p.get(); });
    add<part::weak>(b.graph, [&](std::weak_ptr<piece>& w) { w = p; });
    add<part::shared>(b.graph, [&](std::shared_ptr<piece>& s) { s = p; });
}
// ... before the unique_ptr that owns an element of the vector: a raw pointer to a base before
// the owner of the polymorphic object.
void raw_figure_before_unique(built_ownership_graph& b) {
    b.traits.raw_before_owner = true;
    auto r = std::make_unique<route>();
    r->key = 4;
    r->stops.resize(2);
    route* raw = r.get();
    add<part::figure_raw>(b.graph, [&](figure*& f) { f = raw; });
    add<part::raw>(b.graph, [&](piece*& p) { p = &raw->stops[1]; });
    add<part::figure_unique>(b.graph, [&](std::unique_ptr<figure>& u) { u = std::move(r); });
}
// ... before the element of a vector of unique_ptrs that owns it.
void raw_before_owning_element(built_ownership_graph& b) {
    b.traits.raw_before_owner = true;
    piece* p = heap_piece(5);
    add<part::raw>(b.graph, [&](piece*& r) { r = p; });
    add<part::unique_pieces>(b.graph, [&](std::vector<std::unique_ptr<piece>>& v) {
        v.emplace_back(heap_piece(6));
        v.emplace_back(p);
    });
}

// A vector one element past its first reservation, whose elements copy as it grows, and a
// pointer into the heap storage of its first element.
template <class Keeper, part K, class Storage>
void growing_vector_pointed_into(built_ownership_graph& b, Storage storage) {
    b.traits.copied_vector_grows = true;
    add<K>(b.graph, [](std::vector<Keeper>& v) { v.resize(64 * 1024 / sizeof(Keeper) + 1); });
    std::vector<Keeper>& v = b.graph.of<K>().back();
    for (std::size_t i = 0; i != v.size(); ++i)
        (v[i].*storage).resize(1);
    piece* target = &(v.front().*storage).front();
    target->key = 7;
    add<part::raw>(b.graph, [&](piece*& r) { r = target; });
}
void growing_queue_keepers(built_ownership_graph& b) {
    growing_vector_pointed_into<queue_keeper, part::queue_keepers>(b, &queue_keeper::queue);
}
void growing_copy_keepers(built_ownership_graph& b) {
    growing_vector_pointed_into<copy_keeper, part::copy_keepers>(b, &copy_keeper::owned);
}

// Observers after their owners, a weak_ptr before its shared owner, a raw pointer that owns
// its object alone, and pointers into elements and members held by value.
void observers_after_owners(built_ownership_graph& b) {
    piece* owned = heap_piece(8);
    std::shared_ptr<piece> shared(heap_piece(9));
    b.loose_pieces.emplace_back(heap_piece(10));
    piece* loose = b.loose_pieces.back().get();
    add<part::weak>(b.graph, [&](std::weak_ptr<piece>& w) { w = shared; });
    add<part::unique>(b.graph, [&](std::unique_ptr<piece>& u) { u.reset(owned); });
    add<part::shared>(b.graph, [&](std::shared_ptr<piece>& s) { s = shared; });
    add<part::movers>(b.graph, [](std::vector<mover>& v) { v.resize(3); });
    add<part::holder_value>(b.graph, [](holder& h) { h.nested.deep.key = 11; });
    mover& m = b.graph.of<part::movers>().back()[2];
    m.owned.reset(heap_piece(12));
    holder& h = b.graph.of<part::holder_value>().back();
    add<part::raw_pieces>(b.graph, [&](std::vector<piece*>& v) {
        v = {owned, shared.get(), loose, loose, &m.inner, m.owned.get(), &h.nested.deep, nullptr};
    });
}

struct hand_made {
    const char* name;
    void (*make)(built_ownership_graph&);
};
void PrintTo(const hand_made& h, std::ostream* os) {
    *os << h.name;
}

class OwnershipShapes : public ::testing::TestWithParam<hand_made> {};

TEST_P(OwnershipShapes, LoadBackEqualInEveryArchiveKind) {
    std::vector<std::string> failures;
    for (const bool file : {false, true}) {
        {
            built_ownership_graph built;
            GetParam().make(built);
            stream_setup setup;
            setup.real_file = file;
            check<binary_format>(GetParam().name, built, setup, failures);
            check<text_format>(GetParam().name, built, setup, failures);
            check<xml_format>(GetParam().name, built, setup, failures);
        }
        free_ownership_orphans();
    }
    std::string report;
    for (const std::string& f : failures)
        report += f + "\n";
    EXPECT_TRUE(failures.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, OwnershipShapes,
    ::testing::Values(hand_made{"ObserversAfterOwners", observers_after_owners},
                      hand_made{"RawObserverBeforeOwner_Unique", raw_before_unique},
                      hand_made{"RawObserverBeforeOwner_Shared", raw_before_shared},
                      hand_made{"RawObserverBeforeOwner_Weak", raw_before_weak},
                      hand_made{"RawObserverBeforeOwner_Figure", raw_figure_before_unique},
                      hand_made{"RawObserverBeforeOwner_Element", raw_before_owning_element},
                      hand_made{"GrowingVectorOfCopiedElements_Queue", growing_queue_keepers},
                      hand_made{"GrowingVectorOfCopiedElements_Copy", growing_copy_keepers}),
    [](const ::testing::TestParamInfo<hand_made>& shape) { return std::string(shape.param.name); });

// A raw pointer saved before the object it points at, held by value: the object would load
// twice, so every save refuses it.
TEST(OwnershipShapes, ARawPointerBeforeItsObjectHeldByValueIsRefusedAtTheSave) {
    built_ownership_graph built;
    add<part::raw>(built.graph, [](piece*&) {});
    add<part::holder_value>(built.graph, [](holder&) {});
    built.graph.of<part::raw>().back() = &built.graph.of<part::holder_value>().back().nested.deep;
    const auto refused = [&](auto format) {
        using Format = decltype(format);
        bool good = false;
        try {
            save_with<Format>(stream_setup{}, good, [&](auto& oa) {
                oa << kelvo::serialization::make_nvp("graph", built.graph);
            });
        } catch (const kelvo::archive::archive_exception& e) {
            return e.code == kelvo::archive::archive_exception::pointer_conflict;
        }
        return false;
    };
    EXPECT_TRUE(refused(binary_format{}));
    EXPECT_TRUE(refused(text_format{}));
    EXPECT_TRUE(refused(xml_format{}));
}

// The seeds draw what the test is for: every kind of part, and every shape that decides an
// outcome, among them containers past the first reservation of every vector element kind.
TEST(OwnershipGraphGenerator, TheSeedsDrawEveryShape) {
    std::array<bool, part_kinds> kinds{};
    ownership_traits seen;
    bool large_pieces = false, large_movers = false, large_queues = false, large_copies = false;
    bool large_raw = false;
    // Plates (made by their loading constructor) behind shared and raw pointers.
    bool shared_plate = false, raw_plate = false;
    const auto is_plate = [](const figure* f) { return dynamic_cast<const plate*>(f) != nullptr; };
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
            for (const auto& p : built.graph.of<part::figure_shared>())
                shared_plate |= is_plate(p.get());
            for (const figure* f : built.graph.of<part::figure_raw>())
                raw_plate |= is_plate(f);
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
    EXPECT_TRUE(shared_plate);
    EXPECT_TRUE(raw_plate);
}

}  // namespace
