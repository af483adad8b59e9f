// The serialization layer against an archive that records items as text: which tokens it
// sends for classes, objects and pointers, and how it refuses lying input.
#include <gtest/gtest.h>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "serialization_test_archive.hpp"

namespace {

namespace ka = kelvo::archive;
namespace kd = kelvo::archive::detail;
namespace sd = kelvo::serialization::detail;
namespace ks = kelvo::serialization;
using test_archive::items;
using code = ka::archive_exception::exception_code;

// Objects that count how many of them are alive, to see leaks and double frees.
struct counted {
    // One counter serves every class derived from counted, so it holds the total of live nodes,
    // shapes and owner nodes. A leak leaves it above zero and a double destruction takes it below.
    static inline int alive = 0;
    counted() { ++alive; }
    // Copies have to count too, because their destructors decrement. Declaring this also
    // suppresses the implicit move constructor, so a move runs this one and stays balanced.
    counted(const counted&) { ++alive; }
    ~counted() { --alive; }
};

struct point {
    int x = 0;
    int y = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x) & KELVO_NVP(y);
    }
    bool operator==(const point& o) const { return x == o.x && y == o.y; }
};

// next is a plain pointer that the node does not own: deleting a node leaves its successor alone,
// so a test that loads nodes must delete each one itself.
struct node : counted {
    int value = 0;
    node* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // next is followed from inside serialize, so a chain of n nodes nests n levels deep in the
        // archive. The depth limit test builds on this.
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

// Objects saved by value that pointers may refer to.
struct anchor {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
};

struct versioned {
    // Starts at 99, a version none of the tests use, so a 2 found here after loading must have
    // come through serialize.
    unsigned int seen = 99;
    int payload = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        seen = version;
        ar& KELVO_NVP(payload);
    }
};

struct shape : counted {
    virtual ~shape() = default;
    // Keeps shape abstract: a shape pointer can be loaded only by creating a derived class, which
    // is what the hostile row with an empty class name relies on.
    virtual double area() const = 0;
    int colour = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(colour);
    }
};
struct circle : shape {
    double r = 0;
    double area() const override { return 3 * r * r; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // The base part goes out as a class of its own. The first one in an archive brings its
        // class id, tracking and version tokens, then colour; later ones send colour alone.
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(r);
    }
};
struct square : shape {
    double side = 0;
    double area() const override { return side * side; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(side);
    }
};
// Has no export_class call below, so the archives know no name for it. It is saved through a shape
// pointer to provoke the refusal.
struct unregistered_shape : shape {
    double area() const override { return 0; }
};

// A tree that owns its children: on a failed load each node must be freed exactly once.
struct owner_node : counted {
    int value = 0;
    std::unique_ptr<owner_node> child;
    std::shared_ptr<owner_node> shared;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // The hostile token lists depend on this order: the value, then the tokens of child, then
        // those of shared. A leaf therefore reads as "1", "cid:-1", "cid:-1".
        ar& KELVO_NVP(value) & KELVO_NVP(child) & KELVO_NVP(shared);
    }
};

// Never tracked: every pointer saves a copy.
struct copied {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(v);
    }
};

// Its elements take no tokens from the input, so running out of input cannot stop a loader that is
// given an endless count of them.
struct nothing {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};

// save and load members, and free functions.
struct split_member {
    int stored = 0;
    int loaded_twice = 0;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar& KELVO_NVP(stored);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(stored);
        // Computed only on loading, so a stored 21 that comes back with 42 here shows that load
        // ran and not merely that the member was read.
        loaded_twice = 2 * stored;
    }
};

}  // namespace

namespace outside {
struct free_split {
    int a = 0;
};
// These free functions stand in the namespace of their classes, where argument-dependent lookup
// finds them.
template <class Archive>
void save(Archive& ar, const free_split& f, const unsigned int) {
    // The stored form differs from the member on purpose: 8 is written as 16 and halved again by
    // load, so the token shows that this pair was used.
    const int doubled = 2 * f.a;
    ar& ks::make_nvp("doubled", doubled);
}
template <class Archive>
void load(Archive& ar, free_split& f, const unsigned int) {
    int doubled = 0;
    ar& ks::make_nvp("doubled", doubled);
    f.a = doubled / 2;
}
struct free_whole {
    short s = 0;
};
template <class Archive>
void serialize(Archive& ar, free_whole& f, const unsigned int) {
    ar& ks::make_nvp("s", f.s);
}
}  // namespace outside

// The current version is written on saving and is the ceiling on loading: the tests load version 2
// and expect version 4 to be refused.
KELVO_CLASS_VERSION(versioned, 3);
// Gives an anchor an object id even when it is saved by value, where point gets "trk:0" and no id.
// Without it a later pointer could not refer back to the object.
KELVO_CLASS_TRACKING(anchor, track_always);
// Turns off the tracking that a class saved through pointers gets otherwise, as node does, so no
// object ids are written for it.
KELVO_CLASS_TRACKING(copied, track_never);

namespace {

// Initialising this reference runs export_class, which registers the class for the two test
// archives under the name that then appears in the tokens as "name:circle".
const auto& circle_export =
    sd::export_class<circle, test_archive::oarchive, test_archive::iarchive>("circle");
const auto& square_export =
    sd::export_class<square, test_archive::oarchive, test_archive::iarchive>("square");
// node is not polymorphic, so its own tokens carry no name. The registration lets a hostile row
// name a known class that does not derive from shape.
const auto& node_export =
    sd::export_class<node, test_archive::oarchive, test_archive::iarchive>("node");

// Each call uses a fresh archive, so class and object ids start again at 0 and the expected tokens
// do not depend on earlier saves.
template <class T>
items saved(const T& t) {
    items out;
    test_archive::oarchive oa(out);
    oa << t;
    return out;
}

// The archive is gone when this returns. Raw pointers loaded into t belong to the caller, who has
// to delete what they point to.
template <class T>
void load_from(const items& in, T& t) {
    test_archive::iarchive ia(in);
    ia >> t;
}

template <class T>
code load_error(const items& in) {
    T t{};
    try {
        load_from(in, t);
    } catch (const ka::archive_exception& e) {
        return e.code;
    }
    ADD_FAILURE() << "no exception";
    return ka::archive_exception::uninitialized_exception;
}

TEST(TokenProtocol, ClassByValueSendsClassIdTrackingVersionOnceThenMembers) {
    const std::vector<point> v{{1, 2}, {3, 4}};
    // The leading 2 is the element count. The three class tokens come with the first point only;
    // the second adds just its members 3 and 4.
    EXPECT_EQ(saved(v), (items{"2", "cid:0", "trk:0", "ver:0", "1", "2", "3", "4"}));
}

TEST(TokenProtocol, NamesBecomeElementsAroundTheTokens) {
    items out;
    // The second argument makes the archive record names. The class tokens then stand inside the
    // element of p, before its first member.
    test_archive::oarchive oa(out, true);
    const point p{5, 6};
    oa << ks::make_nvp("p", p);
    EXPECT_EQ(out,
              (items{"<p", "cid:0", "trk:0", "ver:0", "<x", "5", ">x", "<y", "6", ">y", ">p"}));
}

TEST(TokenProtocol, PointerSendsClassThenObjectIdAndLaterOnlyReferences) {
    node a;
    a.value = 7;
    const std::vector<node*> v{&a, &a, nullptr};
    // The first pointer sends the class, object id 0, the value 7 and "cid:-1" for its null next.
    // The second names the known class with "cref:0" and the object with "oref:0", without
    // members. The last "cid:-1" is the null element.
    EXPECT_EQ(saved(v), (items{"3", "cid:0", "trk:1", "ver:0", "oid:0", "7", "cid:-1", "cref:0",
                               "oref:0", "cid:-1"}));
}

TEST(TokenProtocol, PolymorphicPointerWritesTheClassNameOncePerArchive) {
    circle c1, c2;
    square s;
    c1.r = 1;
    c2.r = 2;
    s.side = 3;
    const std::vector<const shape*> v{&c1, &s, &c2};
    // Doubles are recorded in hexadecimal form: 0x1.8p+1 is 1.5 times 2, the side of 3. The shape
    // base takes class id 1 while the first circle is being written, so square gets 2. The second
    // circle needs only "cref:0" and a new object id.
    EXPECT_EQ(saved(v), (items{"3",                                                  //
                               "cid:0",  "name:circle", "trk:1", "ver:0", "oid:0",   //
                               "cid:1",  "trk:0",       "ver:0", "0",     "0x1p+0",  // base
                               "cid:2",  "name:square", "trk:1", "ver:0", "oid:1",   //
                               "0",      "0x1.8p+1",                                 //
                               "cref:0", "oid:2",       "0",     "0x1p+1"}));
}

TEST(TokenProtocol, VersionIsWrittenOnceAndHandedToSerialize) {
    const std::vector<versioned> v(2);
    EXPECT_EQ(saved(v), (items{"2", "cid:0", "trk:0", "ver:3", "0", "0"}));

    std::vector<versioned> back;
    // Written by hand to claim version 2, older than the current 3. The version is read once, yet
    // both elements must be handed it.
    load_from(items{"2", "cid:0", "trk:0", "ver:2", "5", "6"}, back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].seen, 2u);
    EXPECT_EQ(back[1].seen, 2u);
    EXPECT_EQ(back[1].payload, 6);
}

TEST(TokenProtocol, TrackedByValueObjectsGetIdsThatPointersReferTo) {
    const anchor a{4};
    const anchor* p = &a;
    items out;
    test_archive::oarchive oa(out);
    oa << a << p;
    // The pointer repeats the tracking token after "cref:0", although the class is known from the
    // value before it, and then refers to object 0.
    EXPECT_EQ(out, (items{"cid:0", "trk:1", "ver:0", "oid:0", "4", "cref:0", "trk:1", "oref:0"}));

    anchor back;
    anchor* q = nullptr;
    test_archive::iarchive ia(out);
    // Both loads must go through one archive, since the object id read for q is resolved among the
    // objects that archive has loaded. q then points at the local object and must not be deleted.
    ia >> back >> q;
    EXPECT_EQ(q, &back);
    EXPECT_EQ(back.id, 4);
}

TEST(TokenProtocol, UntrackedClassSavesACopyPerPointer) {
    copied c{5};
    const std::vector<copied*> v{&c, &c};
    EXPECT_EQ(saved(v), (items{"2", "cid:0", "trk:0", "ver:0", "5", "cref:0", "5"}));
    std::vector<copied*> back;
    load_from(saved(v), back);
    ASSERT_EQ(back.size(), 2u);
    // With no object ids, nothing tells the loader that both pointers meant one object. It creates
    // two, and each needs its own delete.
    EXPECT_NE(back[0], back[1]);
    EXPECT_EQ(back[1]->v, 5);
    delete back[0];
    delete back[1];
}

TEST(TokenProtocol, ObjectSavedTwiceByValueIsRefused) {
    const anchor a{1};
    items out;
    test_archive::oarchive oa(out);
    oa << a;
    try {
        // The same address by value again would give one tracked object two ids. The class has to
        // be tracked for this to be noticed.
        oa << a;
        FAIL();
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::pointer_conflict);
    }
}

TEST(Pointers, SharingAndCyclesLoadAsTheyWere) {
    node a, b;
    a.value = 1;
    b.value = 2;
    a.next = &b;
    b.next = &a;
    const std::vector<node*> v{&a, &b};
    std::vector<node*> back;
    // b is written while a is still being saved, and its next goes back to object 0. The loader
    // must therefore know the address of a before its members are complete.
    load_from(saved(v), back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->value, 1);
    EXPECT_EQ(back[0]->next, back[1]);
    EXPECT_EQ(back[1]->next, back[0]);
    delete back[0];
    delete back[1];
}

TEST(Pointers, PolymorphicObjectsLoadWithTheirDynamicType) {
    auto c = std::make_unique<circle>();
    c->r = 2;
    c->colour = 9;
    std::vector<std::shared_ptr<shape>> v{std::make_shared<square>(), std::move(c)};
    // Elements 1 and 2 now share one circle, which must come back as a single shared object.
    v.push_back(v[1]);
    std::vector<std::shared_ptr<shape>> back;
    load_from(saved(v), back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_NE(dynamic_cast<square*>(back[0].get()), nullptr);
    ASSERT_NE(dynamic_cast<circle*>(back[1].get()), nullptr);
    EXPECT_EQ(back[1]->colour, 9);
    EXPECT_EQ(back[1]->area(), 12);
    EXPECT_EQ(back[1], back[2]);
    // load_from has destroyed its archive by now, so only the two elements of back are left to
    // count.
    EXPECT_EQ(back[1].use_count(), 2);  // one control block for both
}

TEST(Pointers, LongRunsOfNullPointersAreNoEmptyElements) {
    // Null pointers read only a token each; that is still something read.
    const std::vector<node*> nulls(70000, nullptr);
    std::vector<node*> back;
    // The counterpart of the hostile row with an endless count of empty elements: a guard against
    // those must not reject a long run of nulls.
    load_from(saved(nulls), back);
    EXPECT_EQ(back, nulls);
}

TEST(Pointers, UnregisteredDerivedClassIsRefusedOnSaving) {
    const unregistered_shape u;
    // The static type has to be shape, so that the archive must look up the dynamic type and finds
    // no registration for it.
    const shape* p = &u;
    items out;
    test_archive::oarchive oa(out);
    try {
        oa << p;
        FAIL();
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::unregistered_class);
    }
}

TEST(Pointers, RelocatedElementsKeepTheirReferences) {
    // Enough elements for the vector to reallocate while loading, and a map whose elements
    // are moved into their nodes: pointers saved after them must find them where they end up.
    std::vector<anchor> v(5000);
    for (int i = 0; i != 5000; ++i)
        v[static_cast<std::size_t>(i)].id = i;
    std::map<int, anchor> m{{1, anchor{10}}, {2, anchor{20}}};
    // The first and last vector elements and one map value, so that both ways of relocating an
    // element are covered.
    const std::vector<const anchor*> refs{&v[0], &v[4999], &m.at(2)};

    items out;
    test_archive::oarchive oa(out);
    // The containers go before refs, so the pointers are written as references to objects already
    // saved. Loading has to keep the same order.
    oa << v << m << refs;

    std::vector<anchor> v2;
    std::map<int, anchor> m2;
    std::vector<anchor*> refs2;
    test_archive::iarchive ia(out);
    ia >> v2 >> m2 >> refs2;
    ASSERT_EQ(refs2.size(), 3u);
    EXPECT_EQ(refs2[0], &v2[0]);
    EXPECT_EQ(refs2[1], &v2[4999]);
    EXPECT_EQ(refs2[2], &m2.at(2));
}

TEST(Classes, SplitMembersFreeFunctionsAndEnums) {
    enum class colour : unsigned char { red = 3, blue = 200 };
    split_member s;
    s.stored = 21;
    outside::free_split f{8};
    outside::free_whole w{-5};
    colour c = colour::blue;
    items out;
    test_archive::oarchive oa(out);
    oa << s << f << w << c;
    // Class ids follow first appearance, 0 to 2. The free_split value 8 shows as 16, and the enum
    // is sent as its bare number 200, with no class tokens.
    EXPECT_EQ(out, (items{"cid:0", "trk:0", "ver:0", "21", "cid:1", "trk:0", "ver:0", "16", "cid:2",
                          "trk:0", "ver:0", "-5", "200"}));

    split_member s2;
    outside::free_split f2;
    outside::free_whole w2;
    colour c2 = colour::red;
    test_archive::iarchive ia(out);
    ia >> s2 >> f2 >> w2 >> c2;
    EXPECT_EQ(s2.loaded_twice, 42);
    EXPECT_EQ(f2.a, 8);
    EXPECT_EQ(w2.s, -5);
    EXPECT_EQ(c2, colour::blue);
}

// Archives that lie: each ends in the fitting archive_exception, without leak or crash.
struct hostile_case {
    const char* what;
    items in;
    // A plain function pointer, so that one table can hold rows that load into quite different
    // types.
    void (*load)(const items&);
    code expected;
};

template <class T>
void load_and_drop(const items& in) {
    // Value initialisation makes a raw pointer start as null. Nothing here deletes what a raw
    // pointer gets, so after a failed load the archive must free the objects it created.
    T t{};
    load_from(in, t);
}

void load_anchor_then_node(const items& in) {
    anchor a;
    node* p = nullptr;
    test_archive::iarchive ia(in);
    // The anchor takes object id 0, so the "oref:0" read for the node pointer names an existing
    // object of the wrong type.
    ia >> a >> p;
}

void load_raw_then_shared(const items& in) {
    node* raw = nullptr;
    std::shared_ptr<node> shared;
    test_archive::iarchive ia(in);
    ia >> raw;
    // Takes ownership before the second load, which is expected to throw. Without it the node
    // would leak and the live count checked after the row would be off.
    const std::unique_ptr<node> owner(raw);
    ia >> shared;
}

// Nests owner nodes through child, each level adding a class reference, an object id and a value:
// 3 levels give 5 + 2 * 3 = 11 tokens. levels must be at least 1, since the loop counts up from 1
// until it equals levels.
items deep_chain(std::size_t levels) {
    items in{"cid:0", "trk:1", "ver:0", "oid:0", "1"};
    for (std::size_t i = 1; i != levels; ++i) {
        in.push_back("cref:0");
        in.push_back("oid:" + std::to_string(i));
        in.push_back("1");
    }
    return in;
}

TEST(HostileInput, LyingBookkeepingIsRefused) {
    // Each row follows the protocol up to its lie. For instance, the first new object must carry
    // id 0, so "oid:7" is refused; and in "unique_ptr to itself" the child of object 0 refers to
    // object 0, which would give it a second owner. The huge counts must end in an exception, not
    // in an attempt to allocate that much.
    const hostile_case cases[] = {
        {"class id that jumps",
         {"cid:5"},
         load_and_drop<node*>,
         ka::archive_exception::unregistered_class},
        {"negative class id",
         {"cid:-2"},
         load_and_drop<node*>,
         ka::archive_exception::unregistered_class},
        {"object id ahead of the objects",
         {"cid:0", "trk:1", "ver:0", "oid:7"},
         load_and_drop<node*>,
         ka::archive_exception::pointer_conflict},
        {"object id far out of range",
         {"cid:0", "trk:1", "ver:0", "oid:4294967295"},
         load_and_drop<node*>,
         ka::archive_exception::pointer_conflict},
        {"version 255",
         {"cid:0", "trk:1", "ver:255"},
         load_and_drop<node*>,
         ka::archive_exception::unsupported_version},
        {"version newer than the class",
         {"cid:0", "trk:0", "ver:4"},
         load_and_drop<versioned>,
         ka::archive_exception::unsupported_version},
        {"by-value class under a used id",
         {"cid:1", "trk:0", "ver:0"},
         load_and_drop<point>,
         ka::archive_exception::unregistered_class},
        {"unregistered class name",
         {"cid:0", "name:no_such_class", "trk:1", "ver:0"},
         load_and_drop<shape*>,
         ka::archive_exception::unregistered_class},
        {"abstract static type",
         {"cid:0", "name:", "trk:1", "ver:0", "oid:0"},
         load_and_drop<shape*>,
         ka::archive_exception::unregistered_class},
        {"registered class that is no shape",
         {"cid:0", "name:node", "trk:1", "ver:0", "oid:0"},
         load_and_drop<shape*>,
         ka::archive_exception::unregistered_void_cast},
        {"reference to an object of another type",
         {"cid:0", "trk:1", "ver:0", "oid:0", "4", "cid:1", "trk:1", "ver:0", "oref:0"},
         load_anchor_then_node,
         ka::archive_exception::pointer_conflict},
        {"two unique_ptrs to one object",
         {"2", "cid:0", "trk:1", "ver:0", "oid:0", "1", "cid:-1", "cref:0", "oref:0"},
         load_and_drop<std::vector<std::unique_ptr<node>>>,
         ka::archive_exception::pointer_conflict},
        {"unique_ptr to itself",
         {"cid:0", "trk:1", "ver:0", "oid:0", "1", "cref:0", "oref:0"},
         load_and_drop<std::unique_ptr<owner_node>>,
         ka::archive_exception::pointer_conflict},
        {"shared_ptr to an object a raw pointer has",
         {"cid:0", "trk:1", "ver:0", "oid:0", "1", "cid:-1", "cref:0", "oref:0"},
         load_raw_then_shared,
         ka::archive_exception::pointer_conflict},
        {"truncated shared graph",
         {"2", "cid:0", "trk:1", "ver:0", "oid:0", "1", "cid:-1", "cid:-1", "cref:0", "oid:1"},
         load_and_drop<std::vector<std::shared_ptr<owner_node>>>,
         ka::archive_exception::stream_error},
        {"nesting far beyond the limit", deep_chain(100000),
         load_and_drop<std::unique_ptr<owner_node>>, ka::archive_exception::stream_error},
        {"endless count of elements that read nothing",
         {"18446744073709551615", "cid:0", "trk:0", "ver:0"},
         load_and_drop<std::vector<nothing>>,
         ka::archive_exception::stream_error},
        {"huge count, then the end",
         {"9223372036854775808", "1", "2"},
         load_and_drop<std::vector<int>>,
         ka::archive_exception::stream_error},
        {"huge count of strings",
         {"18446744073709551615", "s:a"},
         load_and_drop<std::list<std::string>>,
         ka::archive_exception::stream_error},
        {"array of another size",
         {"2", "1", "2"},
         load_and_drop<std::array<int, 3>>,
         ka::archive_exception::array_size_too_short},
        {"variant alternative out of range",
         {"5"},
         load_and_drop<std::variant<int, std::string>>,
         ka::archive_exception::unregistered_class},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.load(c.in);
            // Records the failure and goes on, so one row that is wrongly accepted does not hide
            // the rows after it.
            ADD_FAILURE() << "no exception";
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, c.expected) << e.what();
        }
        // Checked after every row, when the loaded objects should all be gone. The counter is
        // never reset, so a leak also fails the rows that follow.
        EXPECT_EQ(counted::alive, 0);
    }
}

TEST(DepthLimit, ASetLimitRefusesDeeperStructuresOnBothSides) {
    std::vector<node> chain(600);
    // Links each node to the next and leaves the last next null. The vector owns these nodes,
    // unlike the loaded copies further down.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i].next = &chain[i + 1];
    const node* head = &chain[0];

    items out;
    {
        test_archive::oarchive oa(out);
        EXPECT_EQ(oa.depth_limit(), kd::default_depth_limit);
        // Far below the 600 levels of the chain, so saving stops partway and leaves an incomplete
        // token list, which is cleared before the next save.
        oa.set_depth_limit(100);
        try {
            oa << head;
            FAIL();
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, ka::archive_exception::stream_error);
        }
    }
    // The default has no count of its own: the 600 levels fit the stack.
    out.clear();
    // A new archive, because the first one already knows the class and some of the nodes and would
    // write references to them.
    test_archive::oarchive oa(out);
    oa << head;

    node* back = nullptr;
    {
        test_archive::iarchive strict(out);
        // One less than the chain needs. The refused load must also leave the caller's pointer
        // null.
        strict.set_depth_limit(599);
        EXPECT_THROW(strict >> back, ka::archive_exception);
        EXPECT_EQ(back, nullptr);
    }
    test_archive::iarchive ia(out);
    ia >> back;
    std::size_t length = 0;
    while (back != nullptr) {
        // next has to be read before its node is deleted. Counting while freeing shows that all
        // 600 nodes arrived and were linked.
        node* next = back->next;
        delete back;
        back = next;
        ++length;
    }
    EXPECT_EQ(length, 600u);
}

}  // namespace
