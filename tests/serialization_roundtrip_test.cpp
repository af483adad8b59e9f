// One rich object graph saved to each of the six archive kinds through a file and loaded back
// equal, object identity included.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <clocale>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "plugin/polymorphic_plugin.hpp"

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

// The negative enumerator checks that the sign of the short survives. containers::m starts as calm
// and fill sets storm, so a load that skipped the field would leave -3 where 12 is expected.
enum class mood : short { calm = -3, storm = 12 };

// operator== is what lets expect_equal compare points directly and inside the list, map, optional
// and variant members.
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

// Saved by value and pointed at.
struct anchor {
    std::string tag;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(tag);
    }
};

// next does not own its target. fill links three nodes into a cycle, so saving can finish only if
// a node already met is written as a reference and not followed again.
struct node {
    int value = 0;
    node* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

// The virtual destructor makes the class polymorphic: a unique_ptr<figure> can delete a disc, and
// expect_equal can use dynamic_cast to find the real type.
struct figure {
    virtual ~figure() = default;
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};
struct disc : figure {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // The base part goes first, so name comes before radius in the archive. Saving and loading
        // share this one function, which keeps the order the same both ways.
        ar& KELVO_BASE_OBJECT_NVP(figure) & KELVO_NVP(radius);
    }
};

// Numbers at their extremes.
struct numbers {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int ui = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    // The length of eight matches the list in extremes(); a value added there needs a longer array
    // here too.
    std::array<float, 8> f{};
    std::array<double, 8> d{};
    // The NaNs stay out of the arrays because a NaN is unequal to itself, which would make
    // same_floats fail on correct data.
    float nan_f = 0;
    double nan_d = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(b) & KELVO_NVP(c) & KELVO_NVP(sc) & KELVO_NVP(uc) & KELVO_NVP(wc);
        ar& KELVO_NVP(s) & KELVO_NVP(us) & KELVO_NVP(i) & KELVO_NVP(ui) & KELVO_NVP(l);
        ar& KELVO_NVP(ul) & KELVO_NVP(ll) & KELVO_NVP(ull) & KELVO_NVP(f) & KELVO_NVP(d);
        ar& KELVO_NVP(nan_f) & KELVO_NVP(nan_d);
    }
};

template <class T>
std::array<T, 8> extremes() {
    using L = std::numeric_limits<T>;
    // For floating types min() is the smallest positive normal value, so lowest() is needed for
    // the most negative one. denorm_min() is subnormal, and T(-0.0) differs from zero only in its
    // sign bit.
    return {L::max(),      L::lowest(),    L::min(), L::denorm_min(),
            L::infinity(), -L::infinity(), T(-0.0),  L::epsilon()};
}

struct containers {
    std::vector<int> ints;
    std::vector<bool> bits;
    std::vector<std::string> words;
    int c_array[4] = {};
    std::list<point> points;
    std::deque<short> shorts;
    std::set<std::string> names;
    std::multiset<int> repeats;
    std::map<std::string, point> places;
    std::multimap<int, std::wstring> labels;
    std::unordered_set<int> hashed;
    std::unordered_map<std::string, double> prices;
    std::unordered_multiset<std::string> hashed_repeats;
    std::unordered_multimap<int, int> hashed_pairs;
    std::pair<int, std::wstring> pair;
    std::tuple<int, std::string, double> tuple;
    std::optional<point> present;
    // fill never assigns this, so it stands for the empty optional.
    std::optional<int> absent;
    std::variant<int, std::wstring, point> variant;
    std::variant<std::monostate, int> empty_variant;
    std::complex<double> z;
    std::complex<float> zf;
    mood m = mood::calm;
    std::vector<std::vector<double>> matrix;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(ints) & KELVO_NVP(bits) & KELVO_NVP(words) & KELVO_NVP(c_array);
        ar& KELVO_NVP(points) & KELVO_NVP(shorts) & KELVO_NVP(names) & KELVO_NVP(repeats);
        ar& KELVO_NVP(places) & KELVO_NVP(labels) & KELVO_NVP(hashed) & KELVO_NVP(prices);
        ar& KELVO_NVP(hashed_repeats) & KELVO_NVP(hashed_pairs) & KELVO_NVP(pair);
        ar& KELVO_NVP(tuple) & KELVO_NVP(present) & KELVO_NVP(absent) & KELVO_NVP(variant);
        ar& KELVO_NVP(empty_variant) & KELVO_NVP(z) & KELVO_NVP(zf) & KELVO_NVP(m);
        ar& KELVO_NVP(matrix);
    }
};

// The root: versioned, with every kind of pointer.
struct document {
    // serialize sets this from its version argument, so after a load it shows which version
    // reached the class. It is not itself stored as a member.
    unsigned int loaded_version = 0;
    std::wstring title;
    std::string note;
    numbers nums;
    containers boxes;
    std::vector<anchor> anchors;
    // These point into anchors and own nothing. The null entry and the element named twice are
    // part of the test.
    std::vector<anchor*> anchor_refs;
    node* ring = nullptr;  // a cycle of three nodes
    // Points into the ring, which is freed through ring alone.
    node* also_ring = nullptr;
    std::shared_ptr<point> shared_a;
    std::shared_ptr<point> shared_b;
    std::unique_ptr<point> owned;
    std::unique_ptr<point> no_point;
    std::vector<std::unique_ptr<figure>> figures;
    std::vector<std::shared_ptr<plugin_item>> items;
    // Refers to an object owned through items, so the destructor leaves it alone.
    plugin_item* raw_item = nullptr;

    document() = default;
    // A copy would hold the same ring pointer, and both destructors would delete the same nodes.
    document(const document&) = delete;
    ~document() {
        if (ring != nullptr) {
            // Deletes the other nodes first and the entry node last, reading next before each
            // delete. For 1 -> 2 -> 3 -> 1 the order is 2, 3, 1; a node linked to itself skips the
            // loop. The walk ends only on coming back to ring, so the chain has to be closed.
            node* n = ring->next;
            while (n != ring) {
                node* next = n->next;
                delete n;
                n = next;
            }
            delete ring;
        }
    }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        loaded_version = version;
        ar& KELVO_NVP(title) & KELVO_NVP(note) & KELVO_NVP(nums) & KELVO_NVP(boxes);
        // anchors goes before anchor_refs, so that each pointer refers to an object the archive
        // already knows. Changing the order of the members changes the stored format.
        ar& KELVO_NVP(anchors) & KELVO_NVP(anchor_refs) & KELVO_NVP(ring);
        ar& KELVO_NVP(also_ring) & KELVO_NVP(shared_a) & KELVO_NVP(shared_b);
        ar& KELVO_NVP(owned) & KELVO_NVP(no_point) & KELVO_NVP(figures) & KELVO_NVP(items);
        ar& KELVO_NVP(raw_item);
    }
};

}  // namespace

// expect_equal checks for 2u, so the two numbers change together.
KELVO_CLASS_VERSION(document, 2);
// The anchors are saved by value inside a vector. Tracking gives them object ids, which the
// pointers in anchor_refs need to find them again.
KELVO_CLASS_TRACKING(anchor, track_always);
// A disc is saved through a pointer to figure. The registered name ties the stored object to the
// class that has to be created on loading.
KELVO_CLASS_EXPORT(disc, "disc")

namespace {

// Expects a newly constructed document, since figures is appended to and ring is overwritten
// without freeing anything. items needs at least two entries, because raw_item takes the second;
// the document shares their ownership.
void fill(document& d, const std::vector<std::shared_ptr<plugin_item>>& items) {
    // Mixes accented letters, a character above U+FFFF, and the markup characters and quotes that
    // XML has to escape.
    d.title = L"Gr\u00fc\u00dfe \u2014 \u2603 \U0001D11E <&>\"' end";
    d.note = "caf\u00c3\u00a9 & \u00e2\u0082\u00ac";  // UTF-8 bytes of "café & €"
    numbers& n = d.nums;
    n.b = true;
    n.c = 'q';
    n.sc = std::numeric_limits<signed char>::min();
    n.uc = 255;
    n.wc = L'\u20ac';
    n.s = std::numeric_limits<short>::min();
    n.us = std::numeric_limits<unsigned short>::max();
    n.i = std::numeric_limits<int>::min();
    n.ui = std::numeric_limits<unsigned int>::max();
    n.l = std::numeric_limits<long>::min();
    n.ul = std::numeric_limits<unsigned long>::max();
    n.ll = std::numeric_limits<long long>::min();
    n.ull = std::numeric_limits<unsigned long long>::max();
    n.f = extremes<float>();
    n.d = extremes<double>();
    n.nan_f = std::numeric_limits<float>::quiet_NaN();
    // Only isnan is checked after loading, so the sign of this NaN is not compared.
    n.nan_d = -std::numeric_limits<double>::quiet_NaN();

    containers& c = d.boxes;
    c.ints = {0, -1, 2147483647, 42};
    // vector<bool> has no array of bool to point at, so its elements cannot be handled as ordinary
    // bool references.
    c.bits = {true, false, true, true, false};
    // An empty string, inner spaces, a newline and a leading space would all be lost or split if
    // strings were read as words separated by blanks.
    c.words = {"", "one word", "two\nlines", " lead"};
    c.c_array[0] = 9;
    c.c_array[3] = -9;
    c.points = {{1, 2}, {3, 4}};
    c.shorts = {-1, 7};
    c.names = {"b", "a", "c"};
    c.repeats = {5, 5, 1};
    c.places = {{"home", {0, 0}}, {"work", {5, -5}}};
    // Two entries share key 1. Comparing multimaps goes element by element, so their relative
    // order has to survive as well.
    c.labels = {{1, L"x"}, {1, L"\u00fc"}, {2, L""}};
    c.hashed = {3, 1, 4};
    c.prices = {{"tea", 1.5}, {"cake", 3.25}};
    c.hashed_repeats = {"z", "z"};
    c.hashed_pairs = {{1, 2}, {1, 3}};
    c.pair = {7, L"seven"};
    c.tuple = {1, "t", 0.5};
    c.present = point{8, 9};
    c.variant = point{-1, -2};
    c.empty_variant = std::monostate{};
    c.z = {1.5, -2.25};
    c.zf = {0.5f, 4.0f};
    c.m = mood::storm;
    // The empty middle row checks that a zero count does not disturb the row after it.
    c.matrix = {{1, 2}, {}, {3}};

    d.anchors = {{"first"}, {"second"}, {"third"}};
    // Taken only once anchors is complete, because growing the vector could move its elements and
    // leave these pointers dangling.
    d.anchor_refs = {&d.anchors[2], &d.anchors[0], &d.anchors[2], nullptr};
    d.ring = new node{1, new node{2, new node{3, nullptr}}};
    // Closes the cycle 1 -> 2 -> 3 -> 1, which the document's destructor relies on.
    d.ring->next->next->next = d.ring;
    d.also_ring = d.ring->next;
    d.shared_a = std::make_shared<point>(point{10, 20});
    d.shared_b = d.shared_a;
    d.owned = std::make_unique<point>(point{-7, 7});
    // Built as a disc so that radius can be set before the pointer is moved into a list of
    // figures.
    auto f = std::make_unique<disc>();
    f->name = L"disc \u00f8";
    f->radius = 2.5;
    d.figures.push_back(std::move(f));
    d.figures.push_back(nullptr);
    d.items = items;
    d.raw_item = items[1].get();
}

// Compares exactly, with no tolerance. Since -0.0 == 0.0 is true, the sign bits are compared too;
// without that, a lost minus on zero would pass.
template <class T, std::size_t N>
bool same_floats(const std::array<T, N>& a, const std::array<T, N>& b) {
    for (std::size_t i = 0; i != N; ++i)
        if (!(a[i] == b[i]) || std::signbit(a[i]) != std::signbit(b[i])) return false;
    return true;
}

// Takes the saved document as a and the loaded one as b. The ASSERT checks stand before the
// indexing and dereferencing that depend on them; a failed one returns from this function only,
// and the calling test goes on.
void expect_equal(const document& a, const document& b) {
    EXPECT_EQ(b.loaded_version, 2u);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.note, b.note);

    const numbers& n = a.nums;
    const numbers& m = b.nums;
    EXPECT_EQ(n.b, m.b);
    EXPECT_EQ(n.c, m.c);
    EXPECT_EQ(n.sc, m.sc);
    EXPECT_EQ(n.uc, m.uc);
    EXPECT_EQ(n.wc, m.wc);
    EXPECT_EQ(n.s, m.s);
    EXPECT_EQ(n.us, m.us);
    EXPECT_EQ(n.i, m.i);
    EXPECT_EQ(n.ui, m.ui);
    EXPECT_EQ(n.l, m.l);
    EXPECT_EQ(n.ul, m.ul);
    EXPECT_EQ(n.ll, m.ll);
    EXPECT_EQ(n.ull, m.ull);
    EXPECT_TRUE(same_floats(n.f, m.f));
    EXPECT_TRUE(same_floats(n.d, m.d));
    EXPECT_TRUE(std::isnan(m.nan_f));
    EXPECT_TRUE(std::isnan(m.nan_d));

    const containers& c = a.boxes;
    const containers& e = b.boxes;
    EXPECT_EQ(c.ints, e.ints);
    EXPECT_EQ(c.bits, e.bits);
    EXPECT_EQ(c.words, e.words);
    // EXPECT_EQ on built-in arrays would compare their addresses, so the elements are compared
    // here.
    EXPECT_TRUE(std::equal(std::begin(c.c_array), std::end(c.c_array), std::begin(e.c_array)));
    EXPECT_EQ(c.points, e.points);
    EXPECT_EQ(c.shorts, e.shorts);
    EXPECT_EQ(c.names, e.names);
    EXPECT_EQ(c.repeats, e.repeats);
    EXPECT_EQ(c.places, e.places);
    EXPECT_EQ(c.labels, e.labels);
    EXPECT_EQ(c.hashed, e.hashed);
    EXPECT_EQ(c.prices, e.prices);
    EXPECT_EQ(c.hashed_repeats, e.hashed_repeats);
    EXPECT_EQ(c.hashed_pairs, e.hashed_pairs);
    EXPECT_EQ(c.pair, e.pair);
    EXPECT_EQ(c.tuple, e.tuple);
    EXPECT_EQ(c.present, e.present);
    EXPECT_EQ(c.absent, e.absent);
    EXPECT_EQ(c.variant, e.variant);
    EXPECT_EQ(c.empty_variant, e.empty_variant);
    EXPECT_EQ(c.z, e.z);
    EXPECT_EQ(c.zf, e.zf);
    EXPECT_EQ(c.m, e.m);
    EXPECT_EQ(c.matrix, e.matrix);

    // Identity: pointers refer to the loaded objects as the saved ones did.
    ASSERT_EQ(b.anchors.size(), 3u);
    ASSERT_EQ(b.anchor_refs.size(), 4u);
    EXPECT_EQ(b.anchors[1].tag, "second");
    // Addresses are compared, not tags: a pointer to a separate copy of "third" would hold equal
    // data and still be wrong.
    EXPECT_EQ(b.anchor_refs[0], &b.anchors[2]);
    EXPECT_EQ(b.anchor_refs[1], &b.anchors[0]);
    EXPECT_EQ(b.anchor_refs[2], &b.anchors[2]);
    EXPECT_EQ(b.anchor_refs[3], nullptr);
    ASSERT_NE(b.ring, nullptr);
    EXPECT_EQ(b.ring->value, 1);
    EXPECT_EQ(b.ring->next->value, 2);
    EXPECT_EQ(b.ring->next->next->value, 3);
    EXPECT_EQ(b.ring->next->next->next, b.ring);
    EXPECT_EQ(b.also_ring, b.ring->next);
    ASSERT_NE(b.shared_a, nullptr);
    EXPECT_EQ(*b.shared_a, *a.shared_a);
    EXPECT_EQ(b.shared_a, b.shared_b);
    // Exactly the two members share the point. The input archive is already destroyed when this
    // runs, so nothing it held can add to the count.
    EXPECT_EQ(b.shared_a.use_count(), 2);
    ASSERT_NE(b.owned, nullptr);
    EXPECT_EQ(*b.owned, *a.owned);
    EXPECT_EQ(b.no_point, nullptr);
    ASSERT_EQ(b.figures.size(), 2u);
    // The cast succeeds only if a real disc was created, not just its figure part.
    const auto* f = dynamic_cast<const disc*>(b.figures[0].get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, L"disc \u00f8");
    EXPECT_EQ(f->radius, 2.5);
    EXPECT_EQ(b.figures[1], nullptr);

    // Classes only the plugin knows, shared with one another and with a raw pointer.
    ASSERT_EQ(b.items.size(), a.items.size());
    for (std::size_t i = 0; i != a.items.size(); ++i)
        EXPECT_EQ(b.items[i]->describe(), a.items[i]->describe());
    EXPECT_EQ(b.raw_item, b.items[1].get());
    EXPECT_EQ(b.items[0].use_count(), 3);  // the vector and the group's two members
}

template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
using kinds = ::testing::Types<kind<ka::binary_woarchive, ka::binary_wiarchive>,
                               kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::xml_woarchive, ka::xml_wiarchive>>;

// Each archive kind gets its own instance of this class, with its own plugin_ and make_, and so
// its own run of the suite setup.
template <class K>
class RichGraph : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::setlocale(LC_ALL, "C.UTF-8");  // narrow non-ASCII text in XML goes through it
        // RTLD_NOW resolves the plugin's symbols at once, so a missing one fails here and not in
        // the middle of a test.
        plugin_ = dlopen(KELVO_TEST_PLUGIN_PATH, RTLD_NOW);
        ASSERT_NE(plugin_, nullptr) << dlerror();
        // dlsym looks up the exact exported name, so the plugin has to export the function
        // unmangled.
        make_ = reinterpret_cast<make_plugin_items_fn>(dlsym(plugin_, "make_plugin_items"));
        ASSERT_NE(make_, nullptr);
    }
    // The plugin stays loaded: the objects it made are destroyed through its code.

    std::string path() const {
        // The test name is the same for all archive kinds, so the type name is added to keep their
        // files apart. current_test_info() is null outside a running test, so call this from a
        // test body only.
        return ::testing::TempDir() + "kelvo_rich_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               typeid(K).name();
    }

    static inline void* plugin_ = nullptr;
    static inline make_plugin_items_fn make_ = nullptr;
};
TYPED_TEST_SUITE(RichGraph, kinds, );

TYPED_TEST(RichGraph, SavesAndLoadsEqualThroughAFile) {
    std::vector<std::shared_ptr<plugin_item>> items;
    this->make_(items);
    ASSERT_EQ(items.size(), 2u);
    document original;
    fill(original, items);
    const std::string file = this->path();
    {
        // The block fixes the order of the ends: the archive is destroyed first and can still
        // write its closing part, then the stream flushes and closes. Reading starts only after
        // that.
        std::wofstream os(file, std::ios::binary);
        typename TypeParam::oarchive oa(os);
        oa << ks::make_nvp("document", original);
    }
    document loaded;
    {
        std::wifstream is(file, std::ios::binary);
        typename TypeParam::iarchive ia(is);
        ia >> ks::make_nvp("document", loaded);
    }
    expect_equal(original, loaded);
    // Reached even when comparisons fail, as expect_equal reports failures without throwing.
    std::remove(file.c_str());
}

TYPED_TEST(RichGraph, EveryTruncationEndsInAnException) {
    std::vector<std::shared_ptr<plugin_item>> items;
    this->make_(items);
    document original;
    fill(original, items);
    std::wostringstream os;
    {
        typename TypeParam::oarchive oa(os, ka::no_codecvt);
        oa << ks::make_nvp("document", original);
    }
    const std::wstring full = os.str();
    // Every prefix that lacks a part of the graph (the XML root's end tag is not needed: the
    // reader's destructor takes it if it is there).
    const std::size_t root_end = full.rfind(L"</kelvo_serialization>");
    // The text and binary forms have no such tag, so there the whole output is needed.
    const std::size_t needed = root_end == std::wstring::npos ? full.size() : root_end;
    // Starts with empty input and tries every length up to 64, then takes growing steps: 2 at 64,
    // 11 at 640. This keeps the number of loads small for a long archive while the start, with its
    // header, is covered densely.
    for (std::size_t n = 0; n < needed; n += 1 + n / 64) {
        std::wistringstream is(full.substr(0, n));
        // A new document for each prefix, so nothing from an earlier load remains. It is declared
        // outside the try block and is destroyed after a partial load too.
        document loaded;
        bool threw = false;
        try {
            // Constructed inside the try block because a cut within the header may already throw
            // here.
            typename TypeParam::iarchive ia(is, ka::no_codecvt);
            ia >> ks::make_nvp("document", loaded);
        } catch (const std::exception&) {
            threw = true;
        }
        // EXPECT lets the loop go on, so one run reports all the failing lengths it tried.
        EXPECT_TRUE(threw) << "prefix of " << n << " of " << needed;
    }
}

}  // namespace
