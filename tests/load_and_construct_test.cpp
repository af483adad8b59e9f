// Classes without a default constructor made by a loading constructor (load_and_construct),
// which reads what the class's own serialize saved: through raw, unique and shared pointers,
// polymorphic exported classes, and pointers back to the object read after it is made.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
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

namespace lac {

namespace ks = kelvo::serialization;

// Its reading is fixed when it is made; the label is an ordinary member.
class gauge {
public:
    gauge(std::wstring label, int reading) : label_(std::move(label)), reading_(reading) {}
    const std::wstring& label() const { return label_; }
    int reading() const { return reading_; }

private:
    // Lets the library reach the private serialize, which saving uses.
    friend class kelvo::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& ks::make_nvp("label", label_) & ks::make_nvp("reading", reading_);
    }
    // Defined inside the class, so it is found only through its arguments: gauge is a template
    // argument of the constructor type. It must read the same names in the same order as serialize
    // writes them.
    template <class Archive>
    friend void load_and_construct(Archive& ar, ks::constructor<gauge>& make,
                                   const unsigned int) {
        std::wstring label;
        int reading = 0;
        ar >> ks::make_nvp("label", label) >> ks::make_nvp("reading", reading);
        // The object comes into being here, from values held in locals until now.
        make(std::move(label), reading);
    }
    std::wstring label_;
    int reading_;
};

// Default-constructible, stored like gauge.
struct gauge_twin {
    std::wstring label;
    int reading = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(label) & KELVO_NVP(reading);
    }
};

// A polymorphic family: the abstract base has members, the exported derived classes have no
// default constructor and read the base's part into the object once it is made.
struct instrument {
    // Needed because harps are deleted through pointers to this base.
    virtual ~instrument() = default;
    virtual int strings() const = 0;
    std::wstring maker;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(maker);
    }
};
class harp : public instrument {
public:
    explicit harp(int strings) : strings_(strings) {}
    int strings() const override { return strings_; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // The string count goes first because the loading function needs it to make the object;
        // the base's part can only follow, as it is read into the finished object.
        ar& ks::make_nvp("strings", strings_) & KELVO_BASE_OBJECT_NVP(instrument);
    }

private:
    int strings_;
};
// A free function in the namespace of harp, the other way to supply a loading constructor besides
// a friend in the class.
template <class Archive>
void load_and_construct(Archive& ar, ks::constructor<harp>& make, const unsigned int) {
    int strings = 0;
    ar >> ks::make_nvp("strings", strings);
    make(strings);
    // make.get() gives the object just made. The maker belongs to its base part, so it cannot be
    // read before the call above.
    ar >> ks::make_nvp("instrument", ks::base_object<instrument>(*make.get()));
}

// Refers to itself through a weak_ptr and a raw pointer, read after it is made, and to a
// successor that may lead back to it.
struct cell {
    explicit cell(int i) : id(i) {}
    // Being const, it can be set only by the constructor, so no load into an existing cell could
    // restore it.
    const int id;
    std::weak_ptr<cell> self;
    cell* me = nullptr;
    std::shared_ptr<cell> next;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        // Only saving is written as a member. Loading is done wholly by the function below, in the
        // same order.
        ar << KELVO_NVP(id) << KELVO_NVP(self) << KELVO_NVP(me) << KELVO_NVP(next);
    }
    template <class Archive>
    friend void load_and_construct(Archive& ar, ks::constructor<cell>& make,
                                   const unsigned int) {
        int stored_id = 0;
        ar >> ks::make_nvp("id", stored_id);
        // Made as soon as the id is known. The three pointers that follow may all lead back to
        // this cell, and can be resolved only once it exists.
        make(stored_id);
        cell& c = *make.get();
        ar >> ks::make_nvp("self", c.self) >> ks::make_nvp("me", c.me) >>
            ks::make_nvp("next", c.next);
    }
};

// Reads the pointer to itself before it is made.
struct hasty {
    explicit hasty(std::weak_ptr<hasty> s) : self(std::move(s)) {}
    std::weak_ptr<hasty> self;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar << KELVO_NVP(self);
    }
    template <class Archive>
    friend void load_and_construct(Archive& ar, ks::constructor<hasty>& make,
                                   const unsigned int) {
        std::weak_ptr<hasty> stored_self;
        // The pointer refers to the very object that waits for it, so there is nothing yet for it
        // to point to. This order is the one the library must refuse.
        ar >> ks::make_nvp("self", stored_self);
        make(std::move(stored_self));
    }
};

}  // namespace lac

// The tests hold harps through pointers to instrument, so the archive has to know the concrete
// class behind the base.
KELVO_CLASS_EXPORT(lac::harp, "lac.harp")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using namespace lac;

// One member for each way to hold an object: aliased raw and shared pointers, a unique pointer,
// pointers to the abstract base, and a null that must stay null.
struct band {
    gauge* raw = nullptr;
    gauge* raw_again = nullptr;
    std::unique_ptr<gauge> unique;
    std::shared_ptr<gauge> shared;
    std::shared_ptr<gauge> shared_again;
    std::vector<std::unique_ptr<instrument>> owned;
    std::shared_ptr<instrument> shared_harp;
    instrument* raw_harp = nullptr;
    std::unique_ptr<gauge> none;

    band() = default;
    // The raw pointers are owned, so a copy would delete the same objects twice.
    band(const band&) = delete;
    band& operator=(const band&) = delete;
    ~band() {
        // raw_again is left out because it points to the same gauge as raw.
        delete raw;
        delete raw_harp;
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(raw) & KELVO_NVP(raw_again) & KELVO_NVP(unique) & KELVO_NVP(shared) &
            KELVO_NVP(shared_again) & KELVO_NVP(owned) & KELVO_NVP(shared_harp) &
            KELVO_NVP(raw_harp) & KELVO_NVP(none);
    }
};

std::unique_ptr<harp> make_harp(int strings, const wchar_t* maker) {
    auto h = std::make_unique<harp>(strings);
    h->maker = maker;
    return h;
}

// Expects an empty band, since raw pointers already set would be overwritten and lost.
void fill(band& b) {
    b.raw = new gauge(L"raw", 1);
    b.raw_again = b.raw;
    b.unique = std::make_unique<gauge>(L"unique", 2);
    b.shared = std::make_shared<gauge>(L"shared", 3);
    b.shared_again = b.shared;
    b.owned.push_back(make_harp(47, L"erard"));
    b.owned.push_back(make_harp(22, L"camac"));
    b.shared_harp = make_harp(36, L"lyon");
    // release() hands the harp over to the band, whose destructor deletes it.
    b.raw_harp = make_harp(12, L"celtic").release();
}

void expect_band(const band& b) {
    ASSERT_NE(b.raw, nullptr);
    EXPECT_EQ(b.raw->label(), L"raw");
    EXPECT_EQ(b.raw->reading(), 1);
    EXPECT_EQ(b.raw_again, b.raw);
    ASSERT_NE(b.unique, nullptr);
    EXPECT_EQ(b.unique->label(), L"unique");
    EXPECT_EQ(b.unique->reading(), 2);
    ASSERT_NE(b.shared, nullptr);
    EXPECT_EQ(b.shared->reading(), 3);
    EXPECT_EQ(b.shared_again, b.shared);
    // Equal addresses do not prove shared ownership. Neither pointer ordering before the other
    // does: both use one control block, so the gauge is freed once.
    EXPECT_FALSE(b.shared.owner_before(b.shared_again) || b.shared_again.owner_before(b.shared));
    struct expected {
        const instrument* got;
        int strings;
        const wchar_t* maker;
    };
    // Asserted before the elements are indexed in the list below.
    ASSERT_EQ(b.owned.size(), 2u);
    for (const expected& e : {expected{b.owned[0].get(), 47, L"erard"},
                              expected{b.owned[1].get(), 22, L"camac"},
                              expected{b.shared_harp.get(), 36, L"lyon"},
                              expected{b.raw_harp, 12, L"celtic"}}) {
        // Also fails for a null pointer, so the calls that follow always have an object.
        ASSERT_NE(dynamic_cast<const harp*>(e.got), nullptr);
        EXPECT_EQ(e.got->strings(), e.strings);
        EXPECT_EQ(e.got->maker, e.maker);
    }
    EXPECT_EQ(b.none, nullptr);
}

template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
using kinds = ::testing::Types<kind<ka::binary_woarchive, ka::binary_wiarchive>,
                               kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class K>
class LoadAndConstruct : public ::testing::Test {};
TYPED_TEST_SUITE(LoadAndConstruct, kinds, );

TYPED_TEST(LoadAndConstruct, EveryKindOfPointerLoadsTheObjectItMakes) {
    band original;
    fill(original);
    std::wstringstream ss;
    {
        // The inner scope ends the archive before the reader starts on the same stream, so
        // whatever the destructor writes, such as the closing XML tag, is there to be read.
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("band", original);
    }
    band back;
    typename TypeParam::iarchive ia(ss);
    ia >> ks::make_nvp("band", back);
    expect_band(back);
}

TYPED_TEST(LoadAndConstruct, PointersToTheObjectReadAfterMakeLoad) {
    // A ring of three through shared_ptrs; each cell refers to itself as well.
    std::vector<std::shared_ptr<cell>> ring{std::make_shared<cell>(1), std::make_shared<cell>(2),
                                            std::make_shared<cell>(3)};
    for (std::size_t i = 0; i != ring.size(); ++i) {
        ring[i]->self = ring[i];
        ring[i]->me = ring[i].get();
        // The remainder closes the ring: for i = 2, (2 + 1) % 3 is 0, so the third cell leads to
        // the first.
        ring[i]->next = ring[(i + 1) % ring.size()];
    }
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("first", ring[0]);
    }
    // A ring of shared pointers keeps itself alive forever. The saved cells are cut loose once
    // written, while the vector still owns each of them.
    for (const std::shared_ptr<cell>& c : ring)
        c->next.reset();
    // Declared outside the reader's scope, so the checks below run after the archive is gone and
    // show that the cells do not depend on it.
    std::shared_ptr<cell> first;
    {
        typename TypeParam::iarchive ia(ss);
        ia >> ks::make_nvp("first", first);
    }
    const cell* c = first.get();
    // Follows next through the cells 1, 2 and 3. After the third step the pointer must be back at
    // the first cell, which is checked after the loop.
    for (const int id : {1, 2, 3}) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id, id);
        EXPECT_EQ(c->self.lock().get(), c);
        EXPECT_EQ(c->me, c);
        c = c->next.get();
    }
    EXPECT_EQ(c, first.get());
    // Shared with the loaded shared_ptr: one control block.
    EXPECT_FALSE(first->self.owner_before(first) || first.owner_before(first->self));
    // Two steps from the first cell is the third; clearing its next opens the loaded ring so that
    // it is freed.
    first->next->next->next.reset();
}

// The stored form is the class's own: a default-constructible twin saves the same bytes, and
// the class loads them.
TEST(LoadAndConstructLayout, StoresOnlyTheMembersAsTheTwinDoes) {
    const auto p = std::make_unique<gauge>(L"ab", 9);
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss, ka::no_header);
        oa << p;
    }
    // The string is stored as its length 2 and its characters ab, followed by the reading 9.
    // Nothing in the text marks the class as one with a loading constructor.
    EXPECT_EQ(ss.str(), L"0 1 0\n0 2 ab 9");

    const auto twin = std::make_unique<gauge_twin>(gauge_twin{L"ab", 9});
    std::wstringstream twin_ss;
    {
        ka::text_woarchive oa(twin_ss, ka::no_header);
        oa << twin;
    }
    EXPECT_EQ(twin_ss.str(), L"0 1 0\n0 2 ab 9");
    // Reads the twin's archive, not the one saved from gauge, so the two forms are interchangeable
    // and not merely alike in print.
    ka::text_wiarchive ia(twin_ss, ka::no_header);
    std::unique_ptr<gauge> back;
    ia >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->label(), L"ab");
    EXPECT_EQ(back->reading(), 9);
}

TEST(LoadAndConstructErrors, APointerToTheObjectReadBeforeMakeIsRefusedAtTheLoad) {
    auto p = std::make_shared<hasty>(std::weak_ptr<hasty>());
    // A weak pointer, so the object does not keep itself alive.
    p->self = p;
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        oa << p;  // the writer cannot know in which order the loader reads
    }
    ka::text_wiarchive ia(ss);
    std::shared_ptr<hasty> back;
    try {
        ia >> back;
        ADD_FAILURE() << "loaded";
    } catch (const ka::archive_exception& e) {
        // The code alone could come from another conflict, so the message is checked too.
        EXPECT_EQ(e.code, ka::archive_exception::pointer_conflict);
        EXPECT_NE(std::string(e.where()).find(
                      "refers to an object whose construction is still reading what it is made "
                      "from"),
                  std::string::npos)
            << e.where();
    }
    // The refused load must leave the caller's pointer as it was.
    EXPECT_EQ(back, nullptr);
    p->self.reset();
}

// Counts its objects; its loading constructor may fail after it made the object.
int made = 0;
// Counts the destruction of any counted object, so the test resets it just before the load it
// measures.
int destroyed = 0;
bool fail_after_make = false;
unsigned int version_seen = 0;
struct counted {
    explicit counted(int v) : value(v) { ++made; }
    ~counted() { ++destroyed; }
    // With copies ruled out, the constructor above is the only way to make one, and made misses
    // none.
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    int value;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar << KELVO_NVP(value);
    }
    template <class Archive>
    friend void load_and_construct(Archive& ar, ks::constructor<counted>& make,
                                   const unsigned int version) {
        version_seen = version;
        int stored_value = 0;
        ar >> ks::make_nvp("value", stored_value);
        make(stored_value);
        // Thrown after make, at the moment when the object exists but no pointer of the caller
        // owns it yet. Destroying it is then up to the library.
        if (fail_after_make) throw std::runtime_error("the application's refusal");
    }
};
}  // namespace
// A version other than the default 0, so that a test can tell a stored version from one never
// passed on.
KELVO_CLASS_VERSION(counted, 3);
namespace {

// Holds three kinds of pointer but archives only the one chosen by which. It has no destructor for
// raw, so the test deletes that one itself.
struct counted_holders {
    counted* raw = nullptr;
    std::unique_ptr<counted> unique;
    std::shared_ptr<counted> shared;
    int which = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Comes first because the conditions below depend on it: when loading, the value just read
        // picks the pointer to read next.
        ar& KELVO_NVP(which);
        if (which == 0) ar& KELVO_NVP(raw);
        if (which == 1) ar& KELVO_NVP(unique);
        if (which == 2) ar& KELVO_NVP(shared);
    }
};

TEST(LoadAndConstruct, TheFunctionIsGivenTheStoredVersion) {
    const auto p = std::make_unique<counted>(8);
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss, ka::no_header);
        oa << p;
    }
    // The 3 is the class version and the 8 the value. Compare the 0 in the same place for gauge,
    // which declares no version.
    EXPECT_EQ(ss.str(), L"0 1 3\n0 8");
    // Cleared so that a value left by an earlier load cannot pass for this one.
    version_seen = 0;
    ka::text_wiarchive ia(ss, ka::no_header);
    std::unique_ptr<counted> back;
    ia >> back;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 8);
    EXPECT_EQ(version_seen, 3u);
}

TEST(LoadAndConstructErrors, AnObjectMadeBeforeTheFunctionThrewIsDestroyed) {
    for (const int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        counted_holders original;
        original.which = which;
        // All three are filled in each round, though only the one selected by which is written.
        original.raw = new counted(5);
        original.unique = std::make_unique<counted>(5);
        original.shared = std::make_shared<counted>(5);
        std::wstringstream ss;
        {
            ka::text_woarchive oa(ss);
            oa << original;
        }
        delete original.raw;
        // Set to zero after the originals were made and the raw one deleted. The unique and shared
        // originals live to the end of the round, past the checks, so only the loaded object is
        // counted.
        made = destroyed = 0;
        fail_after_make = true;
        counted_holders back;
        {
            ka::text_wiarchive ia(ss);
            // The function's own exception must arrive unchanged, not turned into an
            // archive_exception.
            EXPECT_THROW(ia >> back, std::runtime_error);
        }
        // Reset before the checks, so that later loads do not inherit the failure.
        fail_after_make = false;
        // A pointer left set here would refer to an object already destroyed.
        EXPECT_EQ(back.raw, nullptr);
        EXPECT_EQ(back.unique, nullptr);
        EXPECT_EQ(back.shared, nullptr);
        EXPECT_EQ(made, 1);
        // Zero would mean a leak and two a double deletion. The reader's scope has ended by now,
        // so anything its destructor cleans up is included.
        EXPECT_EQ(destroyed, 1);
    }
}

}  // namespace
