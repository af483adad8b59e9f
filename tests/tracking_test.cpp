// Object tracking on loading: objects saved by value that pointers refer to, elements that a
// container moves, copies or destroys while it loads, and archives that lie about tracking.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "plugin/tracking_plugin.hpp"
#include "serialization_test_archive.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
namespace sd = kelvo::serialization::detail;
namespace ks = kelvo::serialization;
using test_archive::items;
using code = ka::archive_exception::exception_code;

// Objects that pointers in this program refer to: tracked by value by default.
struct mark {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
};

// Copy only: the user-declared destructor suppresses the move constructor, so a container
// that relocates it copies it, and with it the heap storage of its vector.
struct copy_only {
    int key = 0;
    std::vector<mark> inner;
    copy_only() = default;
    copy_only(int k, int marks) : key(k) {
        for (int i = 0; i != marks; ++i)
            inner.push_back(mark{10 * k + i});
    }
    copy_only(const copy_only&) = default;
    copy_only& operator=(const copy_only&) = default;
    ~copy_only() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key) & KELVO_NVP(inner);
    }
    bool operator<(const copy_only& o) const { return key < o.key; }
    bool operator==(const copy_only& o) const { return key == o.key; }
};
static_assert(!std::is_nothrow_move_constructible_v<copy_only>);

struct movable {
    int key = 0;
    std::vector<mark> inner;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(key) & KELVO_NVP(inner);
    }
};

struct by_key {
    std::size_t operator()(const copy_only& c) const { return std::hash<int>()(c.key); }
};

// Every mark a value holds, in iteration order.
using marks = std::vector<const mark*>;
void collect(const mark& m, marks& out) {
    out.push_back(&m);
}
void collect(const copy_only& c, marks& out) {
    for (const mark& m : c.inner)
        out.push_back(&m);
}
void collect(const movable& c, marks& out) {
    for (const mark& m : c.inner)
        out.push_back(&m);
}
void collect(int, marks&) {}
template <class A, class B>
void collect(const std::pair<A, B>& p, marks& out) {
    collect(p.first, out);
    collect(p.second, out);
}
template <class... T>
void collect(const std::tuple<T...>& t, marks& out) {
    std::apply([&out](const auto&... e) { (collect(e, out), ...); }, t);
}
template <class T>
void collect(const std::optional<T>& o, marks& out) {
    if (o) collect(*o, out);
}
template <class... T>
void collect(const std::variant<T...>& v, marks& out) {
    std::visit([&out](const auto& e) { collect(e, out); }, v);
}
template <class T>
void collect(const std::unique_ptr<T>& p, marks& out) {
    if (p) collect(*p, out);
}
template <class T>
void collect(const std::shared_ptr<T>& p, marks& out) {
    if (p) collect(*p, out);
}
template <class C>
auto collect(const C& c, marks& out) -> decltype(c.begin(), void()) {
    for (const auto& e : c)
        collect(e, out);
}
template <class T>
marks marks_in(const T& t) {
    marks out;
    collect(t, out);
    return out;
}
std::vector<int> ids(const marks& m) {
    std::vector<int> out;
    for (const mark* p : m)
        out.push_back(p->id);
    return out;
}

template <class T, class Refs, class TBack, class RefsBack>
void text_round_trip(const T& t, const Refs& refs, TBack& back, RefsBack& refs_back) {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << t << refs;
    }
    ka::text_wiarchive ia(ss);
    ia >> back >> refs_back;
}

template <class F>
code error_of(F f) {
    try {
        f();
    } catch (const ka::archive_exception& e) {
        return e.code;
    }
    ADD_FAILURE() << "no exception";
    return ka::archive_exception::uninitialized_exception;
}

// Saves t and pointers to every mark in it; the pointers must load pointing at the marks of
// the loaded value, which must hold what was saved.
template <class T>
void expect_pointers_into_the_loaded_value(const char* what, const T& t) {
    SCOPED_TRACE(what);
    const marks refs = marks_in(t);
    ASSERT_FALSE(refs.empty());
    T back{};
    std::vector<mark*> loaded;
    text_round_trip(t, refs, back, loaded);
    // Unordered containers may iterate in another order after loading: each pointer must
    // hold the value it held, and together they must name every mark of the loaded value.
    marks live = marks_in(back);
    marks pointed(loaded.begin(), loaded.end());
    EXPECT_EQ(ids(pointed), ids(refs));
    std::sort(live.begin(), live.end());
    std::sort(pointed.begin(), pointed.end());
    EXPECT_EQ(pointed, live);
}

TEST(Tracking, PointersToObjectsSavedByValueLoadPointingAtThemInEveryFamily) {
    const copy_only a(1, 3), b(2, 2);
    const mark m1{1}, m2{2};
    expect_pointers_into_the_loaded_value("vector of marks", std::vector<mark>{m1, m2});
    expect_pointers_into_the_loaded_value("vector", std::vector<copy_only>{a, b});
    expect_pointers_into_the_loaded_value("list", std::list<copy_only>{a, b});
    expect_pointers_into_the_loaded_value("deque", std::deque<copy_only>{a, b});
    expect_pointers_into_the_loaded_value("set", std::set<copy_only>{a, b});
    expect_pointers_into_the_loaded_value("multiset", std::multiset<copy_only>{a, b, a});
    expect_pointers_into_the_loaded_value("unordered_set",
                                          std::unordered_set<copy_only, by_key>{a, b});
    expect_pointers_into_the_loaded_value("unordered_multiset",
                                          std::unordered_multiset<copy_only, by_key>{a, a});
    expect_pointers_into_the_loaded_value("map", std::map<int, copy_only>{{1, a}, {2, b}});
    expect_pointers_into_the_loaded_value("map of marks", std::map<int, mark>{{1, m1}, {2, m2}});
    expect_pointers_into_the_loaded_value("multimap",
                                          std::multimap<int, copy_only>{{1, a}, {1, b}});
    expect_pointers_into_the_loaded_value("unordered_map",
                                          std::unordered_map<int, copy_only>{{1, a}, {2, b}});
    expect_pointers_into_the_loaded_value("unordered_multimap",
                                          std::unordered_multimap<int, copy_only>{{1, a}, {1, b}});
    expect_pointers_into_the_loaded_value("map keyed by marks' owners",
                                          std::map<copy_only, copy_only>{{a, b}, {b, a}});
    expect_pointers_into_the_loaded_value("optional", std::optional<copy_only>(a));
    expect_pointers_into_the_loaded_value("variant", std::variant<int, copy_only>(a));
    expect_pointers_into_the_loaded_value("pair", std::pair<int, copy_only>(1, a));
    expect_pointers_into_the_loaded_value("tuple", std::tuple<copy_only, int, copy_only>(a, 1, b));
    expect_pointers_into_the_loaded_value("array", std::array<copy_only, 2>{a, b});
    expect_pointers_into_the_loaded_value("unique_ptr", std::make_unique<copy_only>(a));
    expect_pointers_into_the_loaded_value("shared_ptr", std::make_shared<copy_only>(a));
    expect_pointers_into_the_loaded_value("vector of movables",
                                          std::vector<movable>{{1, {m1, m2}}, {2, {m2}}});
}

// Saved by value only: this program never loads or saves a pointer to one.
struct never_pointed {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(v);
    }
};

TEST(Tracking, ObjectsSavedByValueAreTrackedOnlyWhereTheProgramUsesPointersToThem) {
    items out;
    test_archive::oarchive oa(out);
    const mark m{4};
    const never_pointed n{5};
    const mark* p = &m;
    oa << m << n << p;
    EXPECT_EQ(out, (items{"cid:0", "trk:1", "ver:0", "oid:0", "4",  //
                          "cid:1", "trk:0", "ver:0", "5",           //
                          "cref:0", "trk:1", "oref:0"}));
    EXPECT_TRUE(sd::type_info_of<mark>().tracked_by_value());
    EXPECT_FALSE(sd::type_info_of<never_pointed>().tracked_by_value());
}

TEST(Tracking, ATemporarySavedByValueInALoopIsANewObjectEachTime) {
    items out;
    test_archive::oarchive oa(out);
    for (int i = 0; i != 2; ++i) {
        const mark m{i};
        oa << m;
    }
    EXPECT_EQ(out, (items{"cid:0", "trk:1", "ver:0", "oid:0", "0", "oid:1", "1"}));
}

TEST(Tracking, AnObjectSavedByValueAfterAPointerToItIsRefused) {
    items out;
    test_archive::oarchive oa(out);
    const mark m{1};
    const mark* p = &m;
    oa << p;
    EXPECT_EQ(error_of([&] { oa << m; }), ka::archive_exception::pointer_conflict);
}

TEST(Tracking, AClassSerializedThroughPointersOnlyByALoadedModuleIsTrackedFromThen) {
    const auto saved_by_value = [] {
        std::wostringstream os;
        {
            ka::text_woarchive oa(os, ka::no_header);
            oa << plugin_point{3};
        }
        return os.str();
    };
    if (dlopen(KELVO_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        EXPECT_EQ(saved_by_value(), L"0 0 0 3");
    }
    void* plugin = dlopen(KELVO_TEST_PLUGIN_PATH, RTLD_NOW);
    ASSERT_NE(plugin, nullptr) << dlerror();
    EXPECT_EQ(saved_by_value(), L"0 1 0\n0 3");

    // The plugin's own pointer refers to the object saved by value before it.
    const auto save_pointer =
        reinterpret_cast<save_plugin_point_fn>(dlsym(plugin, "save_plugin_point_pointer"));
    ASSERT_NE(save_pointer, nullptr);
    std::wostringstream os;
    save_pointer(os, nullptr);
    EXPECT_EQ(os.str(), L"-1");
}

// Vectors grow past their first reservation (64 KiB of elements) while they load.

// A stream buffer that cannot say where it stands: a vector whose growth would copy its
// elements cannot be given room for all of them up front, and copies them as it grows.
class unseekable_buffer : public std::wstreambuf {
public:
    explicit unseekable_buffer(std::wstring text) : text_(std::move(text)) {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

private:
    std::wstring text_;
};

template <class Link>
void expect_chain_round_trip(std::size_t n) {
    std::vector<Link> v(n);
    for (std::size_t k = 0; k != n; ++k) {
        v[k].value = static_cast<int>(k);
        v[k].prev = k != 0 ? &v[k - 1] : nullptr;
    }
    const std::vector<const Link*> ends{&v.front(), &v.back()};
    std::vector<Link> back;
    std::vector<Link*> ends_back;
    text_round_trip(v, ends, back, ends_back);
    ASSERT_EQ(back.size(), n);
    for (std::size_t k = 0; k != n; ++k) {
        ASSERT_EQ(back[k].value, static_cast<int>(k));
        ASSERT_EQ(back[k].prev, k != 0 ? &back[k - 1] : nullptr) << k;
    }
    EXPECT_EQ(ends_back, (std::vector<Link*>{&back.front(), &back.back()}));
}

struct link {
    int value = 0;
    link* prev = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(prev);
    }
};
struct copied_link {
    int value = 0;
    copied_link* prev = nullptr;
    ~copied_link() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(prev);
    }
};

TEST(TrackingVector, PointersToEarlierElementsFollowThemWhenTheVectorGrows) {
    expect_chain_round_trip<link>(20000);
    expect_chain_round_trip<copied_link>(20000);
}

TEST(TrackingVector, MovedElementsKeepTheObjectsTheirStorageHolds) {
    std::vector<movable> v(5000);
    for (std::size_t k = 0; k != v.size(); ++k)
        v[k].inner = {mark{static_cast<int>(k)}};
    expect_pointers_into_the_loaded_value("5000 movables", v);
}

// A growing vector of copy-only elements copies their heap storage (from a stream that cannot
// say how much input is left): the objects in the old storage die. Those inside the elements themselves follow the copies; the others are
// forgotten, and a later pointer to one is refused rather than left dangling.
TEST(TrackingVector, CopiedElementsLeaveTheObjectsOfTheirOldStorageForgotten) {
    std::vector<copy_only> v;
    for (int k = 0; k != 5000; ++k)
        v.emplace_back(k, 1);
    const auto load_refs = [&](std::vector<const mark*> marks_refs,
                               std::vector<const copy_only*> element_refs) {
        std::wstringstream ss;
        {
            ka::text_woarchive oa(ss);
            oa << v << element_refs << marks_refs;
        }
        std::vector<copy_only> back;
        std::vector<copy_only*> elements_back;
        std::vector<mark*> marks_back;
        unseekable_buffer buffer(ss.str());
        std::wistream in(&buffer);
        ka::text_wiarchive ia(in);
        ia >> back >> elements_back;
        EXPECT_EQ(elements_back, (std::vector<copy_only*>{&back[0], &back[4999]}));
        ia >> marks_back;
        EXPECT_EQ(marks_back, (std::vector<mark*>{&back[4999].inner[0]}));
    };
    load_refs({&v[4999].inner[0]}, {&v[0], &v[4999]});
    EXPECT_EQ(error_of([&] {
                  load_refs({&v[0].inner[0]}, {&v[0], &v[4999]});
              }),
              ka::archive_exception::pointer_conflict);
}

// The same with objects of a track_always class: from an archive the library wrote itself,
// the pointer to an object that died with the old storage is refused.
struct always_mark {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
};
struct copy_only_always {
    std::vector<always_mark> inner{always_mark{}};
    ~copy_only_always() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner);
    }
};

}  // namespace

KELVO_CLASS_TRACKING(always_mark, track_always);

namespace {

TEST(TrackingVector, CopiedElementsForgetTheirAlwaysTrackedObjects) {
    std::vector<copy_only_always> v(5000);
    for (std::size_t k = 0; k != v.size(); ++k)
        v[k].inner[0].id = static_cast<int>(k);
    const always_mark* first = &v[0].inner[0];
    const always_mark* last = &v[4999].inner[0];
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << v << last << first;
    }
    std::vector<copy_only_always> back;
    always_mark* last_back = nullptr;
    always_mark* first_back = nullptr;
    unseekable_buffer buffer(ss.str());
    std::wistream in(&buffer);
    ka::text_wiarchive ia(in);
    ia >> back >> last_back;
    EXPECT_EQ(last_back, &back[4999].inner[0]);
    EXPECT_EQ(error_of([&] { ia >> first_back; }), ka::archive_exception::pointer_conflict);
}

// What copied elements point to through raw pointers and shared_ptrs is not theirs to lose:
// those objects, and the objects inside them, survive the copy.
struct node_t {
    int id = 0;
    std::vector<mark> marks{mark{}};
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id) & KELVO_NVP(marks);
    }
};
struct copied_edge {
    node_t* from = nullptr;
    std::shared_ptr<node_t> box;
    ~copied_edge() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(from) & KELVO_NVP(box);
    }
};

TEST(TrackingVector, CopiedElementsKeepWhatTheirPointersOwn) {
    std::vector<node_t> nodes(10);
    std::vector<std::shared_ptr<node_t>> boxes;
    for (int k = 0; k != 10; ++k) {
        nodes[static_cast<std::size_t>(k)].id = k;
        boxes.push_back(std::make_shared<node_t>(node_t{100 + k, {mark{k}}}));
    }
    std::vector<copied_edge> edges(4000);
    for (std::size_t k = 0; k != edges.size(); ++k) {
        edges[k].from = &nodes[k % 10];
        edges[k].box = boxes[k % 10];
    }
    std::vector<const node_t*> node_refs;
    std::vector<const mark*> mark_refs;
    for (std::size_t k = 0; k != 10; ++k) {
        node_refs.push_back(&nodes[k]);
        mark_refs.push_back(&nodes[k].marks[0]);
        mark_refs.push_back(&boxes[k]->marks[0]);
    }
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << edges << node_refs << mark_refs;
    }
    std::vector<copied_edge> back;
    std::vector<node_t*> nodes_back;
    std::vector<mark*> marks_back;
    {
        ka::text_wiarchive ia(ss);
        ia >> back >> nodes_back >> marks_back;
    }
    ASSERT_EQ(back.size(), edges.size());
    ASSERT_EQ(nodes_back.size(), 10u);
    for (std::size_t k = 0; k != back.size(); ++k) {
        ASSERT_EQ(back[k].from, nodes_back[k % 10]) << k;
        ASSERT_EQ(back[k].box, back[k % 10].box) << k;
    }
    for (std::size_t k = 0; k != 10; ++k) {
        EXPECT_EQ(nodes_back[k]->id, static_cast<int>(k));
        EXPECT_EQ(marks_back[2 * k], &nodes_back[k]->marks[0]);
        EXPECT_EQ(marks_back[2 * k + 1], &back[k].box->marks[0]);
        EXPECT_EQ(back[k].box->id, 100 + static_cast<int>(k));
    }
    for (node_t* n : nodes_back)
        delete n;
}

struct copied_peer {
    std::vector<mark> inner{mark{}};
    mark* peer = nullptr;
    ~copied_peer() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner) & KELVO_NVP(peer);
    }
};

// A pointer already loaded into an element that refers into the heap storage of an earlier
// element: when that storage is copied away (the stream cannot say how much input is left),
// the pointer cannot be kept.
TEST(TrackingVector, ALoadedPointerIntoStorageThatIsCopiedAwayIsRefused) {
    std::vector<copied_peer> v(3000);
    for (std::size_t k = 1; k != v.size(); ++k)
        v[k].peer = &v[k - 1].inner[0];
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << v;
    }
    std::vector<copied_peer> back;
    unseekable_buffer buffer(ss.str());
    std::wistream in(&buffer);
    ka::text_wiarchive ia(in);
    EXPECT_EQ(error_of([&] { ia >> back; }), ka::archive_exception::pointer_conflict);
}

// Unique containers drop an element with a key they hold already (archives the writer never
// makes, or another ordering on loading); a pointer to an object the dropped element held is
// refused.
template <class Saved, class Loaded>
void expect_dropped_element_refused(const char* what, const Saved& saved) {
    SCOPED_TRACE(what);
    const marks all = marks_in(saved);
    const marks last{all.back()};
    items out;
    {
        test_archive::oarchive oa(out);
        oa << saved << last;
    }
    Loaded back;
    std::vector<mark*> refs;
    test_archive::iarchive ia(out);
    ia >> back;
    EXPECT_EQ(back.size(), 1u);
    EXPECT_EQ(error_of([&] { ia >> refs; }), ka::archive_exception::pointer_conflict);
}

TEST(Tracking, ObjectsOfAnElementDroppedAsADuplicateAreForgotten) {
    const copy_only a(1, 2), b(1, 3);
    expect_dropped_element_refused<std::multimap<int, copy_only>, std::map<int, copy_only>>(
        "map", {{1, a}, {1, b}});
    expect_dropped_element_refused<std::multimap<int, mark>, std::map<int, mark>>(
        "map of marks", {{1, mark{1}}, {1, mark{2}}});
    expect_dropped_element_refused<std::multiset<copy_only>, std::set<copy_only>>("set", {a, b});
    expect_dropped_element_refused<std::unordered_multimap<int, copy_only>,
                                   std::unordered_map<int, copy_only>>("unordered_map",
                                                                       {{1, a}, {1, b}});
    expect_dropped_element_refused<std::unordered_multiset<copy_only, by_key>,
                                   std::unordered_set<copy_only, by_key>>("unordered_set", {a, b});
}

// An element whose load fails dies with its node; a caller that goes on reading the archive
// after the failure cannot reach what it held.
TEST(Tracking, ObjectsOfAnElementWhoseLoadFailedAreForgotten) {
    const std::map<int, copy_only> m{{1, copy_only(1, 2)}};
    const marks first{&m.at(1).inner[0]};
    items in;
    {
        test_archive::oarchive oa(in);
        oa << m << first;
    }
    const auto second_value = std::find(in.begin(), in.end(), "11");
    ASSERT_NE(second_value, in.end());
    *second_value = "bad:";
    std::map<int, copy_only> back;
    std::vector<mark*> refs;
    test_archive::iarchive ia(in);
    // Loaded as a serialize function does, inside one operation that goes on after the
    // failure: once an exception has left a top-level load the archive refuses everything,
    // so this is where a later reference could still reach the forgotten objects.
    ia.begin_operation();
    EXPECT_EQ(error_of([&] { sd::load_item(ia, back); }), ka::archive_exception::stream_error);
    EXPECT_EQ(error_of([&] { sd::load_item(ia, refs); }), ka::archive_exception::pointer_conflict);
    ia.end_operation();
}

// Archives that lie about tracking: objects of a track_never class marked tracked by value.
struct never {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(v);
    }
};
struct never_holder {
    std::vector<never> inner;
    ~never_holder() {}
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(inner);
    }
};

}  // namespace

KELVO_CLASS_TRACKING(never, track_never);

namespace {

// `elements` holders of one never each, all marked tracked, then a pointer to the never of
// holder `target`.
items hostile_holders(std::size_t elements, std::size_t target) {
    items in{std::to_string(elements),
             "cid:0",
             "trk:0",
             "ver:0",
             "1",
             "cid:1",
             "trk:1",
             "ver:0",
             "oid:0",
             "0"};
    for (std::size_t k = 1; k != elements; ++k) {
        in.push_back("1");
        in.push_back("oid:" + std::to_string(k));
        in.push_back(std::to_string(k));
    }
    in.push_back("cref:1");
    in.push_back("trk:1");
    in.push_back("oref:" + std::to_string(target));
    return in;
}

TEST(TrackingHostile, ObjectsAnArchiveMarksTrackedAreReferredToOnlyWhileTheyLive) {
    {
        const items in = hostile_holders(10, 3);
        std::vector<never_holder> back;
        never* p = nullptr;
        test_archive::iarchive ia(in);
        ia >> back >> p;
        EXPECT_EQ(p, &back[3].inner[0]);
        EXPECT_EQ(p->v, 3);
    }
    // Past the first reservation the holders are copied: the first ones' nevers are gone.
    const items in = hostile_holders(5000, 0);
    std::vector<never_holder> back;
    never* p = nullptr;
    test_archive::iarchive ia(in);
    ia >> back;
    EXPECT_EQ(error_of([&] { ia >> p; }), ka::archive_exception::pointer_conflict);
}

struct plain_base {
    int a = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(a);
    }
};
struct pad {
    double d[3] = {};
};
struct middle : virtual plain_base {
    int b = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("base", ks::base_object<plain_base>(*this)) & KELVO_NVP(b);
    }
};
struct outer : pad, middle {
    int after[4] = {};  // puts the virtual base elsewhere than in a complete middle
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("middle", ks::base_object<middle>(*this));
    }
};

// A reference to the middle part of an outer, converted to a pointer to its virtual base: the
// base lies where that outer has it, not where a complete middle has it.
TEST(TrackingHostile, AReferenceToABasePartConvertsForTheObjectItIsPartOf) {
    const items in{"cid:0",  "trk:1",  "ver:0", "oid:0",            // middle* p: a new middle
                   "cid:1",  "trk:1",  "ver:0", "oid:1", "1", "2",  // its plain_base part, then b
                   "cref:0", "oref:0",                              // plain_base* q: p, converted
                   "cid:2",  "trk:0",  "ver:0",                     // outer o by value
                   "trk:1",  "oid:2",                               // its middle part, tracked
                   "oid:3",  "3",      "4",                         // its plain_base part, then b
                   "cref:0", "oref:2"};  // plain_base* r: o's middle part
    middle* p = nullptr;
    plain_base* q = nullptr;
    outer o;
    plain_base* r = nullptr;
    test_archive::iarchive ia(in);
    ia >> p;
    const std::unique_ptr<middle> owner(p);
    ia >> q >> o >> r;
    EXPECT_EQ(q, static_cast<plain_base*>(p));
    EXPECT_EQ(r, static_cast<plain_base*>(&o));
    EXPECT_EQ(r->a, 3);
}

struct named {
    virtual ~named() = default;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

const auto& named_export =
    sd::export_class<named, test_archive::oarchive, test_archive::iarchive>("named");

TEST(TrackingHostile, AClassNameWithAZeroInsideIsNoOtherClass) {
    for (const std::string& name :
         {std::string("named\0zz", 8), std::string("named\0", 6), std::string("named\0\x7f", 7)}) {
        SCOPED_TRACE(name.size());
        const items in{"cid:0", "name:" + name, "trk:1", "ver:0", "oid:0"};
        std::unique_ptr<named> p;
        test_archive::iarchive ia(in);
        EXPECT_EQ(error_of([&] { ia >> p; }), ka::archive_exception::unregistered_class);
    }
    const items in{"cid:0", "name:named", "trk:1", "ver:0", "oid:0"};
    std::unique_ptr<named> p;
    test_archive::iarchive ia(in);
    ia >> p;
    EXPECT_NE(p, nullptr);
}

// The same through the archives: the stored name "named" becomes "named\0zz". The XML
// reader refuses the attribute value itself, as malformed syntax.
template <class OArchive, class IArchive>
void expect_name_with_zero_refused(const std::wstring& stored, const std::wstring& forged,
                                   int expected = ka::archive_exception::unregistered_class) {
    std::wstringstream ss;
    {
        OArchive oa(ss, ka::no_codecvt);
        const std::unique_ptr<named> p = std::make_unique<named>();
        oa << ks::make_nvp("p", p);
    }
    std::wstring text = ss.str();
    const std::size_t at = text.find(stored);
    ASSERT_NE(at, std::wstring::npos);
    text.replace(at, stored.size(), forged);
    std::wstringstream in(text);
    IArchive ia(in, ka::no_codecvt);
    std::unique_ptr<named> p;
    EXPECT_EQ(error_of([&] { ia >> ks::make_nvp("p", p); }), expected);
}

TEST(TrackingHostile, AClassNameWithAZeroInsideIsRefusedByEveryArchive) {
    using namespace std::string_literals;
    expect_name_with_zero_refused<ka::text_woarchive, ka::text_wiarchive>(L"5 named",
                                                                          L"8 named\0zz"s);
    expect_name_with_zero_refused<ka::xml_woarchive, ka::xml_wiarchive>(
        L"\"named\"", L"\"named\0zz\""s, ka::xml_archive_exception::unrecognized_xml_syntax);
    // The binary archive: the length in two units (8 bytes), then four characters a unit.
    const wchar_t name = L'n' | L'a' << 8 | L'm' << 16 | L'e' << 24;
    const std::wstring stored{5, 0, name, L'd'};
    const std::wstring forged{8, 0, name, L'd' | L'z' << 16 | L'z' << 24};
    expect_name_with_zero_refused<ka::binary_woarchive, ka::binary_wiarchive>(stored, forged);
}

}  // namespace
