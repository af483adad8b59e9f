#ifndef KELVO_FUZZ_OWNERSHIP_GRAPH_HPP
#define KELVO_FUZZ_OWNERSHIP_GRAPH_HPP

// An object graph made of ownership shapes in an order the generator chooses: the root is a
// sequence of parts, each of one kind (objects held by value in containers, members and
// elements that own heap storage; owners and observers: raw pointers, unique_ptr, shared_ptr,
// weak_ptr, to plain and to polymorphic classes), saved in the sequence's order. So a raw
// observer may come before or after the owner of its object, a pointer before or after the
// object it points at held by value, and a vector may hold elements that move, that copy
// because their move may throw, or that copy because they cannot move.
//
// The objects pointed at are `piece`s and `figure`s; every live one is registered
// (`registered`), so that a harness frees what only raw pointers held and can tell whether a
// load left anything behind. A figure shares itself (std::enable_shared_from_this), so that a
// loaded one owned by shared_ptrs must give a shared_from_this() of their control block; a
// `plate` has no default constructor and is made by its loading constructor; a `gem` is a
// diamond whose virtual base must be saved and loaded once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/deque.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/list.hpp>
#include <kelvo/serialization/map.hpp>
#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/serialization.hpp>
#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/unique_ptr.hpp>
#include <kelvo/serialization/vector.hpp>
#include <kelvo/serialization/virtual_base_object.hpp>
#include <kelvo/serialization/weak_ptr.hpp>

namespace kelvo_fuzz {

// Every live object of the classes derived from it, by address. Unlike `counted`, its move
// constructor is noexcept, so that an element type decides for itself whether a growing
// vector moves or copies it. (A registration that cannot allocate ends the run.)
template <class Root>
class registered {
public:
    static std::unordered_set<const registered*>& live() {
        static std::unordered_set<const registered*> objects;
        return objects;
    }
    static bool is_live(const Root* p) { return live().count(p) != 0; }
    // Deletes the objects that are still alive: those that only raw pointers held.
    static void free_orphans() {
        while (!live().empty())
            delete static_cast<const Root*>(*live().begin());
    }

protected:
    registered() noexcept { live().insert(this); }
    registered(const registered&) noexcept { live().insert(this); }
    registered(registered&&) noexcept { live().insert(this); }
    registered& operator=(const registered&) = default;
    registered& operator=(registered&&) = default;
    ~registered() { live().erase(this); }
};

// The plain object pointers point at.
struct piece : registered<piece> {
    int key = 0;
    std::wstring note;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key) & KELVO_NVP(note);
    }
};

// The polymorphic one, reached through pointers to the base.
struct figure : registered<figure>, std::enable_shared_from_this<figure> {
    figure() = default;
    figure(const figure&) = default;
    figure& operator=(const figure&) = default;
    virtual ~figure() = default;
    int key = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key);
    }
};

struct ring : figure {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(figure) & KELVO_NVP(radius);
    }
};

// A polymorphic heap object holding pieces by value, which raw pointers point into.
struct route : figure {
    std::vector<piece> stops;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(figure) & KELVO_NVP(stops);
    }
};

// Its width is fixed when it is made: its loading constructor reads it, makes the plate and
// then reads the base's part into it.
struct plate : figure {
    explicit plate(int w) : width(w) {}
    int width;
    // Only saves: loading goes through load_and_construct.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(width) & KELVO_BASE_OBJECT_NVP(figure);
    }
    template <class Archive>
    friend void load_and_construct(Archive& ar, kelvo::serialization::constructor<plate>& make,
                                   const unsigned int) {
        int stored_width = 0;
        ar >> kelvo::serialization::make_nvp("width", stored_width);
        make(stored_width);
        ar >> kelvo::serialization::make_nvp(
                  "figure", kelvo::serialization::base_object<figure>(*make.get()));
    }
};

// A piece held as a member of a member.
struct holder {
    struct inner {
        piece deep;
        template <class Archive>
        void serialize(Archive& ar, const unsigned int) {
            ar& KELVO_NVP(deep);
        }
    };
    piece first;
    inner nested;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(first) & KELVO_NVP(nested);
    }
};

// Move-only: a piece of its own and one on the heap it owns.
struct mover {
    piece inner;
    std::unique_ptr<piece> owned;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner) & KELVO_NVP(owned);
    }
};

// Its move may throw (std::deque's move constructor allocates), so a growing vector copies it:
// the pieces of the old queue's heap storage die.
struct queue_keeper {
    std::deque<piece> queue;
    piece inner;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(queue) & KELVO_NVP(inner);
    }
};

// Copy-only: the user-declared destructor leaves it without a move constructor, so a growing
// vector copies it and the pieces of the old heap storage die.
struct copy_keeper {
    copy_keeper() = default;
    copy_keeper(const copy_keeper&) = default;
    copy_keeper& operator=(const copy_keeper&) = default;
    ~copy_keeper() {}  // NOLINT: user-provided on purpose
    piece inner;
    std::vector<piece> owned;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner) & KELVO_NVP(owned);
    }
};

// A diamond: both sides name the virtual base they share, which holds a piece raw pointers may
// aim at. The base must be saved once and loaded once per gem: `loads` counts the loads that
// reached it.
struct facet {
    // Copied, never moved: a gem's move would move its one virtual base once per side.
    facet() = default;
    facet(const facet&) = default;
    facet& operator=(const facet&) = default;
    piece core;
    int loads = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        if constexpr (Archive::is_loading) ++loads;
        ar& KELVO_NVP(core);
    }
};
struct left_cut : virtual facet {
    int left = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(facet) & KELVO_NVP(left);
    }
};
struct right_cut : virtual facet {
    int right = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(facet) & KELVO_NVP(right);
    }
};
struct gem : left_cut, right_cut {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(left_cut) & KELVO_BASE_OBJECT_NVP(right_cut);
    }
};

static_assert(std::is_nothrow_move_constructible_v<piece>);
static_assert(std::is_nothrow_move_constructible_v<mover> && !std::is_copy_constructible_v<mover>);
static_assert(!std::is_nothrow_move_constructible_v<queue_keeper> &&
              std::is_copy_constructible_v<queue_keeper>);
static_assert(std::is_copy_constructible_v<copy_keeper> &&
              !std::is_nothrow_move_constructible_v<copy_keeper>);

// The kinds of part, in the order of ownership_graph::slots.
enum class part : std::uint8_t {
    pieces,         // std::vector<piece>
    piece_list,     // std::list<piece>
    piece_deque,    // std::deque<piece>
    keeper_map,     // std::map<int, copy_keeper>
    holder_value,   // holder
    movers,         // std::vector<mover>
    queue_keepers,  // std::vector<queue_keeper>
    copy_keepers,   // std::vector<copy_keeper>
    unique_pieces,  // std::vector<std::unique_ptr<piece>>
    shared_pieces,  // std::vector<std::shared_ptr<piece>>
    raw_pieces,     // std::vector<piece*>
    raw,            // piece*
    unique,         // std::unique_ptr<piece>
    shared,         // std::shared_ptr<piece>
    weak,           // std::weak_ptr<piece>
    ring_value,     // ring
    figure_raw,     // figure*
    figure_unique,  // std::unique_ptr<figure>
    figure_shared,  // std::shared_ptr<figure>
    figure_weak,    // std::weak_ptr<figure>
    gem_value,      // gem
};
inline constexpr std::size_t part_kinds = 21;
// The kinds drawn for the parts of the order; the diamonds are drawn after them.
inline constexpr std::size_t drawn_part_kinds = 20;

template <class T>
using slots_of = std::vector<T>;

struct ownership_graph {
    // The kinds of the parts in the order they are saved; the n-th part of a kind is the n-th
    // slot of that kind.
    std::vector<std::uint8_t> order;
    std::tuple<slots_of<std::vector<piece>>, slots_of<std::list<piece>>,
               slots_of<std::deque<piece>>, slots_of<std::map<int, copy_keeper>>, slots_of<holder>,
               slots_of<std::vector<mover>>, slots_of<std::vector<queue_keeper>>,
               slots_of<std::vector<copy_keeper>>, slots_of<std::vector<std::unique_ptr<piece>>>,
               slots_of<std::vector<std::shared_ptr<piece>>>, slots_of<std::vector<piece*>>,
               slots_of<piece*>, slots_of<std::unique_ptr<piece>>, slots_of<std::shared_ptr<piece>>,
               slots_of<std::weak_ptr<piece>>, slots_of<ring>, slots_of<figure*>,
               slots_of<std::unique_ptr<figure>>, slots_of<std::shared_ptr<figure>>,
               slots_of<std::weak_ptr<figure>>, slots_of<gem>>
        slots;

    ownership_graph() = default;
    ownership_graph(const ownership_graph&) = delete;
    ownership_graph& operator=(const ownership_graph&) = delete;

    template <part K>
    auto& of() {
        return std::get<static_cast<std::size_t>(K)>(slots);
    }
    template <part K>
    const auto& of() const {
        return std::get<static_cast<std::size_t>(K)>(slots);
    }

    // Calls f(slots) with the slots of kind k.
    template <class F>
    void with_slots(std::size_t k, F&& f) {
        with_slots_at(k, f, std::make_index_sequence<part_kinds>{});
    }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(order);
        if constexpr (Archive::is_loading) make_room();
        std::array<std::size_t, part_kinds> next{};
        for (const std::uint8_t k : order)
            with_slots(k,
                       [&](auto& s) { ar& kelvo::serialization::make_nvp("part", s[next[k]++]); });
    }

private:
    // Every slot the order names, made before any part loads, so that no part moves after.
    void make_room() {
        std::array<std::size_t, part_kinds> counts{};
        for (const std::uint8_t k : order) {
            if (k >= part_kinds)
                throw kelvo::archive::archive_exception(
                    kelvo::archive::archive_exception::stream_error);
            ++counts[k];
        }
        for (std::size_t k = 0; k != part_kinds; ++k)
            with_slots(k, [&](auto& s) {
                s.clear();
                s.resize(counts[k]);
            });
    }

    template <class F, std::size_t... K>
    void with_slots_at(std::size_t k, F& f, std::index_sequence<K...>) {
        static_assert(sizeof...(K) == std::tuple_size_v<decltype(slots)>);
        ((k == K ? f(std::get<K>(slots)) : void()), ...);
    }
};

}  // namespace kelvo_fuzz

KELVO_CLASS_EXPORT(kelvo_fuzz::ring, "kelvo_fuzz::ring")
KELVO_CLASS_EXPORT(kelvo_fuzz::route, "kelvo_fuzz::route")
KELVO_CLASS_EXPORT(kelvo_fuzz::plate, "kelvo_fuzz::plate")

#endif
