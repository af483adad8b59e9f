// Classes without a default constructor, loaded through raw, unique, shared and polymorphic
// pointers by way of their constructor hook (save_construct_data / load_construct_data).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace geo {

namespace ks = kelvo::serialization;

// Its coordinates are fixed when it is made; its label is set afterwards.
class fixed_point {
public:
    // The coordinates have no setter, so a loader must know both before the object exists. That is
    // why they go through the hook pair below rather than through serialize.
    fixed_point(int x, int y) : x_(x), y_(y) {}
    int x() const { return x_; }
    int y() const { return y_; }
    std::wstring label;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Holds only what can be assigned after construction. The coordinates are written by
        // save_construct_data, so naming x_ or y_ here as well would store them twice.
        ar& KELVO_NVP(label);
    }

private:
    int x_;
    int y_;
};

template <class Archive>
void save_construct_data(Archive& ar, const fixed_point& p, const unsigned int) {
    // The accessors return by value, so these locals give make_nvp named const objects to work
    // with.
    const int x = p.x();
    const int y = p.y();
    ar << ks::make_nvp("x", x) << ks::make_nvp("y", y);
}
// Must read the same values in the same order as save_construct_data wrote them, because a text
// archive keeps no names to match by. For fixed_point(3, -4) it reads 3, then -4, and calls
// make(3, -4); the label is loaded afterwards by serialize.
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<fixed_point>& make, const unsigned int) {
    int x = 0;
    int y = 0;
    ar >> ks::make_nvp("x", x) >> ks::make_nvp("y", y);
    make(x, y);
}

// A private constructor, reached through access; no serialize of its own: everything it holds
// is constructor data.
class ticket {
public:
    static std::unique_ptr<ticket> issue(long number) {
        // std::make_unique could not call the private constructor, so the object is made with new
        // inside a member, where the constructor is accessible.
        return std::unique_ptr<ticket>(new ticket(number));
    }
    long number() const { return number_; }

private:
    friend class kelvo::serialization::access;
    explicit ticket(long number) : number_(number) {}
    // Defined as a friend inside the class, so it may read number_ directly and is found through
    // its ticket argument. The loading hook needs no such friendship, because it touches the class
    // only through make.
    template <class Archive>
    friend void save_construct_data(Archive& ar, const ticket& t, const unsigned int) {
        ar << ks::make_nvp("number", t.number_);
    }
    long number_;
};
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<ticket>& make, const unsigned int) {
    long number = 0;
    ar >> ks::make_nvp("number", number);
    make(number);
}

// A ring of links: each one's id is fixed at construction, its successor is a member.
struct link {
    explicit link(int i) : id(i) {}
    // Being const, the id cannot be filled in by serialize after a default construction; it has to
    // be an argument of the constructor.
    const int id;
    link* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Storing next stores the link it points at, which stores its own next in turn. In the
        // ring 1, 2, 3 the last next leads back to link 1, whose data are already in the archive.
        // Loading can close the ring because link 1 is constructed from its id before its next is
        // read.
        ar& KELVO_NVP(next);
    }
};
template <class Archive>
void save_construct_data(Archive& ar, const link& l, const unsigned int) {
    ar << ks::make_nvp("id", l.id);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<link>& make, const unsigned int) {
    int id = 0;
    ar >> ks::make_nvp("id", id);
    make(id);
}

// Children made with a pointer to their family, which exists already when they load.
struct family;
struct child {
    child(family* f, std::string n) : owner(f), name(std::move(n)) {}
    // Points back without owning: the family owns the child through its vector, and must stay at
    // the same address as long as the child uses this pointer.
    family* owner;
    std::string name;
};
struct family {
    std::vector<std::unique_ptr<child>> children;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(children);
    }
};
template <class Archive>
void save_construct_data(Archive& ar, const child& c, const unsigned int) {
    ar << ks::make_nvp("owner", c.owner) << ks::make_nvp("name", c.name);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<child>& make, const unsigned int) {
    family* owner = nullptr;
    std::string name;
    // The pointer read here refers to the family whose children are being loaded, so it yields the
    // address of the loaded family and not that of the saved one. The name follows in the order in
    // which it was saved.
    ar >> ks::make_nvp("owner", owner) >> ks::make_nvp("name", name);
    make(owner, std::move(name));
}

// A polymorphic family loaded through pointers to its abstract base by exported name.
struct shape {
    // Needed because squares are destroyed through pointers to shape, both by the smart pointers
    // and by the plain delete in model.
    virtual ~shape() = default;
    virtual double area() const = 0;
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};
class square : public shape {
public:
    explicit square(double side) : side_(side) {}
    double area() const override { return side_ * side_; }
    double side() const { return side_; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Passes on just the base part, which holds the name. The side is constructor data, so a
        // stored square has its side first and its name after it.
        ar& KELVO_BASE_OBJECT_NVP(shape);
    }

private:
    double side_;
};
template <class Archive>
void save_construct_data(Archive& ar, const square& s, const unsigned int) {
    const double side = s.side();
    ar << ks::make_nvp("side", side);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<square>& make, const unsigned int) {
    double side = 0;
    ar >> ks::make_nvp("side", side);
    make(side);
}

}  // namespace geo

// Ties the class to a name that the archive can store. A pointer to shape needs it when loading,
// since shape is abstract and the pointer's own type cannot be constructed.
KELVO_CLASS_EXPORT(geo::square, "geo.square")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using geo::fixed_point;

// Sharing through each kind of pointer, and pointers in constructor data that point back at
// the object they are loaded inside.
struct model {
    // The model owns this object and deletes it; raw_again is a second pointer to it and must not
    // be deleted as well.
    fixed_point* raw = nullptr;
    fixed_point* raw_again = nullptr;  // the same object
    std::unique_ptr<fixed_point> unique;
    std::shared_ptr<fixed_point> shared_a;
    std::shared_ptr<fixed_point> shared_b;  // the same object
    std::unique_ptr<geo::ticket> ticket;
    std::unique_ptr<geo::shape> poly_unique;
    std::shared_ptr<geo::shape> poly_shared;
    std::shared_ptr<geo::shape> poly_shared_again;
    geo::shape* poly_raw = nullptr;
    geo::family family;
    // Stays null from fill to the final check, so a null pointer to a class with a hook makes the
    // round trip too.
    std::unique_ptr<fixed_point> empty;

    model() = default;
    // A copy would delete raw and poly_raw a second time, and its children would still point at
    // the family of the source.
    model(const model&) = delete;
    model& operator=(const model&) = delete;
    ~model() {
        delete raw;
        delete poly_raw;
    }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // This order is the storage order for saving and loading alike. Each repeated pointer
        // comes after the one it repeats, so the object is stored in full at the first and must
        // come back as one shared object at the second.
        ar& KELVO_NVP(raw) & KELVO_NVP(raw_again) & KELVO_NVP(unique) & KELVO_NVP(shared_a) &
            KELVO_NVP(shared_b) & KELVO_NVP(ticket) & KELVO_NVP(poly_unique) &
            KELVO_NVP(poly_shared) & KELVO_NVP(poly_shared_again) & KELVO_NVP(poly_raw) &
            KELVO_NVP(family) & KELVO_NVP(empty);
    }
};

// Returns the concrete type, which the callers convert to a unique_ptr or shared_ptr of shape, or
// release into a raw pointer.
std::unique_ptr<geo::square> make_square(double side, const wchar_t* name) {
    auto s = std::make_unique<geo::square>(side);
    s->name = name;
    return s;
}

void fill(model& m) {
    m.raw = new fixed_point(-1, 2);
    m.raw->label = L"raw";
    m.raw_again = m.raw;
    m.unique = std::make_unique<fixed_point>(7, 8);
    m.unique->label = L"unique \u00e9";
    // These are the two ends of a 32-bit int. The lower one is written as a subtraction because
    // 2147483648 does not fit in int, so its negation would have a wider type.
    m.shared_a = std::make_shared<fixed_point>(2147483647, -2147483647 - 1);
    m.shared_b = m.shared_a;
    // This value does not fit in 32 bits, so the round trip also shows that the number keeps its
    // full width.
    m.ticket = geo::ticket::issue(-9000000000L);
    m.poly_unique = make_square(1.5, L"first");
    m.poly_shared = make_square(2.25, L"second");
    m.poly_shared_again = m.poly_shared;
    // release gives up the unique_ptr's ownership; from here on the model's destructor is
    // responsible for the square.
    m.poly_raw = make_square(0.5, L"third").release();
    m.family.children.push_back(std::make_unique<geo::child>(&m.family, "ann"));
    m.family.children.push_back(std::make_unique<geo::child>(&m.family, "bob"));
}

// Compares the loaded model b mostly with the literals used in fill, so those two functions must
// change together. The ASSERT lines guard the dereferences after them; a failed one leaves this
// function but not the test that called it.
void expect_equal(const model& a, const model& b) {
    ASSERT_NE(b.raw, nullptr);
    EXPECT_EQ(b.raw->x(), -1);
    EXPECT_EQ(b.raw->y(), 2);
    EXPECT_EQ(b.raw->label, L"raw");
    EXPECT_EQ(b.raw_again, b.raw);
    ASSERT_NE(b.unique, nullptr);
    EXPECT_EQ(b.unique->x(), 7);
    EXPECT_EQ(b.unique->y(), 8);
    EXPECT_EQ(b.unique->label, a.unique->label);
    ASSERT_NE(b.shared_a, nullptr);
    EXPECT_EQ(b.shared_a->x(), 2147483647);
    EXPECT_EQ(b.shared_a->y(), -2147483647 - 1);
    EXPECT_EQ(b.shared_b, b.shared_a);
    // Both callers have destroyed the loading archive by now, so the two members are the owners
    // left. Two separately made objects would each show a count of 1.
    EXPECT_EQ(b.shared_a.use_count(), 2);
    ASSERT_NE(b.ticket, nullptr);
    EXPECT_EQ(b.ticket->number(), -9000000000L);
    ASSERT_NE(b.poly_unique, nullptr);
    EXPECT_NE(dynamic_cast<const geo::square*>(b.poly_unique.get()), nullptr);
    // Exact comparison is sound here because 1.5, 2.25, 0.5 and their squares are all represented
    // exactly in binary floating point.
    EXPECT_EQ(b.poly_unique->area(), 2.25);
    EXPECT_EQ(b.poly_unique->name, L"first");
    ASSERT_NE(b.poly_shared, nullptr);
    EXPECT_EQ(b.poly_shared->area(), 2.25 * 2.25);
    EXPECT_EQ(b.poly_shared->name, L"second");
    EXPECT_EQ(b.poly_shared_again, b.poly_shared);
    ASSERT_NE(b.poly_raw, nullptr);
    EXPECT_EQ(b.poly_raw->area(), 0.25);
    EXPECT_EQ(b.poly_raw->name, L"third");
    ASSERT_EQ(b.family.children.size(), 2u);
    // The owner must be the family inside b. The address of the original's family would mean that
    // the pointer was not translated on loading.
    EXPECT_EQ(b.family.children[0]->owner, &b.family);
    EXPECT_EQ(b.family.children[0]->name, "ann");
    EXPECT_EQ(b.family.children[1]->owner, &b.family);
    EXPECT_EQ(b.family.children[1]->name, "bob");
    EXPECT_EQ(b.empty, nullptr);
}

// A ring of three links, whose members point back at the first one. Links do not own their
// successors: the ring is freed here.
struct ring {
    geo::link* first = nullptr;
    ring() = default;
    ring(const ring&) = delete;
    ring& operator=(const ring&) = delete;
    // Frees the links after the first and then the first itself, which stays alive so that the
    // walk can recognise the end of the ring. For 1, 2, 3 it deletes 2, 3 and then 1. The null
    // check ends the walk when a chain was not closed, and next is read before its link is
    // deleted.
    ~ring() {
        if (first == nullptr) return;
        geo::link* l = first->next;
        while (l != nullptr && l != first) {
            geo::link* n = l->next;
            delete l;
            l = n;
        }
        delete first;
    }
    // Overwrites first without freeing what it held, so it is meant for an empty ring.
    void fill() {
        first = new geo::link(1);
        first->next = new geo::link(2);
        first->next->next = new geo::link(3);
        first->next->next->next = first;
    }
};

void expect_ring(const ring& r) {
    ASSERT_NE(r.first, nullptr);
    ASSERT_NE(r.first->next, nullptr);
    ASSERT_NE(r.first->next->next, nullptr);
    EXPECT_EQ(r.first->id, 1);
    EXPECT_EQ(r.first->next->id, 2);
    EXPECT_EQ(r.first->next->next->id, 3);
    // Compares addresses, not ids: a fourth link with id 1 would pass an id check although the
    // ring had not been closed.
    EXPECT_EQ(r.first->next->next->next, r.first);
}

// Pairs a writer with the reader of the same format, so that one type parameter selects both.
template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
using kinds = ::testing::Types<kind<ka::binary_woarchive, ka::binary_wiarchive>,
                               kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class K>
class ConstructorHook : public ::testing::Test {
protected:
    // The test name is the same for each archive kind, so the type name is added to keep their
    // files apart. Call it only while a test is running, since current_test_info returns null
    // otherwise.
    std::string path() const {
        return ::testing::TempDir() + "kelvo_ctorhook_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               typeid(K).name();
    }
};
// The trailing comma passes an empty optional argument, which avoids a pedantic warning about a
// variadic macro called without one.
TYPED_TEST_SUITE(ConstructorHook, kinds, );

TYPED_TEST(ConstructorHook, RoundTripsThroughAStringStream) {
    model original;
    fill(original);
    ring links;
    links.fill();
    std::wstringstream ss;
    {
        // The archive lives in its own block so that its destructor has run, and anything it still
        // writes is in the stream, before the text is read back.
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("model", original) << ks::make_nvp("ring", links.first);
    }
    model loaded;
    ring loaded_links;
    {
        typename TypeParam::iarchive ia(ss);
        ia >> ks::make_nvp("model", loaded) >> ks::make_nvp("ring", loaded_links.first);
    }
    expect_equal(original, loaded);
    expect_ring(loaded_links);
}

TYPED_TEST(ConstructorHook, RoundTripsThroughAFile) {
    model original;
    fill(original);
    ring links;
    links.fill();
    // The fixture is a base class that depends on the type parameter, so its members have to be
    // reached through this.
    const std::string file = this->path();
    {
        // The stream is declared before the archive and so outlives it: the archive finishes
        // first, then the file is flushed and closed. Binary mode keeps line ends from being
        // translated on platforms that do so.
        std::wofstream os(file, std::ios::binary);
        typename TypeParam::oarchive oa(os);
        oa << ks::make_nvp("model", original) << ks::make_nvp("ring", links.first);
    }
    model loaded;
    ring loaded_links;
    {
        std::wifstream is(file, std::ios::binary);
        typename TypeParam::iarchive ia(is);
        ia >> ks::make_nvp("model", loaded) >> ks::make_nvp("ring", loaded_links.first);
    }
    expect_equal(original, loaded);
    expect_ring(loaded_links);
    // Still reached when a check above fails, because a fatal assertion in a helper returns just
    // from that helper.
    std::remove(file.c_str());
}

// Every cut of a saved model ends in the library's exception, with nothing leaked (the
// sanitizer build checks) and nothing half-made handed out.
TYPED_TEST(ConstructorHook, EveryTruncationEndsInAnException) {
    model original;
    fill(original);
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("model", original);
    }
    const std::wstring full = ss.str();
    // The XML root's end tag is not needed: the reader's destructor takes it if it is there.
    const std::size_t root_end = full.rfind(L"</kelvo_serialization>");
    // Where the root end tag is absent, the whole text counts as needed. The loop stays below this
    // bound, so each input lacks at least one required character.
    const std::size_t needed = root_end == std::wstring::npos ? full.size() : root_end;
    // The step limits the work to at most 300 cuts. A text of 1500 characters is cut at every
    // sixth position, giving 250 loads, while one shorter than 300 is cut at each position.
    for (std::size_t cut = 0; cut < needed; cut += 1 + needed / 300) {
        std::wstringstream in(full.substr(0, cut));
        try {
            // Constructed inside the try because a very short cut, such as the empty one at 0, can
            // already fail while the archive is being opened.
            typename TypeParam::iarchive ia(in);
            model loaded;
            ia >> ks::make_nvp("model", loaded);
            ADD_FAILURE() << "cut at " << cut << " loaded";
        } catch (const ka::archive_exception&) {
        } catch (const std::exception& e) {
            // Another kind of standard exception counts as a failure: damaged input has to be
            // reported through the library's own type.
            ADD_FAILURE() << "cut at " << cut << ": " << e.what();
        }
    }
}

// The constructor's data go before the members, inside the pointer's own bookkeeping; a class
// with a hook is stored like any other otherwise.
TEST(ConstructorHookLayout, TextArchiveStoresTheDataBeforeTheMembers) {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss, ka::no_header);
        auto p = std::make_unique<fixed_point>(3, -4);
        // The two characters appear in the expected text as their count followed by the
        // characters, "2 ab".
        p->label = L"ab";
        const std::unique_ptr<fixed_point> none;
        oa << p << none;
    }
    // class id 0, tracking 1, version 0, object id 0, x, y, then the label; then a null.
    EXPECT_EQ(ss.str(), L"0 1 0\n0 3 -4 2 ab -1");
}

TEST(ConstructorHookLayout, XmlArchiveStoresTheDataAsElementsOfThePointer) {
    std::wstringstream ss;
    {
        ka::xml_woarchive oa(ss, ka::no_header);
        auto p = std::make_unique<fixed_point>(3, -4);
        p->label = L"ab";
        oa << ks::make_nvp("p", p);
    }
    // The element names come from the names given to make_nvp in the hook and to KELVO_NVP in
    // serialize, so renaming either changes the stored format.
    EXPECT_EQ(ss.str(),
              L"<p class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">\n"
              L"\t<x>3</x>\n"
              L"\t<y>-4</y>\n"
              L"\t<label>ab</label>\n"
              L"</p>\n");
}

// ---- Hooks that fail, and archives that lie ----

int made = 0;
int destroyed = 0;

// Counts its objects, so that a test sees each one that was made destroyed again.
struct counted {
    explicit counted(int v) : value(v) { ++made; }
    ~counted() { ++destroyed; }
    // With copying ruled out, the counting constructor is the one way to make an object, so made
    // and destroyed can be compared directly.
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    int value;
};
enum class hook_mode { constructs, skips, constructs_twice, throws_after };
// Selects what the loading hook below does. It is shared by the tests, so one that changes it has
// to set it back to constructs before it ends.
hook_mode mode = hook_mode::constructs;

template <class Archive>
void save_construct_data(Archive& ar, const counted& c, const unsigned int) {
    ar << ks::make_nvp("value", c.value);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<counted>& make, const unsigned int) {
    int v = 0;
    ar >> ks::make_nvp("value", v);
    if (mode == hook_mode::skips) return;
    make(v);
    // The second call is expected to be refused before it constructs anything, so made stays at 1.
    if (mode == hook_mode::constructs_twice) make(v);
    if (mode == hook_mode::throws_after) throw std::runtime_error("the application's refusal");
}

// Makes and destroys one counted object of its own, so a test that checks the counters has to
// reset them after calling this.
std::wstring saved_counted() {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        const auto p = std::make_unique<counted>(5);
        oa << p;
    }
    return ss.str();
}

TEST(ConstructorHookErrors, AHookThatDoesNotConstructExactlyOnceIsRefused) {
    const std::wstring text = saved_counted();
    struct row {
        hook_mode mode;
        int made;
    };
    // The second number in each row is how many objects the hook manages to make before the
    // refusal: none when it skips, one when it tries twice.
    for (const row r : {row{hook_mode::skips, 0}, row{hook_mode::constructs_twice, 1}}) {
        SCOPED_TRACE(static_cast<int>(r.mode));
        made = destroyed = 0;
        mode = r.mode;
        std::wstringstream in(text);
        ka::text_wiarchive ia(in);
        std::unique_ptr<counted> p;
        try {
            ia >> p;
            ADD_FAILURE() << "loaded";
        } catch (const ka::archive_exception& e) {
            EXPECT_EQ(e.code, ka::archive_exception::unregistered_class);
        }
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(made, r.made);
        // Read while the archive and p are still alive, so the object must have been destroyed
        // during the failed load and not by a later destructor.
        EXPECT_EQ(destroyed, r.made);
    }
    mode = hook_mode::constructs;
}

TEST(ConstructorHookErrors, AnObjectMadeBeforeTheHookThrewIsDestroyed) {
    const std::wstring text = saved_counted();
    made = destroyed = 0;
    mode = hook_mode::throws_after;
    std::wstringstream in(text);
    ka::text_wiarchive ia(in);
    std::shared_ptr<counted> p;
    // The hook's own exception leaves the load as it was thrown; it is not turned into an
    // archive_exception.
    EXPECT_THROW(ia >> p, std::runtime_error);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(destroyed, 1);
    mode = hook_mode::constructs;
}

TEST(ConstructorHookErrors, LoadsAgainAfterTheHookAgrees) {
    made = destroyed = 0;
    std::wstringstream in(saved_counted());
    ka::text_wiarchive ia(in);
    std::shared_ptr<counted> p;
    ia >> p;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 5);
}

// Constructor data that refer to the object they make: it does not exist while they load.
struct selfish {
    explicit selfish(const selfish* s) : self(s) {}
    const selfish* self;
};
template <class Archive>
void save_construct_data(Archive& ar, const selfish& s, const unsigned int) {
    ar << ks::make_nvp("self", s.self);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<selfish>& make, const unsigned int) {
    selfish* self = nullptr;
    ar >> ks::make_nvp("self", self);
    make(self);
}

// Constructor data with a value and a pointer to that value: the value is a temporary of the
// hook, and the pointer would be left dangling.
struct tag {
    int n = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(n);
    }
};
struct tagged {
    // Copies the tag but keeps the pointer as given. A pointer to the hook's local tag would
    // therefore not follow the copy into own.
    tagged(const tag& t, const tag* p) : own(t), other(p) {}
    tag own;
    const tag* other;
};
template <class Archive>
void save_construct_data(Archive& ar, const tagged& t, const unsigned int) {
    ar << ks::make_nvp("own", t.own) << ks::make_nvp("other", t.other);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<tagged>& make, const unsigned int) {
    tag own;
    tag* other = nullptr;
    ar >> ks::make_nvp("own", own) >> ks::make_nvp("other", other);
    make(own, other);
}

// Default-constructible twins of selfish and tagged, stored like them (no class name, the
// same members in the same order): what a writer of the hooked classes refuses to store, an
// archive may still hold.
struct selfish_twin {
    const selfish_twin* self = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(self);
    }
};
struct tagged_twin {
    tag own;
    const tag* other = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(own) & KELVO_NVP(other);
    }
};

// Turns the outcome into a comparable number: the code of an archive_exception, or -1 when nothing
// was thrown. Other exceptions pass through.
template <class F>
int error_of(F f) {
    try {
        f();
    } catch (const ka::archive_exception& e) {
        return e.code;
    }
    return -1;
}

// Saves an object as one type and loads it as another, which works because both are stored alike.
// The optional pointer is stored after the object, so it can refer to something inside it. Returns
// the loading error, or -1 if there was none.
template <class Saved, class Loaded>
int load_error_as(const std::unique_ptr<Saved>& p, const tag* later = nullptr) {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << p << later;
    }
    ka::text_wiarchive ia(ss);
    std::unique_ptr<Loaded> back;
    tag* loaded_later = nullptr;
    const int code = error_of([&] { ia >> back >> loaded_later; });
    // Whether the load fails inside the object or at this last pointer, no address may have been
    // handed out.
    EXPECT_EQ(loaded_later, nullptr);
    return code;
}

TEST(ConstructorHookErrors, APointerToWhatTheHookMakesIsRefused) {
    auto p = std::make_unique<selfish>(nullptr);
    // Makes the object point at itself, so its constructor would need the address of what it is
    // about to construct. The writer already refuses that.
    p->self = p.get();
    std::wstringstream ss;
    ka::text_woarchive oa(ss);
    EXPECT_EQ(error_of([&] { oa << p; }), ka::archive_exception::pointer_conflict);

    auto twin = std::make_unique<selfish_twin>();
    twin->self = twin.get();
    // The twin needs no hook, so the writer accepts the same cycle, and it is the reader of
    // selfish that must refuse it. The extra parentheses keep the comma between the template
    // arguments from splitting the macro's arguments.
    EXPECT_EQ((load_error_as<selfish_twin, selfish>(twin)),
              ka::archive_exception::pointer_conflict);
}

TEST(ConstructorHookErrors, APointerToATemporaryOfTheHookIsRefused) {
    // Inside the constructor's data, and after them.
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        auto p = std::make_unique<tagged>(tag{4}, nullptr);
        // The next line assigns to whichever pointer the flag selects. With inside true, other
        // points at own and later stays null; with false it is the reverse, and the conflict
        // arises after the object itself.
        const tag* later = nullptr;
        (inside ? p->other : later) = &p->own;
        std::wstringstream ss;
        ka::text_woarchive oa(ss);
        EXPECT_EQ(error_of([&] { oa << p << later; }), ka::archive_exception::pointer_conflict);

        auto twin = std::make_unique<tagged_twin>();
        twin->own.n = 4;
        const tag* twin_later = nullptr;
        (inside ? twin->other : twin_later) = &twin->own;
        EXPECT_EQ((load_error_as<tagged_twin, tagged>(twin, twin_later)),
                  ka::archive_exception::pointer_conflict);
    }
}

// The counterpart to the refusals above: with both pointers null, the hook's local tag is loaded,
// copied into the new object and dropped without complaint.
TEST(ConstructorHookErrors, ValuesOfTheHookLoadWhenNothingPointsAtThem) {
    const auto p = std::make_unique<tagged>(tag{4}, nullptr);
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << p;
    }
    ka::text_wiarchive ia(ss);
    std::unique_ptr<tagged> back;
    ia >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->own.n, 4);
    EXPECT_EQ(back->other, nullptr);
}

}  // namespace
