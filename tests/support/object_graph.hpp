/*
 * Defines a graph of serializable objects, a function that fills it with fixed values, and two
 * ways to compare the result of a load. `fill` and `same_as_filled` belong together: the second
 * knows the values and the sharing that the first sets up. `same_graph` instead compares two
 * graphs of unknown content, walking both in step and recording in one identity_map which object
 * of one stands for which of the other. Nodes and shapes enter a set of live objects per class
 * family as they are built, and leave it as they are destroyed. A new member has to be added to
 * its class's `serialize`, to `fill` and to the comparisons, or a difference in it goes unnoticed.
 */
#ifndef KELVO_FUZZ_OBJECT_GRAPH_HPP
#define KELVO_FUZZ_OBJECT_GRAPH_HPP

// The object graph the archive harnesses load through the serialization layer, so that its
// class bookkeeping, tracking and pointer code is fuzzed along with the token readers: nested
// classes, a class version, base classes, every container family, strings, a cycle of raw
// pointers, shared and unique pointers, and polymorphic pointers to exported classes.
//
// A hostile archive decides which objects a raw pointer load creates, so objects that raw
// pointers may own are counted as they are built and destroyed (`counted`); after a load
// the harness frees whatever no owner freed (`free_orphans`, called once the archive and the
// graph are destroyed, since until then they may own such objects). Such classes are only ever
// reached through pointers, never held by value.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "graph_compare.hpp"

namespace kelvo_fuzz {

// Every live object of the classes derived from it, by address.
template <class Root>
class counted {
public:
    // One set for each Root, made on first use, so nodes and shapes are tracked and freed
    // separately.
    static std::unordered_set<counted*>& live() {
        static std::unordered_set<counted*> objects;
        return objects;
    }
    // Deletes the objects that are still alive: those that only raw pointers held.
    static void free_orphans() {
        // Each delete runs ~counted, which erases the entry, so the loop ends; begin() is asked
        // for again every time because the erase invalidates the iterator. The cast to Root comes
        // first because ~counted is protected and not virtual, and because the base may lie at
        // another address than the Root object.
        while (!live().empty())
            delete static_cast<Root*>(*live().begin());
    }

protected:
    counted() { live().insert(this); }
    // A copy is a new object at its own address, so it registers itself; assignment changes no
    // address and leaves the set alone.
    counted(const counted&) { live().insert(this); }
    counted& operator=(const counted&) = default;
    ~counted() { live().erase(this); }
};

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
    bool operator<(const point& o) const { return x < o.x || (x == o.x && y < o.y); }
};

// Reached only through raw pointers; a ring of them is a cycle.
struct node : counted<node> {
    int value = 0;
    // Not owned: destroying a node leaves its successor alive, so a ring can be freed one node at
    // a time in any order.
    node* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

struct shape : counted<shape> {
    // Must stay virtual: unique_ptr<shape> and free_orphans delete discs and polygons through a
    // shape pointer.
    virtual ~shape() = default;
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};

struct disc : shape {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(radius);
    }
};

struct polygon : shape {
    std::vector<point> corners;
    // `fill` makes this share the graph's shared_a, so one point is owned both from inside a
    // polygon and from the graph itself.
    std::shared_ptr<point> anchor;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(corners) & KELVO_NVP(anchor);
    }
};

// The fixed underlying type is short and one enumerator is negative, so the sign has to survive
// the archive. A default `values` holds calm, which is -3 and not 0.
enum class mood : short { calm = -3, storm = 12 };

struct values {
    bool b = false;
    char c = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned int u = 0;
    long l = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    mood m = mood::calm;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(b) & KELVO_NVP(c) & KELVO_NVP(uc) & KELVO_NVP(wc) & KELVO_NVP(s);
        ar& KELVO_NVP(u) & KELVO_NVP(l) & KELVO_NVP(ll) & KELVO_NVP(ull) & KELVO_NVP(f);
        ar& KELVO_NVP(d) & KELVO_NVP(m);
    }
    // Floating members are compared with ==, so a NaN makes two otherwise equal records differ;
    // same_values below passes them to same_value instead.
    bool operator==(const values& o) const {
        return b == o.b && c == o.c && uc == o.uc && wc == o.wc && s == o.s && u == o.u &&
               l == o.l && ll == o.ll && ull == o.ull && f == o.f && d == o.d && m == o.m;
    }
};

struct boxes {
    std::vector<int> ints;
    std::vector<bool> bits;
    std::vector<std::string> words;
    std::array<double, 3> triple{};
    int c_array[3] = {};
    std::list<point> points;
    std::deque<short> shorts;
    std::set<std::string> names;
    std::multiset<int> repeats;
    std::map<std::string, point> places;
    std::multimap<int, std::wstring> labels;
    std::unordered_set<int> hashed;
    std::unordered_map<std::string, double> prices;
    std::pair<int, std::wstring> pair;
    std::tuple<int, std::string, double> tuple;
    std::optional<point> present;
    std::optional<int> absent;
    std::variant<int, std::wstring, point> variant;
    std::complex<double> z;
    std::vector<std::vector<double>> matrix;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(ints) & KELVO_NVP(bits) & KELVO_NVP(words) & KELVO_NVP(triple);
        ar& KELVO_NVP(c_array) & KELVO_NVP(points) & KELVO_NVP(shorts) & KELVO_NVP(names);
        ar& KELVO_NVP(repeats) & KELVO_NVP(places) & KELVO_NVP(labels) & KELVO_NVP(hashed);
        ar& KELVO_NVP(prices) & KELVO_NVP(pair) & KELVO_NVP(tuple) & KELVO_NVP(present);
        ar& KELVO_NVP(absent) & KELVO_NVP(variant) & KELVO_NVP(z) & KELVO_NVP(matrix);
    }
    // c_array needs std::equal, since == on two built-in arrays would compare their addresses.
    bool operator==(const boxes& o) const {
        return ints == o.ints && bits == o.bits && words == o.words && triple == o.triple &&
               std::equal(c_array, c_array + 3, o.c_array) && points == o.points &&
               shorts == o.shorts && names == o.names && repeats == o.repeats &&
               places == o.places && labels == o.labels && hashed == o.hashed &&
               prices == o.prices && pair == o.pair && tuple == o.tuple && present == o.present &&
               absent == o.absent && variant == o.variant && z == o.z && matrix == o.matrix;
    }
};

// The root, saved as the archive's one top-level item.
struct graph {
    std::wstring title;
    std::string note;
    values nums;
    boxes box;
    node* ring = nullptr;  // a cycle of three nodes
    node* also_ring = nullptr;
    std::shared_ptr<point> shared_a;
    std::shared_ptr<point> shared_b;
    std::unique_ptr<point> owned;
    std::unique_ptr<point> none;
    std::vector<std::unique_ptr<shape>> shapes;
    std::shared_ptr<shape> shared_shape;
    std::shared_ptr<shape> shared_shape_again;
    // Does not own: after `fill` it points at the disc that shapes[0] owns.
    shape* raw_shape = nullptr;
    // Not archived itself: `serialize` sets it from its version argument, so it stays 0 in a graph
    // that was only filled.
    unsigned int loaded_version = 0;

    graph() = default;
    graph(const graph&) = delete;
    graph& operator=(const graph&) = delete;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        // Recorded before any member is handled, so it is set even when a later member throws.
        loaded_version = version;
        // The order of the members is the order of the archive's content. raw_shape comes after
        // shapes, so its object has already been handled through its owner.
        ar& KELVO_NVP(title) & KELVO_NVP(note) & KELVO_NVP(nums) & KELVO_NVP(box);
        ar& KELVO_NVP(ring) & KELVO_NVP(also_ring) & KELVO_NVP(shared_a) & KELVO_NVP(shared_b);
        ar& KELVO_NVP(owned) & KELVO_NVP(none) & KELVO_NVP(shapes) & KELVO_NVP(shared_shape);
        ar& KELVO_NVP(shared_shape_again) & KELVO_NVP(raw_shape);
    }
};

// The graph the seeds hold; `variant` picks one of a few shapes of it.
inline void fill(graph& g, int variant) {
    // Expects a freshly constructed graph: the raw pointers are overwritten without a delete, and
    // the shapes are appended to whatever the vector holds. The title mixes characters that XML
    // escapes with one beyond U+FFFF, which takes two wchar_t where that type has 16 bits.
    g.title = L"Gr\u00fc\u00dfe <&>\"' \U0001D11E";
    g.note = variant == 0 ? "plain note" : "two\nlines & <tags>";
    g.nums.b = true;
    g.nums.c = 'q';
    g.nums.uc = 255;
    g.nums.wc = L'\u20ac';
    g.nums.s = -32768;
    g.nums.u = 4294967295u;
    g.nums.l = -1234567;
    g.nums.ll = -1234567890123LL;
    g.nums.ull = 18446744073709551615ull;
    g.nums.f = 0.25f;
    // 0.1 has no exact binary form, so a text archive must write enough digits to get the same
    // double back; -1e300 lies far outside the range of float.
    g.nums.d = variant == 0 ? 0.1 : -1e300;
    g.nums.m = mood::storm;
    boxes& b = g.box;
    b.ints = {0, -1, 2147483647};
    b.bits = {true, false, true};
    // An empty string, an inner space and a leading space: texts that a reader splitting or
    // trimming at blanks would change.
    b.words = {"", "one word", " lead"};
    b.triple = {1.5, -2.5, 0};
    b.c_array[1] = 9;
    b.points = {{1, 2}, {3, 4}};
    b.shorts = {-1, 7};
    b.names = {"b", "a"};
    b.repeats = {5, 5, 1};
    b.places = {{"home", {0, 0}}, {"work", {5, -5}}};
    // Two entries under the same key keep their insertion order, and multimap's == compares in
    // that order, so a load must not swap them.
    b.labels = {{1, L"x"}, {1, L"\u00fc"}};
    b.hashed = {3, 1};
    b.prices = {{"tea", 1.5}};
    b.pair = {7, L"seven"};
    b.tuple = {1, "t", 0.5};
    // `absent` is left unset, so both states of an optional are covered.
    b.present = point{8, 9};
    if (variant == 0)
        b.variant = point{-1, -2};
    else
        b.variant = std::wstring(L"text");
    b.z = {1.5, -2.25};
    b.matrix = {{1, 2}, {}, {3}};

    // Links the nodes 1 -> 2 -> 3 -> 1, with also_ring entering the same ring at node 2.
    g.ring = new node;
    g.ring->value = 1;
    g.ring->next = new node;
    g.ring->next->value = 2;
    g.ring->next->next = new node;
    g.ring->next->next->value = 3;
    g.ring->next->next->next = g.ring;
    g.also_ring = g.ring->next;
    g.shared_a = std::make_shared<point>(point{10, 20});
    g.shared_b = g.shared_a;
    g.owned = std::make_unique<point>(point{-7, 7});
    auto d = std::make_unique<disc>();
    d->name = L"disc \u00f8";
    d->radius = 2.5;
    auto p = std::make_unique<polygon>();
    p->name = L"square";
    p->corners = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    p->anchor = g.shared_a;
    // Taken before the move below, which leaves d null. The disc itself stays where it is, since
    // only its owning pointer moves into the vector.
    g.raw_shape = d.get();
    g.shapes.push_back(std::move(d));
    g.shapes.push_back(std::move(p));
    // A null entry, so that a container also holds a pointer to nothing.
    g.shapes.push_back(nullptr);
    auto s = std::make_shared<disc>();
    s->name = L"shared";
    s->radius = variant;
    g.shared_shape = s;
    g.shared_shape_again = s;
}

// Whether a loaded graph equals the one `fill` made, sharing and identity included. The
// nodes of both rings are left for free_orphans.
inline bool same_as_filled(const graph& g, int variant) {
    // `want` builds a ring of its own, which adds three live nodes that its destructor does not
    // free.
    graph want;
    fill(want, variant);
    bool ok = g.title == want.title && g.note == want.note && g.nums == want.nums &&
              g.box == want.box && g.loaded_version == 3;
    // Each test guards the dereferences after it, so a short or broken chain gives false. The
    // third node's successor must be the first node itself, not an equal copy.
    ok = ok && g.ring && g.ring->value == 1 && g.ring->next && g.ring->next->value == 2 &&
         g.ring->next->next && g.ring->next->next->value == 3 &&
         g.ring->next->next->next == g.ring && g.also_ring == g.ring->next;
    // Comparing the two shared_ptrs compares addresses: two separate points of value (10, 20)
    // would fail here.
    ok = ok && g.shared_a && g.shared_a == g.shared_b && *g.shared_a == *want.shared_a;
    ok = ok && g.owned && *g.owned == *want.owned && !g.none;
    ok = ok && g.shapes.size() == 3 && !g.shapes[2];
    // Leaves before the indexing below, which relies on shapes having three entries.
    if (!ok) return false;
    // A dynamic_cast of a null pointer gives null, so an empty entry or one of the wrong class is
    // caught by the tests of d and p.
    const auto* d = dynamic_cast<const disc*>(g.shapes[0].get());
    const auto* p = dynamic_cast<const polygon*>(g.shapes[1].get());
    ok = d && d->name == L"disc \u00f8" && d->radius == 2.5 && p && p->name == L"square" &&
         p->corners.size() == 4 && p->anchor == g.shared_a && g.raw_shape == d;
    const auto* s = dynamic_cast<const disc*>(g.shared_shape.get());
    return ok && s && s->radius == variant && g.shared_shape == g.shared_shape_again;
}

// --- deep equality, for round trips --------------------------------------------------------

inline bool same_values(const values& a, const values& b) {
    return a.b == b.b && a.c == b.c && a.uc == b.uc && a.wc == b.wc && a.s == b.s && a.u == b.u &&
           a.l == b.l && a.ll == b.ll && a.ull == b.ull && same_value(a.f, b.f) &&
           same_value(a.d, b.d) && a.m == b.m;
}

// Members with doubles at any depth, such as matrix, tuple and prices, go through same_value,
// where the == of boxes would find a NaN unequal to itself.
inline bool same_boxes(const boxes& a, const boxes& b) {
    return same_value(a.ints, b.ints) && a.bits == b.bits && a.words == b.words &&
           same_value(a.triple, b.triple) && same_value(a.c_array, b.c_array) &&
           a.points == b.points && a.shorts == b.shorts && a.names == b.names &&
           a.repeats == b.repeats && a.places == b.places && a.labels == b.labels &&
           same_value(a.hashed, b.hashed) && same_value(a.prices, b.prices) &&
           same_value(a.pair, b.pair) && same_value(a.tuple, b.tuple) &&
           same_value(a.present, b.present) && same_value(a.absent, b.absent) &&
           same_value(a.variant, b.variant) && same_value(a.z, b.z) &&
           same_value(a.matrix, b.matrix);
}

// Two pointers to points: both null, or paired objects of equal value.
inline bool same_point_ptr(identity_map& ids, const point* a, const point* b) {
    if (a == nullptr || b == nullptr) return a == b;
    bool fresh = false;
    if (!ids.pair(a, b, typeid(point), fresh)) return false;
    // A pair met before had its values compared then, so only a fresh one is compared here.
    return !fresh || *a == *b;
}

// Two chains of nodes, followed until both reach null or objects paired before.
inline bool same_node_ptr(identity_map& ids, const node* a, const node* b) {
    for (;;) {
        if (a == nullptr || b == nullptr) return a == b;
        bool fresh = false;
        if (!ids.pair(a, b, typeid(node), fresh)) return false;
        // Ends the walk on a cycle: for the filled ring three pairs are fresh, and the fourth step
        // meets the first pair again. Without this the loop would never finish.
        if (!fresh) return true;
        if (a->value != b->value) return false;
        a = a->next;
        b = b->next;
    }
}

inline bool same_shape_ptr(identity_map& ids, const shape* a, const shape* b) {
    if (a == nullptr || b == nullptr) return a == b;
    bool fresh = false;
    // The cast to void gives the address of the complete object, so the same object has one
    // identity whatever base pointer leads to it. It needs a polymorphic class, which shape is.
    if (!ids.pair(dynamic_cast<const void*>(a), dynamic_cast<const void*>(b), typeid(shape), fresh))
        return false;
    if (!fresh) return true;
    // Equal dynamic types are what make the static_casts of b below valid, since only a is tested
    // for its class.
    if (typeid(*a) != typeid(*b) || a->name != b->name) return false;
    if (const auto* da = dynamic_cast<const disc*>(a))
        return same_value(da->radius, static_cast<const disc*>(b)->radius);
    if (const auto* pa = dynamic_cast<const polygon*>(a)) {
        const auto* pb = static_cast<const polygon*>(b);
        // The anchor is looked up in the same ids as the graph's own pointers, so an anchor shared
        // with shared_a in one graph must be shared in the other.
        return pa->corners == pb->corners &&
               same_point_ptr(ids, pa->anchor.get(), pb->anchor.get());
    }
    // Reached by a class without a branch above, such as a plain shape, for which type and name
    // are all that is compared. A new derived class with members needs its own branch.
    return true;
}

// Whether two graphs are equal, sharing and identity included.
inline bool same_graph(const graph& a, const graph& b) {
    // One map serves all the calls below; with a map for each call, sharing between members, such
    // as raw_shape with an entry of shapes, would go unchecked.
    identity_map ids;
    bool ok = a.title == b.title && a.note == b.note && same_values(a.nums, b.nums) &&
              same_boxes(a.box, b.box) && a.loaded_version == b.loaded_version;
    ok = ok && same_node_ptr(ids, a.ring, b.ring) && same_node_ptr(ids, a.also_ring, b.also_ring);
    ok = ok && same_point_ptr(ids, a.shared_a.get(), b.shared_a.get()) &&
         same_point_ptr(ids, a.shared_b.get(), b.shared_b.get()) &&
         same_point_ptr(ids, a.owned.get(), b.owned.get()) &&
         same_point_ptr(ids, a.none.get(), b.none.get());
    // The loop indexes both vectors up to the size of a's, so the sizes must agree first.
    ok = ok && a.shapes.size() == b.shapes.size();
    for (std::size_t i = 0; ok && i != a.shapes.size(); ++i)
        ok = same_shape_ptr(ids, a.shapes[i].get(), b.shapes[i].get());
    return ok && same_shape_ptr(ids, a.shared_shape.get(), b.shared_shape.get()) &&
           same_shape_ptr(ids, a.shared_shape_again.get(), b.shared_shape_again.get()) &&
           same_shape_ptr(ids, a.raw_shape, b.raw_shape);
}

}  // namespace kelvo_fuzz

// same_as_filled expects this same number in loaded_version; change the two together.
KELVO_CLASS_VERSION(kelvo_fuzz::graph, 3);
// The graph reaches these classes only through pointers to shape, so the static type does not tell
// which one is meant.
KELVO_CLASS_EXPORT(kelvo_fuzz::disc, "kelvo_fuzz::disc")
KELVO_CLASS_EXPORT(kelvo_fuzz::polygon, "kelvo_fuzz::polygon")

#endif
