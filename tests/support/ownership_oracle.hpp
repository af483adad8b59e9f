#ifndef KELVO_FUZZ_OWNERSHIP_ORACLE_HPP
#define KELVO_FUZZ_OWNERSHIP_ORACLE_HPP

// What an archive kind must do with a built ownership graph: refuse the save (with one of the
// library's exceptions) where a raw pointer comes before the object it points at held by
// value, and otherwise save it, load it back equal (values, sharing, identity), and leave no
// object of the load behind once the loaded graph and what only its raw pointers held are
// gone. A completed save followed by a refused load is a finding.
//
// The fuzz harness aborts on a broken property; the seeded test reports it with its seed.

#include <cstddef>
#include <exception>
#include <ios>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <kelvo/serialization/nvp.hpp>

#include "archive_streams.hpp"
#include "ownership_builder.hpp"
#include "ownership_compare.hpp"
#include "ownership_graph.hpp"

namespace kelvo_fuzz {

// What became of a graph in one archive kind: `broken` names the property that broke (null
// when none did), `detail` says more.
struct ownership_outcome {
    const char* broken = nullptr;
    std::string detail;
};

namespace ownership_oracle_detail {

// The shapes a graph holds that a refused load may be due to, for the report.
inline std::string shapes_of(const ownership_traits& t) {
    std::string s;
    if (t.raw_before_owner) s += " [raw pointer saved before the owner of its object]";
    if (t.copied_vector_grows)
        s += " [vector of copied elements past its first reservation, pointed into]";
    return s;
}

// The id of a refused load: named after the shape it holds, so that a run can look past one
// that is known while its fix is pending.
inline const char* refused_load(const ownership_traits& t, const stream_setup& setup) {
    if (t.raw_before_owner) return "reload-raw-before-owner";
    if (t.copied_vector_grows) return "reload-copied-elements";
    return setup.mask != std::ios_base::goodbit ? "reload-mask" : "reload";
}

inline bool refused_as_conflict(const std::exception& e) {
    const auto* refusal = dynamic_cast<const kelvo::archive::archive_exception*>(&e);
    return refusal != nullptr && refusal->code == kelvo::archive::archive_exception::pointer_conflict;
}

// The objects registered now, which nothing below may free.
struct registered_now {
    std::unordered_set<const registered<piece>*> pieces = registered<piece>::live();
    std::unordered_set<const registered<figure>*> figures = registered<figure>::live();
};

// Destroys a loaded graph and what only its raw pointers held (figures first: a route holds
// pieces a raw pointer may point at), sparing the objects of `spared`.
inline void release(std::unique_ptr<ownership_graph>& g, const registered_now& spared) {
    std::vector<const figure*> figures(g->of<part::figure_raw>().begin(),
                                       g->of<part::figure_raw>().end());
    std::vector<const piece*> pieces(g->of<part::raw>().begin(), g->of<part::raw>().end());
    for (const std::vector<piece*>& v : g->of<part::raw_pieces>())
        pieces.insert(pieces.end(), v.begin(), v.end());
    g.reset();
    const auto free_live = [](const auto& pointers, const auto& spare) {
        using object = std::remove_cv_t<std::remove_pointer_t<
            typename std::remove_reference_t<decltype(pointers)>::value_type>>;
        std::unordered_set<const object*> done;
        for (const object* p : pointers)
            if (p != nullptr && spare.count(p) == 0 && object::is_live(p) && done.insert(p).second)
                delete p;
    };
    free_live(figures, spared.figures);
    free_live(pieces, spared.pieces);
}

}  // namespace ownership_oracle_detail

template <class Format>
ownership_outcome check_ownership_round_trip(const built_ownership_graph& built,
                                             const stream_setup& setup) {
    using namespace ownership_oracle_detail;
    bool good = false;
    stored saved;
    try {
        saved = save_with<Format>(setup, good, [&](auto& oa) {
            oa << kelvo::serialization::make_nvp("graph", built.graph);
        });
    } catch (const std::exception& e) {
        if (built.traits.pointer_before_value && expected_failure(e, setup)) return {};
        return {"save", std::string("the save failed: ") + e.what()};
    }
    if (!good) return {"save", "the save left the stream failed"};
    const registered_now before;
    auto loaded = std::make_unique<ownership_graph>();
    try {
        load_with<Format>(setup, saved, [&](auto& ia) {
            ia >> kelvo::serialization::make_nvp("graph", *loaded);
        });
    } catch (const std::exception& e) {
        // What the partial graph's raw pointers hold is left to free_ownership_orphans.
        loaded.reset();
        // A vector whose growth would copy its elements is given room for all of them up
        // front where the stream can tell how much input is left (files and string streams);
        // on a stream buffer of its own, which cannot, a pointer into what its elements own on
        // the heap is refused, as documented.
        if (built.traits.copied_vector_grows && !setup.real_file && refused_as_conflict(e))
            return {};
        return {refused_load(built.traits, setup),
                std::string("the load of what was saved failed: ") + e.what() +
                    shapes_of(built.traits)};
    }
    if (!same_ownership_graph(built.graph, *loaded)) {
        loaded.reset();
        return {"generated", "the graph loads back differently" + shapes_of(built.traits)};
    }
    release(loaded, before);
    const std::size_t pieces_left = registered<piece>::live().size() - before.pieces.size();
    const std::size_t figures_left = registered<figure>::live().size() - before.figures.size();
    if (pieces_left != 0 || figures_left != 0)
        return {"leak", "the load left " + std::to_string(pieces_left) + " pieces and " +
                            std::to_string(figures_left) + " figures that nothing owns"};
    return {};
}

// Frees every registered object still alive; only once every graph is gone.
inline void free_ownership_orphans() {
    registered<figure>::free_orphans();
    registered<piece>::free_orphans();
}

}  // namespace kelvo_fuzz

#endif
