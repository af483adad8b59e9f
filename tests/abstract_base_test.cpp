// An abstract base class without a serialize of its own (an interface: pure virtual functions,
// no data) behind raw, unique and shared pointers to exported derived classes, and as the
// base_object of their serialize: stored exactly as a base with an empty serialize is.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace jobs {

// No form at all.
struct task {
    virtual ~task() = default;
    virtual int run() const = 0;
};
struct print : task {
    int copies = 0;
    int run() const override { return copies; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(task) & KELVO_NVP(copies);
    }
};

// The same family with the empty serialize an interface needed before.
struct chore {
    virtual ~chore() = default;
    virtual int run() const = 0;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct sweep : chore {
    int copies = 0;
    int run() const override { return copies; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(chore) & KELVO_NVP(copies);
    }
};

}  // namespace jobs

KELVO_CLASS_EXPORT(jobs::print, "jobs.a")
KELVO_CLASS_EXPORT(jobs::sweep, "jobs.b")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

template <class Base, class Derived>
struct queue {
    std::unique_ptr<Base> first;
    std::shared_ptr<Base> second;
    Base* observer = nullptr;  // the second
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(first) & KELVO_NVP(second) & KELVO_NVP(observer);
    }
};

template <class Base, class Derived>
queue<Base, Derived> filled() {
    queue<Base, Derived> q;
    auto a = std::make_unique<Derived>();
    a->copies = 2;
    q.first = std::move(a);
    auto b = std::make_shared<Derived>();
    b->copies = 5;
    q.second = b;
    q.observer = b.get();
    return q;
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
class AbstractBase : public ::testing::Test {};
TYPED_TEST_SUITE(AbstractBase, kinds, );

TYPED_TEST(AbstractBase, DerivedObjectsLoadThroughEveryPointerToAFormlessInterface) {
    const auto original = filled<jobs::task, jobs::print>();
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("queue", original);
    }
    queue<jobs::task, jobs::print> back;
    typename TypeParam::iarchive ia(ss);
    ia >> ks::make_nvp("queue", back);
    ASSERT_NE(dynamic_cast<const jobs::print*>(back.first.get()), nullptr);
    ASSERT_NE(dynamic_cast<const jobs::print*>(back.second.get()), nullptr);
    EXPECT_EQ(back.first->run(), 2);
    EXPECT_EQ(back.second->run(), 5);
    EXPECT_EQ(back.observer, back.second.get());
}

// Both families store the same bytes but for their keys: the queue's preamble; the first
// pointer's class id, key, tracking, version and object id; the base's class id, tracking and
// version at its first occurrence and nothing of its own; `copies`; the second pointer and its
// object; the observer's reference to it.
TEST(AbstractBaseLayout, AFormlessInterfaceStoresWhatAnEmptySerializeStores) {
    struct row {
        std::wstring text;
        const wchar_t* key;
    };
    std::vector<row> rows(2);
    {
        std::wstringstream ss;
        ka::text_woarchive oa(ss, ka::no_header);
        oa << filled<jobs::task, jobs::print>();
        rows[0] = {ss.str(), L"jobs.a"};
    }
    {
        std::wstringstream ss;
        ka::text_woarchive oa(ss, ka::no_header);
        oa << filled<jobs::chore, jobs::sweep>();
        rows[1] = {ss.str(), L"jobs.b"};
    }
    for (const row& r : rows)
        EXPECT_EQ(r.text, L"0 0 0 1 6 " + std::wstring(r.key) +
                              L" 1 0\n0 2 0 0 2 1\n1 5 1\n1");
}

}  // namespace
