#ifndef KELVO_FUZZ_RICH_GRAPH_HPP
#define KELVO_FUZZ_RICH_GRAPH_HPP

// A second object graph, made for the tracking code: objects held by value in every container
// family that raw pointers later point into, a class tracked always, a copy-only element type
// (a user-declared destructor suppresses its move constructor, so a growing vector copies its
// elements), map values and set elements that own heap storage holding tracked objects, and
// pointers to heap objects shared between several raw pointers and shared_ptrs.
//
// The archive harnesses load it from hostile input; the object-graph generator builds it from
// the input bytes (`generate`) and requires every archive kind to give it back exactly.
//
// Aliasing follows the tracking rule of the library: a class that is serialized through
// pointers anywhere is tracked by value too, so a pointer to an object saved earlier by value
// loads pointing at that object, wherever it lives in the loaded graph.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <kelvo/serialization/serialization.hpp>

#include "graph_compare.hpp"
#include "object_graph.hpp"

namespace kelvo_fuzz {

// Tracked whether or not anything points at it. Counted like item: a hostile archive may make
// a raw stamp pointer create one.
struct stamp : counted<stamp> {
    int id = 0;
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id) & KELVO_NVP(label);
    }
};

}  // namespace kelvo_fuzz

KELVO_CLASS_TRACKING(kelvo_fuzz::stamp, track_always);

namespace kelvo_fuzz {

// Held by value and reached through raw pointers and shared_ptrs. Counted, since a hostile
// archive decides which of them raw pointers create; free_orphans runs only once the graphs
// that hold items by value are gone.
struct item : counted<item> {
    int key = 0;
    double weight = 0;
    std::string text;
    std::wstring wide;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key) & KELVO_NVP(weight) & KELVO_NVP(text) & KELVO_NVP(wide);
    }
};

// Copy-only: the user-declared destructor leaves it without a move constructor.
struct keeper {
    keeper() = default;
    keeper(const keeper&) = default;
    keeper& operator=(const keeper&) = default;
    ~keeper() {}  // NOLINT: user-provided on purpose
    item inner;
    std::vector<item> owned;
    stamp mark;
    std::vector<stamp> marks;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner) & KELVO_NVP(owned) & KELVO_NVP(mark) & KELVO_NVP(marks);
    }
};

// A set element that owns heap storage holding tracked objects; ordered by its key alone.
struct bag {
    int key = 0;
    std::vector<item> items;
    std::vector<stamp> stamps;
    bool operator<(const bag& o) const { return key < o.key; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key) & KELVO_NVP(items) & KELVO_NVP(stamps);
    }
};

struct rich_graph {
    // Objects held by value, saved before anything points at them.
    std::vector<item> items;
    std::vector<keeper> keepers;
    std::list<item> item_list;
    std::deque<keeper> keeper_deque;
    std::map<int, keeper> buckets;  // copy-only values
    std::set<bag> bags;
    std::vector<stamp> stamps;
    item lone;
    stamp single;
    // Pointers to any of them, to heap objects, or null.
    std::vector<item*> refs;
    std::vector<stamp*> stamp_refs;
    std::vector<std::shared_ptr<item>> shared;

    rich_graph() = default;
    rich_graph(const rich_graph&) = delete;
    rich_graph& operator=(const rich_graph&) = delete;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(items) & KELVO_NVP(keepers) & KELVO_NVP(item_list);
        ar& KELVO_NVP(keeper_deque) & KELVO_NVP(buckets) & KELVO_NVP(bags) & KELVO_NVP(stamps);
        ar& KELVO_NVP(lone) & KELVO_NVP(single);
        ar& KELVO_NVP(refs) & KELVO_NVP(stamp_refs) & KELVO_NVP(shared);
    }
};

// --- building a graph from bytes ---------------------------------------------------------------

// Hands out the bytes of an input one at a time, then zeros.
class byte_source {
public:
    byte_source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = (w << 8) | next();
        return w;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// What a generated graph holds that not every archive kind can store.
struct graph_traits {
    bool xml_unsafe = false;  // characters XML 1.0 forbids, or narrow bytes the C locale lacks
    // A vector of copy-only elements longer than a vector reserves before its elements arrive:
    // growing copies the elements, what lived in their heap storage dies, and the load refuses
    // a later pointer to it (pointer_conflict) rather than let it dangle.
    bool copy_only_vector_grows = false;
};

// Whether XML 1.0 allows the character in a document.
inline bool xml_char(wchar_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

class graph_builder {
public:
    graph_builder(byte_source& in, graph_traits& traits) : in_(in), traits_(traits) {}

    // Mostly small; now and then more than a vector of T reserves before its elements arrive,
    // so that the vector grows while it loads.
    template <class T>
    std::size_t count() {
        const std::uint8_t b = in_.next();
        if (b < 200) return b % 5;
        if (b < 250) return b % 40;
        return 64 * 1024 / sizeof(T) + 1 + (b - 250) * 7u;
    }

    std::size_t length() {
        const std::uint8_t b = in_.next();
        if (b < 0xF0) return b % 12;
        return 1000u * (b - 0xEF);  // up to 16 000 characters
    }

    std::wstring wide_text() {
        static const wchar_t markup[] = {L'<', L'&', L'>', L'"', L'\'', L'\t', L'\n', L'\r', L' '};
        static const wchar_t beyond[] = {0xE9, 0x20AC, 0xFFFD, 0xD7FF, 0xE000, 0x85};
        static const std::uint32_t astral[] = {0x1F600, 0x10FFFF, 0x10000};
        static const std::uint32_t hostile[] = {0,      1,        0x1F,       0xFFFE,    0xFFFF,
                                                0xD800, 0x110000, 0x7FFFFFFF, 0xFFFFFFFF};
        std::wstring s(length(), L'a');
        for (wchar_t& c : s) {
            const std::uint8_t b = in_.next();
            if (b < 0x60)
                c = static_cast<wchar_t>(L' ' + b % 95);
            else if (b < 0x70)
                c = markup[b % std::size(markup)];
            else if (b < 0x78)
                c = beyond[b % std::size(beyond)];
            else if (b < 0x7C)
                c = static_cast<wchar_t>(astral[b % std::size(astral)]);
            else if (b < 0x80)
                c = static_cast<wchar_t>(hostile[in_.next() % std::size(hostile)]);
            else
                c = static_cast<wchar_t>(L'a' + b % 26);
            if (!xml_char(c)) traits_.xml_unsafe = true;
        }
        return s;
    }

    std::string narrow_text() {
        static const char markup[] = {'<', '&', '>', '"', '\'', '\t', '\n', '\r', ' '};
        std::string s(length(), 'a');
        for (char& c : s) {
            const std::uint8_t b = in_.next();
            if (b < 0x60) {
                c = static_cast<char>(' ' + b % 95);
            } else if (b < 0x70) {
                c = markup[b % sizeof markup];
            } else if (b < 0x78) {
                // NUL, a control character, or a byte the C locale has no character for.
                static const unsigned char hostile[] = {0, 1, 0x80, 0xC3, 0xE9, 0xFF};
                c = static_cast<char>(hostile[b % sizeof hostile]);
                traits_.xml_unsafe = true;
            } else {
                c = static_cast<char>('a' + b % 26);
            }
        }
        return s;
    }

    double number() {
        const std::uint8_t b = in_.next();
        if (b < 0x80) return (b - 64) * 0.25;
        const std::uint64_t bits = (std::uint64_t(in_.word()) << 32) | in_.word();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    void fill(item& x) {
        x.key = static_cast<int>(in_.word());
        x.weight = number();
        x.text = narrow_text();
        x.wide = wide_text();
    }
    void fill(stamp& s) {
        s.id = static_cast<int>(in_.next()) - 128;
        s.label = wide_text();
    }
    void fill_items(std::vector<item>& v) {
        v.resize(count<item>());
        for (item& x : v)
            fill(x);
    }
    void fill(keeper& k) {
        fill(k.inner);
        k.owned.resize(in_.below(3));
        for (item& x : k.owned)
            fill(x);
        fill(k.mark);
        k.marks.resize(in_.below(3));
        for (stamp& s : k.marks)
            fill(s);
    }

    // What the pointers point at comes first, so that short inputs have pointers too.
    void build(rich_graph& g) {
        plan(item_aims_, in_.below(24));
        plan(stamp_aims_, in_.below(8));
        for (std::size_t n = in_.below(5); n != 0; --n)
            shared_aims_.push_back(in_.next());
        fill_items(g.items);
        g.keepers.resize(count<keeper>());
        if (g.keepers.size() > 64 * 1024 / sizeof(keeper)) traits_.copy_only_vector_grows = true;
        for (keeper& k : g.keepers)
            fill(k);
        g.item_list.resize(count<item>() % 8);
        for (item& x : g.item_list)
            fill(x);
        g.keeper_deque.resize(count<keeper>() % 8);
        for (keeper& k : g.keeper_deque)
            fill(k);
        for (std::size_t n = in_.below(4); n != 0; --n)
            fill(g.buckets[static_cast<int>(in_.next())]);
        for (std::size_t n = in_.below(4); n != 0; --n) {
            bag b;
            b.key = static_cast<int>(in_.next());
            fill_items(b.items);
            b.stamps.resize(in_.below(3));
            for (stamp& s : b.stamps)
                fill(s);
            g.bags.insert(std::move(b));
        }
        g.stamps.resize(count<stamp>() % 16);
        for (stamp& s : g.stamps)
            fill(s);
        fill(g.lone);
        fill(g.single);
        collect_targets(g);
        point_at_targets(g);
    }

private:
    // Where a pointer points: its kind (held by value, heap, null) and an index.
    struct aim {
        std::uint8_t kind;
        std::uint16_t index;
    };
    void plan(std::vector<aim>& aims, std::size_t n) {
        for (; n != 0; --n) {
            const std::uint8_t kind = in_.next();
            const auto high = static_cast<std::uint16_t>(in_.next() << 8);
            aims.push_back(aim{kind, static_cast<std::uint16_t>(high | in_.next())});
        }
    }

    // Every item and stamp held by value, which pointers may point at.
    void collect_targets(rich_graph& g) {
        const auto add_all = [&](std::vector<item>& v) {
            for (item& x : v)
                items_.push_back(&x);
        };
        add_all(g.items);
        const auto add_keeper = [&](keeper& k) {
            items_.push_back(&k.inner);
            add_all(k.owned);
            stamps_.push_back(&k.mark);
            for (stamp& s : k.marks)
                stamps_.push_back(&s);
        };
        for (keeper& k : g.keepers)
            add_keeper(k);
        for (item& x : g.item_list)
            items_.push_back(&x);
        for (keeper& k : g.keeper_deque)
            add_keeper(k);
        for (auto& b : g.buckets)
            add_keeper(b.second);
        for (const bag& b : g.bags) {
            add_all(const_cast<std::vector<item>&>(b.items));
            for (const stamp& s : b.stamps)
                stamps_.push_back(const_cast<stamp*>(&s));
        }
        for (stamp& s : g.stamps)
            stamps_.push_back(&s);
        items_.push_back(&g.lone);
        stamps_.push_back(&g.single);
    }

    // A target held by value, a heap object (new, or one made before), or null.
    item* item_target(aim a) {
        if (a.kind < 0x80 && !items_.empty()) return items_[a.index % items_.size()];
        if (a.kind < 0xA0 && !heap_.empty()) return heap_[a.index % heap_.size()];
        if (a.kind < 0xF0) {
            auto* x = new item;  // freed by item::free_orphans
            fill(*x);
            heap_.push_back(x);
            return x;
        }
        return nullptr;
    }

    void point_at_targets(rich_graph& g) {
        for (const aim a : item_aims_)
            g.refs.push_back(item_target(a));
        for (const aim a : stamp_aims_)
            g.stamp_refs.push_back(a.kind >= 0xF0 ? nullptr : stamps_[a.index % stamps_.size()]);
        for (const std::uint8_t b : shared_aims_) {
            if (b < 0x60 && !g.shared.empty()) {
                g.shared.push_back(g.shared[b % g.shared.size()]);
            } else if (b < 0xF0) {
                auto x = std::make_shared<item>();
                fill(*x);
                g.shared.push_back(std::move(x));
            } else {
                g.shared.push_back(nullptr);
            }
        }
    }

    byte_source& in_;
    graph_traits& traits_;
    std::vector<item*> items_;
    std::vector<stamp*> stamps_;
    std::vector<item*> heap_;
    std::vector<aim> item_aims_;
    std::vector<aim> stamp_aims_;
    std::vector<std::uint8_t> shared_aims_;
};

// --- deep equality -----------------------------------------------------------------------------

inline bool same_item(const item& a, const item& b) {
    return a.key == b.key && same_value(a.weight, b.weight) && a.text == b.text && a.wide == b.wide;
}
inline bool same_stamp(const stamp& a, const stamp& b) {
    return a.id == b.id && a.label == b.label;
}

class rich_matcher {
public:
    // Objects held by value at the same place of both graphs.
    bool place(const item& a, const item& b) {
        return ids_.place(&a, &b, typeid(item)) && same_item(a, b);
    }
    bool place(const stamp& a, const stamp& b) {
        return ids_.place(&a, &b, typeid(stamp)) && same_stamp(a, b);
    }
    bool place(const std::vector<item>& a, const std::vector<item>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i != a.size(); ++i)
            if (!place(a[i], b[i])) return false;
        return true;
    }
    bool place(const std::vector<stamp>& a, const std::vector<stamp>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i != a.size(); ++i)
            if (!place(a[i], b[i])) return false;
        return true;
    }
    bool place(const keeper& a, const keeper& b) {
        return place(a.inner, b.inner) && place(a.owned, b.owned) && place(a.mark, b.mark) &&
               place(a.marks, b.marks);
    }
    template <class C>
    bool place_all(const C& a, const C& b) {
        if (a.size() != b.size()) return false;
        auto j = b.begin();
        for (auto i = a.begin(); i != a.end(); ++i, ++j)
            if (!place(*i, *j)) return false;
        return true;
    }

    // Pointers: both null, or paired objects of equal value. The values are compared first,
    // so that a loaded pointer into freed memory is read (and the address sanitizer reports
    // it) even where the pairing would already fail.
    template <class T, class Same>
    bool point(const T* a, const T* b, Same same) {
        if (a == nullptr || b == nullptr) return a == b;
        if (!same(*a, *b)) return false;
        bool fresh = false;
        return ids_.pair(a, b, typeid(T), fresh);
    }

private:
    identity_map ids_;
};

// Whether two rich graphs are equal, identity and aliasing included. Every part is compared
// even after a difference, so that every loaded pointer is followed: one into freed memory is
// then reported by the address sanitizer whatever else differs.
inline bool same_rich_graph(const rich_graph& a, const rich_graph& b) {
    rich_matcher m;
    bool ok = m.place(a.items, b.items);
    ok = m.place_all(a.keepers, b.keepers) && ok;
    ok = m.place_all(a.item_list, b.item_list) && ok;
    ok = m.place_all(a.keeper_deque, b.keeper_deque) && ok;
    ok = ok && a.buckets.size() == b.buckets.size();
    for (auto i = a.buckets.begin(), j = b.buckets.begin(); ok && i != a.buckets.end(); ++i, ++j)
        ok = i->first == j->first && m.place(i->second, j->second);
    ok = ok && a.bags.size() == b.bags.size();
    for (auto i = a.bags.begin(), j = b.bags.begin(); ok && i != a.bags.end(); ++i, ++j)
        ok = i->key == j->key && m.place(i->items, j->items) && m.place(i->stamps, j->stamps);
    ok = m.place_all(a.stamps, b.stamps) && ok;
    ok = m.place(a.lone, b.lone) && ok;
    ok = m.place(a.single, b.single) && ok;
    if (a.refs.size() != b.refs.size() || a.stamp_refs.size() != b.stamp_refs.size() ||
        a.shared.size() != b.shared.size())
        return false;
    for (std::size_t i = 0; i != a.refs.size(); ++i)
        ok = m.point(a.refs[i], b.refs[i], same_item) && ok;
    for (std::size_t i = 0; i != a.stamp_refs.size(); ++i)
        ok = m.point(a.stamp_refs[i], b.stamp_refs[i], same_stamp) && ok;
    for (std::size_t i = 0; i != a.shared.size(); ++i)
        ok = m.point(a.shared[i].get(), b.shared[i].get(), same_item) && ok;
    return ok;
}

}  // namespace kelvo_fuzz

#endif
