#ifndef KELVO_FUZZ_OWNERSHIP_BUILDER_HPP
#define KELVO_FUZZ_OWNERSHIP_BUILDER_HPP

// Builds an ownership graph (ownership_graph.hpp) from bytes: the kinds of its parts and their
// order, the sizes of its containers (now and then past what a vector load reserves before its
// elements arrive), and where each observer points: at an object held by value (in a
// container, a member, an element's heap storage, a polymorphic heap object), at a heap object
// owned by a unique_ptr or shared_ptr saved before or after the observer, at one only raw
// pointers hold, or nowhere. Every text is one XML 1.0 allows, so every archive kind must store
// every graph.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ownership_graph.hpp"
#include "rich_graph.hpp"

namespace kelvo_fuzz {

// Which shapes the builder draws; all of them unless a caller leaves one out.
struct shape_choice {
    // Raw pointers saved before every owner (unique_ptr, shared_ptr, weak_ptr, owning element)
    // of their object.
    bool raw_before_owner = true;
    // Vectors of elements that copy as the vector grows (their move may throw, or they have
    // none) longer than the first reservation of a load, with pointers into the heap storage
    // of their elements.
    bool growing_copied_vectors = true;
    // The bytes from which on a container's size byte makes it longer than the first
    // reservation of a vector load (256: never).
    unsigned int large_from = 250;
};

// What a built graph holds that decides what the archives must do with it.
struct ownership_traits {
    // A raw pointer saved before the object it points at, which is held by value: the save
    // refuses it (the object would load twice).
    bool pointer_before_value = false;
    bool raw_before_owner = false;
    bool copied_vector_grows = false;
};

// A built graph, with what only its raw pointers hold.
struct built_ownership_graph {
    ownership_graph graph;
    ownership_traits traits;
    std::vector<std::unique_ptr<piece>> loose_pieces;
    std::vector<std::unique_ptr<figure>> loose_figures;
};

// The bytes of what is made in bulk (the contents of the elements, the targets of most of a
// long vector of pointers): pseudo-random from a seed the input gives, so that a container
// past the first reservation of a load takes a few bytes of the input, not thousands.
struct bulk_bytes {
    std::uint32_t x;
    std::uint8_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<std::uint8_t>(x >> 11);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | next();
        return w;
    }
};

// How an object pointed at is held, and from which part on the save has it.
enum class held { by_value, owned, loose };

class ownership_builder {
public:
    ownership_builder(byte_source& in, shape_choice shapes, built_ownership_graph& out)
        : in_(in), shapes_(shapes), out_(out), g_(out.graph) {}

    void build() {
        bulk_ = bulk_bytes{in_.word() | 1u};
        const std::size_t n = in_.below(33);
        free_order_ = in_.next() >= 0xE0;
        for (std::size_t i = 0; i != n; ++i)
            g_.order.push_back(static_cast<std::uint8_t>(in_.below(drawn_part_kinds)));
        std::array<std::size_t, part_kinds> counts{};
        for (const std::uint8_t k : g_.order)
            ++counts[k];
        for (std::size_t k = 0; k != part_kinds; ++k)
            g_.with_slots(k, [&](auto& s) { s.resize(counts[k]); });
        // Values and owners first, then the observers, those of figures before those of pieces
        // (a raw pointer to a figure may be what saves the pieces it holds).
        for_each_part([&](part k, int at, std::size_t slot) { build_holder(k, at, slot); });
        for_each_part([&](part k, int at, std::size_t slot) {
            if (k == part::figure_weak) aim(g_.of<part::figure_weak>()[slot], at);
            if (k == part::figure_raw) g_.of<part::figure_raw>()[slot] = aim_figure(at);
        });
        for_each_part([&](part k, int at, std::size_t slot) {
            if (k == part::weak) aim(g_.of<part::weak>()[slot], at);
        });
        for_each_part([&](part k, int at, std::size_t slot) {
            if (k == part::raw) g_.of<part::raw>()[slot] = aim_piece(at, in_);
            if (k == part::raw_pieces) {
                std::vector<piece*>& v = g_.of<part::raw_pieces>()[slot];
                v.resize(count<piece*>());
                for (std::size_t i = 0; i != v.size(); ++i)
                    v[i] = i < 8 ? aim_piece(at, in_) : aim_piece(at, bulk_);
            }
        });
        // Diamonds come last, drawn after everything else, so that the parts drawn above are
        // those the same bytes drew before there were diamonds.
        const std::size_t gems = in_.below(3);
        auto& gem_slots = g_.of<part::gem_value>();
        gem_slots.resize(gems);
        for (std::size_t i = 0; i != gems; ++i) {
            const int at = static_cast<int>(g_.order.size());
            g_.order.push_back(static_cast<std::uint8_t>(part::gem_value));
            build_holder(part::gem_value, at, i);
        }
    }

private:
    struct piece_target {
        piece* p;
        held how;
        int position;     // by value: the part that saves it; owned: the first owner's part
        int figure = -1;  // held by value in this figure (then its first save counts)
        bool in_copied_storage = false;
    };
    struct figure_target {
        figure* f;
        held how;
        int owner = INT_MAX;       // the first part that owns it (by value: the part holding it)
        int first_save = INT_MAX;  // the first part that saves it, owner or raw pointer
    };
    template <class T>
    struct shared_target {
        std::shared_ptr<T> p;
        std::size_t target;
    };

    template <class F>
    void for_each_part(F&& f) {
        std::array<std::size_t, part_kinds> next{};
        for (std::size_t i = 0; i != g_.order.size(); ++i) {
            const std::uint8_t k = g_.order[i];
            f(static_cast<part>(k), static_cast<int>(i), next[k]++);
        }
    }

    // Mostly small; now and then more than a vector of T reserves before its elements arrive.
    template <class T>
    std::size_t count(bool copies_as_it_grows = false) {
        constexpr std::size_t reserved = 64 * 1024 / sizeof(T);
        const std::uint8_t b = in_.next();
        if (b < shapes_.large_from) return b < 200 ? b % 5 : b % 40;
        if (copies_as_it_grows && !shapes_.growing_copied_vectors) return reserved;
        return reserved + 1 + b % 8 * 7u;
    }
    template <class T>
    static bool grows(const std::vector<T>& v) {
        return v.size() > 64 * 1024 / sizeof(T);
    }

    std::wstring text() {
        static const wchar_t special[] = {L'<', L'&', L'>', L'"', L'\'', L'\t', L' ', 0xE9, 0x20AC};
        std::wstring s(bulk_.below(6), L'a');
        for (wchar_t& c : s) {
            const std::uint8_t b = bulk_.next();
            c = b < 0x40 ? special[b % std::size(special)] : static_cast<wchar_t>(L'a' + b % 26);
        }
        return s;
    }

    void fill(piece& x) {
        x.key = static_cast<int>(bulk_.word());
        x.note = text();
    }

    // A piece held by value, which pointers may point at.
    void value(piece& x, int at, bool in_copied_storage = false, int in_figure = -1) {
        fill(x);
        pieces_.push_back(piece_target{&x, held::by_value, at, in_figure, in_copied_storage});
    }
    piece* owned_piece(int at) {
        auto* x = new piece;
        fill(*x);
        pieces_.push_back(piece_target{x, held::owned, at});
        return x;
    }
    std::shared_ptr<piece> shared_piece(int at) {
        const std::uint8_t b = bulk_.next();
        if (b >= 0xF0) return nullptr;
        if (b < 0x60 && !shared_pieces_.empty()) {
            shared_target<piece>& s = shared_pieces_[b % shared_pieces_.size()];
            lower(pieces_[s.target].position, at);
            return s.p;
        }
        std::shared_ptr<piece> p(owned_piece(at));
        shared_pieces_.push_back(shared_target<piece>{p, pieces_.size() - 1});
        return p;
    }

    figure* new_figure(held how, int at) {
        std::unique_ptr<figure> f;
        const std::size_t index = figures_.size();
        const std::uint8_t shape = in_.next();
        if (shape < 0x80) {
            auto r = std::make_unique<ring>();
            r->radius = (bulk_.next() - 128) * 0.5;
            f = std::move(r);
        } else if (shape >= 0xE0) {
            f = std::make_unique<plate>(static_cast<int>(bulk_.word()));
        } else {
            auto r = std::make_unique<route>();
            r->stops.resize(count<piece>());
            for (piece& x : r->stops)
                value(x, at, false, static_cast<int>(index));
            f = std::move(r);
        }
        f->key = static_cast<int>(bulk_.word());
        figures_.push_back(figure_target{f.get(), how, how == held::loose ? INT_MAX : at, at});
        return f.release();
    }
    std::shared_ptr<figure> shared_figure(int at) {
        const std::uint8_t b = in_.next();
        if (b >= 0xF0) return nullptr;
        if (b < 0x60 && !shared_figures_.empty()) {
            shared_target<figure>& s = shared_figures_[b % shared_figures_.size()];
            lower(figures_[s.target].owner, at);
            lower(figures_[s.target].first_save, at);
            return s.p;
        }
        std::shared_ptr<figure> p(new_figure(held::owned, at));
        shared_figures_.push_back(shared_target<figure>{p, figures_.size() - 1});
        return p;
    }

    // Two bytes, high first.
    template <class Source>
    static std::size_t wide_index(Source& from) {
        const std::size_t high = from.next();
        return high << 8 | from.next();
    }

    static void lower(int& position, int at) {
        if (at < position) position = at;
    }

    void build_holder(part k, int at, std::size_t slot) {
        switch (k) {
            case part::pieces: {
                auto& v = g_.of<part::pieces>()[slot];
                v.resize(count<piece>());
                for (piece& x : v)
                    value(x, at);
                break;
            }
            case part::piece_list:
                g_.of<part::piece_list>()[slot].resize(in_.below(6));
                for (piece& x : g_.of<part::piece_list>()[slot])
                    value(x, at);
                break;
            case part::piece_deque:
                g_.of<part::piece_deque>()[slot].resize(count<piece>());
                for (piece& x : g_.of<part::piece_deque>()[slot])
                    value(x, at);
                break;
            case part::keeper_map:
                for (std::size_t n = in_.below(4); n != 0; --n) {
                    // A key drawn again keeps its value: pointers may point into it already.
                    const auto added = g_.of<part::keeper_map>()[slot].try_emplace(in_.next());
                    if (added.second) keeper(added.first->second, at, false);
                }
                break;
            case part::gem_value: {
                gem& d = g_.of<part::gem_value>()[slot];
                d.left = static_cast<int>(bulk_.word());
                d.right = static_cast<int>(bulk_.word());
                value(d.core, at);
                break;
            }
            case part::holder_value: {
                holder& h = g_.of<part::holder_value>()[slot];
                value(h.first, at);
                value(h.nested.deep, at);
                break;
            }
            case part::movers:
                g_.of<part::movers>()[slot].resize(count<mover>());
                for (mover& m : g_.of<part::movers>()[slot]) {
                    value(m.inner, at);
                    if (bulk_.next() < 0xC0) m.owned.reset(owned_piece(at));
                }
                break;
            case part::queue_keepers: {
                auto& v = g_.of<part::queue_keepers>()[slot];
                v.resize(count<queue_keeper>(true));
                for (queue_keeper& q : v) {
                    q.queue.resize(bulk_.below(3));
                    for (piece& x : q.queue)
                        value(x, at, grows(v));
                    value(q.inner, at);
                }
                break;
            }
            case part::copy_keepers: {
                auto& v = g_.of<part::copy_keepers>()[slot];
                v.resize(count<copy_keeper>(true));
                for (copy_keeper& c : v)
                    keeper(c, at, grows(v));
                break;
            }
            case part::unique_pieces:
                g_.of<part::unique_pieces>()[slot].resize(count<std::unique_ptr<piece>>());
                for (auto& p : g_.of<part::unique_pieces>()[slot])
                    if (bulk_.next() < 0xF0) p.reset(owned_piece(at));
                break;
            case part::shared_pieces:
                g_.of<part::shared_pieces>()[slot].resize(count<std::shared_ptr<piece>>());
                for (auto& p : g_.of<part::shared_pieces>()[slot])
                    p = shared_piece(at);
                break;
            case part::unique:
                if (in_.next() < 0xF0) g_.of<part::unique>()[slot].reset(owned_piece(at));
                break;
            case part::shared:
                g_.of<part::shared>()[slot] = shared_piece(at);
                break;
            case part::ring_value: {
                ring& r = g_.of<part::ring_value>()[slot];
                r.key = static_cast<int>(bulk_.word());
                r.radius = (bulk_.next() - 128) * 0.25;
                figures_.push_back(figure_target{&r, held::by_value, at, at});
                break;
            }
            case part::figure_unique:
                if (in_.next() < 0xF0)
                    g_.of<part::figure_unique>()[slot].reset(new_figure(held::owned, at));
                break;
            case part::figure_shared:
                g_.of<part::figure_shared>()[slot] = shared_figure(at);
                break;
            default:  // observers, aimed once every value and owner exists
                break;
        }
    }

    void keeper(copy_keeper& c, int at, bool in_copied_storage) {
        value(c.inner, at);
        c.owned.resize(bulk_.below(3));
        for (piece& x : c.owned)
            value(x, at, in_copied_storage);
    }

    // A weak_ptr: a shared object, or expired. It saves its object as a shared_ptr would.
    void aim(std::weak_ptr<piece>& w, int at) {
        if (shared_pieces_.empty() || in_.next() >= 0xE0) return;
        shared_target<piece>& s = shared_pieces_[in_.next() % shared_pieces_.size()];
        lower(pieces_[s.target].position, at);
        w = s.p;
    }
    void aim(std::weak_ptr<figure>& w, int at) {
        if (shared_figures_.empty() || in_.next() >= 0xE0) return;
        shared_target<figure>& s = shared_figures_[in_.next() % shared_figures_.size()];
        lower(figures_[s.target].owner, at);
        lower(figures_[s.target].first_save, at);
        w = s.p;
    }

    // Whether a raw pointer saved at part `at` may point at an object first saved at `save`
    // and owned from `owner` on; notes the shapes it makes.
    bool allowed(int at, held how, int save, int owner, bool in_copied_storage) {
        if (how == held::by_value && save > at) {
            if (!free_order_) return false;
            out_.traits.pointer_before_value = true;
        }
        if (how == held::owned && owner > at) {
            if (!shapes_.raw_before_owner) return false;
            out_.traits.raw_before_owner = true;
        }
        if (in_copied_storage) out_.traits.copied_vector_grows = true;
        return true;
    }

    figure* aim_figure(int at) {
        const std::uint8_t b = in_.next();
        const std::size_t index = wide_index(in_);
        if (b < 0xC0 && !figures_.empty()) {
            figure_target& t = figures_[index % figures_.size()];
            if (!allowed(at, t.how, t.first_save, t.owner, false)) return nullptr;
            lower(t.first_save, at);
            return t.f;
        }
        if (b < 0xF0) {
            figure* f = new_figure(held::loose, at);
            out_.loose_figures.emplace_back(f);
            return f;
        }
        return nullptr;
    }

    template <class Source>
    piece* aim_piece(int at, Source& from) {
        const std::uint8_t b = from.next();
        const std::size_t index = wide_index(from);
        if (b < 0xC0 && !pieces_.empty()) {
            const piece_target& t = pieces_[index % pieces_.size()];
            const int save = t.figure >= 0 ? figures_[static_cast<std::size_t>(t.figure)].first_save
                                           : t.position;
            return allowed(at, t.how, save, t.position, t.in_copied_storage) ? t.p : nullptr;
        }
        if (b < 0xF0) {
            auto x = std::make_unique<piece>();
            fill(*x);
            pieces_.push_back(piece_target{x.get(), held::loose, at});
            out_.loose_pieces.push_back(std::move(x));
            return pieces_.back().p;
        }
        return nullptr;
    }

    byte_source& in_;
    bulk_bytes bulk_{1};
    shape_choice shapes_;
    built_ownership_graph& out_;
    ownership_graph& g_;
    bool free_order_ = false;  // pointers may come before what they point at held by value
    std::vector<piece_target> pieces_;
    std::vector<figure_target> figures_;
    std::vector<shared_target<piece>> shared_pieces_;
    std::vector<shared_target<figure>> shared_figures_;
};

// Builds a graph from the bytes `in` hands out.
inline void build_ownership_graph(byte_source& in, shape_choice shapes,
                                  built_ownership_graph& out) {
    ownership_builder(in, shapes, out).build();
}

}  // namespace kelvo_fuzz

#endif
