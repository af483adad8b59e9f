// Who owns what a pointer load creates: a smart pointer takes over the object an observer (a
// raw pointer) saved before it created, the save refuses the graphs no load could own, and a
// failed load leaves nothing behind that nobody owns.
#include <gtest/gtest.h>

#include <list>
#include <map>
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
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using code = ka::archive_exception::exception_code;

// Counts its live objects, so that a test sees what a load left behind in any build.
struct counted {
    static inline int live = 0;
    int id = 0;
    std::shared_ptr<counted> next;
    counted* peer = nullptr;
    counted() { ++live; }
    explicit counted(int i) : id(i) { ++live; }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() { --live; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id) & KELVO_NVP(next) & KELVO_NVP(peer);
    }
};

template <class O, class I>
struct format {
    using oarchive = O;
    using iarchive = I;
};
using formats = ::testing::Types<format<ka::binary_woarchive, ka::binary_wiarchive>,
                                 format<ka::text_woarchive, ka::text_wiarchive>,
                                 format<ka::xml_woarchive, ka::xml_wiarchive>>;
struct format_names {
    template <class F>
    static std::string GetName(int i) {
        const char* const names[] = {"binary", "text", "xml"};
        return names[i];
    }
};

template <class F>
class PointerOwnership : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(counted::live, 0) << "objects left behind"; }

    template <class T>
    static std::wstring saved(const T& t) {
        std::wostringstream os;
        {
            typename F::oarchive oa(os);
            oa << ks::make_nvp("t", t);
        }
        return os.str();
    }
    template <class T>
    static void load(const std::wstring& archive, T& t) {
        std::wistringstream is(archive);
        typename F::iarchive ia(is);
        ia >> ks::make_nvp("t", t);
    }
    template <class T>
    static code save_error(const T& t) {
        std::wostringstream os;
        typename F::oarchive oa(os);
        try {
            oa << ks::make_nvp("t", t);
        } catch (const ka::archive_exception& e) {
            return e.code;
        }
        return ka::archive_exception::uninitialized_exception;  // saved
    }
};
TYPED_TEST_SUITE(PointerOwnership, formats, format_names);

// An observer written before the vector that owns its object, as applications write them.
template <class Owner>
struct observed {
    counted* current = nullptr;
    std::vector<Owner> open;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(current) & KELVO_NVP(open);
    }
};

template <class Owner>
observed<Owner> three_open() {
    observed<Owner> d;
    for (int i = 0; i != 3; ++i)
        d.open.emplace_back(new counted(i));
    d.current = &*d.open[1];
    return d;
}

TYPED_TEST(PointerOwnership, AnObserverSavedBeforeTheUniquePtrThatOwnsItsObjectLoads) {
    const std::wstring archive = this->saved(three_open<std::unique_ptr<counted>>());
    observed<std::unique_ptr<counted>> back;
    this->load(archive, back);
    ASSERT_EQ(back.open.size(), 3u);
    EXPECT_EQ(back.current, back.open[1].get());
    EXPECT_EQ(back.open[2]->id, 2);
    EXPECT_EQ(counted::live, 3);  // one object each, owned by the vector
}

TYPED_TEST(PointerOwnership, AnObserverSavedBeforeTheSharedPtrsThatOwnItsObjectLoads) {
    observed<std::shared_ptr<counted>> saved = three_open<std::shared_ptr<counted>>();
    saved.open.push_back(saved.open[1]);  // a second owner of the observed object
    const std::wstring archive = this->saved(saved);
    saved = {};
    observed<std::shared_ptr<counted>> back;
    this->load(archive, back);
    ASSERT_EQ(back.open.size(), 4u);
    EXPECT_EQ(back.current, back.open[1].get());
    EXPECT_EQ(back.open[3], back.open[1]);
    EXPECT_EQ(back.open[1].use_count(), 2);  // the archive is gone: the two owners are left
}

// Every kind of pointer to one object, saved in a chosen order within one top-level save.
struct owners {
    std::string order;  // r: raw, u, v: unique_ptr, s, t: shared_ptr, w: weak_ptr, b: by value
    counted by_value;
    counted* raw = nullptr;
    std::unique_ptr<counted> u;
    std::unique_ptr<counted> v;
    std::shared_ptr<counted> s;
    std::shared_ptr<counted> t;
    std::weak_ptr<counted> w;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        for (const char c : order) {
            switch (c) {
                case 'r': ar& KELVO_NVP(raw); break;
                case 'u': ar& KELVO_NVP(u); break;
                case 'v': ar& KELVO_NVP(v); break;
                case 's': ar& KELVO_NVP(s); break;
                case 't': ar& KELVO_NVP(t); break;
                case 'w': ar& KELVO_NVP(w); break;
                default: ar& KELVO_NVP(by_value); break;
            }
        }
    }
};

// The pointers of `order` all point at one object (by_value's, if `order` saves it), which no
// smart pointer really owns: the save only reads them.
struct one_object {
    owners o;
    counted heap;
    explicit one_object(const std::string& order) {
        o.order = order;
        counted* const object = order.find('b') != std::string::npos ? &o.by_value : &heap;
        const auto keep = [](counted*) {};
        o.raw = object;
        o.u.reset(object);
        o.v.reset(object);
        o.s = std::shared_ptr<counted>(object, keep);
        o.t = o.s;
        o.w = o.s;
    }
    one_object(const one_object&) = delete;
    one_object& operator=(const one_object&) = delete;
    ~one_object() {
        static_cast<void>(o.u.release());
        static_cast<void>(o.v.release());
    }
};

TYPED_TEST(PointerOwnership, TheSaveRefusesEveryObjectNoLoadedPointerCouldOwn) {
    struct refused_case {
        const char* order;
        const char* shape;
    };
    const refused_case refused[] = {
        {"uv", "two unique_ptrs"},
        {"us", "a unique_ptr, then a shared_ptr"},
        {"su", "a shared_ptr, then a unique_ptr"},
        {"ruv", "an observer, then two unique_ptrs"},
        {"rus", "an observer, a unique_ptr, then a shared_ptr"},
        {"rsu", "an observer, a shared_ptr, then a unique_ptr"},
        {"bs", "an object saved by value, then a shared_ptr"},
        {"bu", "an object saved by value, then a unique_ptr"},
        {"bw", "an object saved by value, then a weak_ptr"},
    };
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.shape);
        const one_object saved(c.order);
        EXPECT_EQ(this->save_error(saved.o), ka::archive_exception::pointer_conflict);
    }
}

TYPED_TEST(PointerOwnership, TheShapesThatLoadKeepOneOwnerAndTheObservers) {
    struct loaded_case {
        const char* order;
        const char* shape;
        int owners;  // shared_ptrs that own the object after loading (0: the unique_ptr)
    };
    const loaded_case loaded[] = {
        {"ru", "an observer, then its unique_ptr", 0},
        {"rs", "an observer, then its shared_ptr", 1},
        {"rst", "an observer, then two shared_ptrs", 2},
        {"rsw", "an observer, a shared_ptr, then a weak_ptr", 1},
        {"urr", "a unique_ptr, then observers", 0},
        {"wsr", "a weak_ptr, a shared_ptr, then an observer", 1},
        {"rws", "an observer, a weak_ptr, then its shared_ptr", 1},
        {"br", "an object by value, then an observer", -1},
    };
    for (const loaded_case& c : loaded) {
        SCOPED_TRACE(c.shape);
        std::wstring archive;
        {
            const one_object saved(c.order);
            saved.o.raw->id = 7;
            archive = this->saved(saved.o);
        }
        owners back;
        back.order = c.order;
        this->load(archive, back);
        ASSERT_NE(back.raw, nullptr);
        EXPECT_EQ(back.raw->id, 7);
        if (c.owners == 0) {
            EXPECT_EQ(back.raw, back.u.get());
        } else if (c.owners > 0) {
            EXPECT_EQ(back.raw, back.s.get());
            EXPECT_EQ(back.s.use_count(), c.owners);
        } else {
            EXPECT_EQ(back.raw, &back.by_value);
        }
    }
}

// A weak_ptr between an observer and the shared_ptr that owns the object shares the object
// with that shared_ptr; without one, the observer keeps the object and the weak_ptr expires.
TYPED_TEST(PointerOwnership, AWeakPtrAfterAnObserverSharesWithTheOwnerThatFollows) {
    std::wstring archive;
    {
        const one_object saved("rws");
        archive = this->saved(saved.o);
    }
    {
        owners back;
        back.order = "rws";
        this->load(archive, back);
        ASSERT_NE(back.s, nullptr);
        EXPECT_EQ(back.raw, back.s.get());
        EXPECT_EQ(back.w.lock(), back.s);
        EXPECT_EQ(back.s.use_count(), 1);
    }
    EXPECT_EQ(counted::live, 0);
    {
        const one_object saved("rw");
        archive = this->saved(saved.o);
    }
    owners back;
    back.order = "rw";
    this->load(archive, back);
    ASSERT_NE(back.raw, nullptr);
    EXPECT_TRUE(back.w.expired());  // nothing owned it by shared_ptr
    EXPECT_EQ(counted::live, 2);    // the observer's object and back.by_value
    delete back.raw;
}

// In a later top-level save the object an observer created is the application's already.
TYPED_TEST(PointerOwnership, AnOwnerInALaterTopLevelSaveIsRefused) {
    const auto owner = std::make_unique<counted>();
    counted* const observer = owner.get();
    std::wostringstream os;
    typename TypeParam::oarchive oa(os);
    oa << ks::make_nvp("observer", observer);
    try {
        oa << ks::make_nvp("owner", owner);
        ADD_FAILURE() << "a unique_ptr took an object of an earlier save";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::pointer_conflict);
    }
}

// A graph with every kind of pointer, and a cycle of shared_ptrs.
struct graph {
    counted* current = nullptr;                  // observes an element of `open`
    std::vector<std::unique_ptr<counted>> open;  // peers observe the ring
    counted* loose = nullptr;                    // made by this raw pointer: the graph owns it
    std::shared_ptr<counted> ring;               // two objects pointing at each other
    std::vector<int> tail{1, 2, 3};

    graph() = default;
    graph(const graph&) = delete;
    graph& operator=(const graph&) = delete;
    ~graph() {
        delete loose;
        if (ring != nullptr && ring->next != nullptr) {
            delete ring->next->peer;  // made by that raw pointer
            ring->next->next.reset();
        }
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(current) & KELVO_NVP(open) & KELVO_NVP(loose) & KELVO_NVP(ring) &
            KELVO_NVP(tail);
    }
};

std::wstring without_xml_end(const std::wstring& archive) {
    const std::size_t end = archive.rfind(L"</kelvo_serialization>");
    return end == std::wstring::npos ? archive : archive.substr(0, end);
}

template <class F>
std::wstring saved_graph() {
    graph g;
    for (int i = 0; i != 3; ++i)
        g.open.push_back(std::make_unique<counted>(i));
    g.current = g.open[2].get();
    g.loose = new counted(10);
    g.loose->peer = g.open[0].get();
    g.ring = std::make_shared<counted>(20);
    g.ring->next = std::make_shared<counted>(21);
    g.ring->next->next = g.ring;
    g.ring->next->peer = new counted(22);
    g.open[1]->peer = g.ring.get();
    std::wostringstream os;
    {
        typename F::oarchive oa(os);
        oa << ks::make_nvp("graph", g);
    }
    return os.str();
}

// Cut short anywhere, the load fails, and every object it made is freed: those that nobody
// took over, the cycle of shared_ptrs, and the observers' objects. The pointers it assigned
// are null again, except the unique_ptrs, which keep their objects.
TYPED_TEST(PointerOwnership, AGraphCutShortAnywhereLeavesNothingBehind) {
    const std::wstring full = saved_graph<TypeParam>();
    const std::wstring needed = without_xml_end(full);
    int failures = 0;
    for (std::size_t n = 0; n < needed.size(); ++n) {
        std::wistringstream is(needed.substr(0, n));
        {
            graph back;
            try {
                typename TypeParam::iarchive ia(is);
                ia >> ks::make_nvp("graph", back);
            } catch (const ka::archive_exception&) {
                ++failures;
                EXPECT_EQ(back.current, nullptr) << n;
                EXPECT_EQ(back.loose, nullptr) << n;
                EXPECT_EQ(back.ring, nullptr) << n;
                for (const auto& o : back.open) {
                    EXPECT_TRUE(o == nullptr || o->peer == nullptr) << n;
                }
            }
        }
        ASSERT_EQ(counted::live, 0) << "cut at " << n << " of " << needed.size();
    }
    EXPECT_GT(failures, 0);

    graph back;
    std::wistringstream is(full);
    {
        typename TypeParam::iarchive ia(is);
        ia >> ks::make_nvp("graph", back);
    }
    EXPECT_EQ(back.current, back.open[2].get());
    EXPECT_EQ(back.open[1]->peer, back.ring.get());
    EXPECT_EQ(back.loose->peer, back.open[0].get());
    EXPECT_EQ(back.ring->next->next, back.ring);
    EXPECT_EQ(back.ring->next->peer->id, 22);
}

// A weak_ptr whose object no shared_ptr of the data owns: the object lives while the archive
// does, and nothing is left once it is destroyed.
TYPED_TEST(PointerOwnership, AnObjectOnlyAWeakPtrReachesIsFreedWithTheArchive) {
    std::wstring archive;
    {
        const auto owner = std::make_shared<counted>(5);
        owner->next = std::make_shared<counted>(6);
        const std::weak_ptr<counted> alone = owner;
        archive = this->saved(alone);
    }
    std::weak_ptr<counted> back;
    {
        std::wistringstream is(archive);
        typename TypeParam::iarchive ia(is);
        ia >> ks::make_nvp("t", back);
        ASSERT_FALSE(back.expired());
        EXPECT_EQ(back.lock()->next->id, 6);
    }
    EXPECT_TRUE(back.expired());
}

// Cycles through the elements of containers, and a class that loads a shared_ptr into a local
// and keeps a copy: the archive cannot see that local, leaves it alone, and still frees the
// cycles.
struct hub {
    counted tally;  // counts the hubs
    std::vector<std::shared_ptr<hub>> links;
    std::map<int, std::shared_ptr<hub>> named;
    std::list<hub*> seen;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(links) & KELVO_NVP(named) & KELVO_NVP(seen);
    }
};

struct copied_in {
    std::shared_ptr<counted> kept;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        std::shared_ptr<counted> local = kept;
        ar& KELVO_NVP(local);
        kept = local;
    }
};

struct hubs {
    std::vector<copied_in> copies;
    std::map<int, counted*> made;  // objects these raw pointers made: the application's
    std::shared_ptr<hub> root;
    std::vector<int> tail{4, 5};
    hubs() = default;
    hubs(const hubs&) = delete;
    hubs& operator=(const hubs&) = delete;
    ~hubs() {
        for (const auto& m : made)
            delete m.second;
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(copies) & KELVO_NVP(made) & KELVO_NVP(root) & KELVO_NVP(tail);
    }
};

TYPED_TEST(PointerOwnership, CyclesThroughContainerElementsAreFreedWhenALoadFails) {
    std::wstring full;
    {
        hubs h;
        h.copies.resize(2);
        h.copies[0].kept = std::make_shared<counted>(1);
        h.made = {{1, new counted(2)}, {2, new counted(3)}};
        h.root = std::make_shared<hub>();
        const auto a = std::make_shared<hub>();
        const auto b = std::make_shared<hub>();
        h.root->links = {a, b};
        a->named[1] = h.root;  // root -> a -> root
        b->links = {b};        // b -> b
        b->named[2] = a;
        a->seen = {b.get(), h.root.get()};
        full = this->saved(h);
        a->named.clear();
        b->links.clear();
    }
    ASSERT_EQ(counted::live, 0);
    const std::wstring needed = without_xml_end(full);
    for (std::size_t n = 0; n < needed.size(); n += 1 + n / 256) {
        {
            hubs back;
            try {
                this->load(needed.substr(0, n), back);
            } catch (const ka::archive_exception&) {
                EXPECT_EQ(back.root, nullptr) << n;
                for (const auto& m : back.made)
                    EXPECT_EQ(m.second, nullptr) << n;
            }
            if (back.root != nullptr) {  // a prefix the load took whole: break the cycles
                for (const auto& l : back.root->links) {
                    l->named.clear();
                    l->links.clear();
                }
            }
        }
        ASSERT_EQ(counted::live, 0) << "cut at " << n << " of " << needed.size();
    }
}

}  // namespace
