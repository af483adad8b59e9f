// Objects loaded through shared_ptr are complete shared objects: a class deriving from
// std::enable_shared_from_this gives, after the load, a shared_from_this() that shares the
// control block of the loaded shared_ptrs, in every archive kind, polymorphic or not, made by
// its default constructor or its constructor hook, and also when a raw pointer made the object
// before a smart pointer took it over.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace esft {

namespace ks = kelvo::serialization;

struct counter : std::enable_shared_from_this<counter> {
    int count = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(count);
    }
};

// No default constructor: made by its constructor hook.
class badge : public std::enable_shared_from_this<badge> {
public:
    explicit badge(int number) : number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};
template <class Archive>
void save_construct_data(Archive& ar, const badge& b, const unsigned int) {
    const int number = b.number();
    ar << ks::make_nvp("number", number);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<badge>& make, const unsigned int) {
    int number = 0;
    ar >> ks::make_nvp("number", number);
    make(number);
}

// The base shares itself; derived classes are exported.
struct animal : std::enable_shared_from_this<animal> {
    virtual ~animal() = default;
    virtual int legs() const = 0;
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};
struct dog : animal {
    int legs() const override { return 4; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(animal);
    }
};
// Made by its constructor hook.
class bird : public animal {
public:
    explicit bird(int wingspan) : wingspan_(wingspan) {}
    int legs() const override { return 2; }
    int wingspan() const { return wingspan_; }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(animal);
    }

private:
    int wingspan_;
};
template <class Archive>
void save_construct_data(Archive& ar, const bird& b, const unsigned int) {
    const int wingspan = b.wingspan();
    ar << ks::make_nvp("wingspan", wingspan);
}
template <class Archive>
void load_construct_data(Archive& ar, ks::constructor<bird>& make, const unsigned int) {
    int wingspan = 0;
    ar >> ks::make_nvp("wingspan", wingspan);
    make(wingspan);
}

// Only the derived class shares itself; the base does not know of it.
struct vehicle {
    virtual ~vehicle() = default;
    int wheels = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(wheels);
    }
};
struct truck : vehicle, std::enable_shared_from_this<truck> {
    int load = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(vehicle) & KELVO_NVP(load);
    }
};

}  // namespace esft

KELVO_CLASS_EXPORT(esft::dog, "esft.dog")
KELVO_CLASS_EXPORT(esft::bird, "esft.bird")
KELVO_CLASS_EXPORT(esft::truck, "esft.truck")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using namespace esft;

template <class A, class B>
bool same_owner(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// Every kind of pointer to objects of each family, several to one object, and objects that a
// raw pointer made before a weak_ptr and a shared_ptr (or only a shared_ptr) took them over.
struct zoo {
    std::shared_ptr<counter> plain;
    std::shared_ptr<counter> plain_again;
    std::weak_ptr<counter> plain_weak;
    std::shared_ptr<badge> hooked;
    std::weak_ptr<badge> hooked_weak;
    std::shared_ptr<animal> pet;
    std::shared_ptr<animal> pet_again;
    std::weak_ptr<animal> pet_weak;
    std::shared_ptr<animal> flyer;
    std::shared_ptr<vehicle> car;
    std::shared_ptr<vehicle> car_again;
    counter* observer = nullptr;  // made here, then taken over by a weak_ptr and a shared_ptr
    std::weak_ptr<counter> observer_weak;
    std::shared_ptr<counter> observer_owner;
    truck* driver = nullptr;  // made here, then taken over by a shared_ptr to its base
    std::shared_ptr<vehicle> driver_owner;

    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(plain) & KELVO_NVP(plain_again) & KELVO_NVP(plain_weak);
        ar& KELVO_NVP(hooked) & KELVO_NVP(hooked_weak);
        ar& KELVO_NVP(pet) & KELVO_NVP(pet_again) & KELVO_NVP(pet_weak) & KELVO_NVP(flyer);
        ar& KELVO_NVP(car) & KELVO_NVP(car_again);
        ar& KELVO_NVP(observer) & KELVO_NVP(observer_weak) & KELVO_NVP(observer_owner);
        ar& KELVO_NVP(driver) & KELVO_NVP(driver_owner);
    }
};

void fill(zoo& z) {
    z.plain = std::make_shared<counter>();
    z.plain->count = 7;
    z.plain_again = z.plain;
    z.plain_weak = z.plain;
    z.hooked = std::make_shared<badge>(42);
    z.hooked_weak = z.hooked;
    auto d = std::make_shared<dog>();
    d->name = L"rex";
    z.pet = d;
    z.pet_again = d;
    z.pet_weak = d;
    z.flyer = std::make_shared<bird>(31);
    auto t = std::make_shared<truck>();
    t->wheels = 6;
    t->load = 12;
    z.car = t;
    z.car_again = t;
    z.observer_owner = std::make_shared<counter>();
    z.observer_owner->count = 3;
    z.observer = z.observer_owner.get();
    z.observer_weak = z.observer_owner;
    auto driven = std::make_shared<truck>();
    driven->wheels = 4;
    z.driver_owner = driven;
    z.driver = driven.get();
}

void expect_shared_objects(const zoo& z) {
    ASSERT_NE(z.plain, nullptr);
    EXPECT_EQ(z.plain->count, 7);
    EXPECT_EQ(z.plain_again, z.plain);
    EXPECT_TRUE(same_owner(z.plain->shared_from_this(), z.plain));
    EXPECT_TRUE(same_owner(z.plain_again, z.plain));
    EXPECT_TRUE(same_owner(z.plain_weak.lock(), z.plain));
    EXPECT_TRUE(same_owner(z.plain->weak_from_this().lock(), z.plain));

    ASSERT_NE(z.hooked, nullptr);
    EXPECT_EQ(z.hooked->number(), 42);
    EXPECT_TRUE(same_owner(z.hooked->shared_from_this(), z.hooked));
    EXPECT_TRUE(same_owner(z.hooked_weak.lock(), z.hooked));

    ASSERT_NE(dynamic_cast<const dog*>(z.pet.get()), nullptr);
    EXPECT_EQ(z.pet->name, L"rex");
    EXPECT_EQ(z.pet_again, z.pet);
    EXPECT_TRUE(same_owner(z.pet->shared_from_this(), z.pet));
    EXPECT_TRUE(same_owner(z.pet_weak.lock(), z.pet));

    const auto* b = dynamic_cast<const bird*>(z.flyer.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->wingspan(), 31);
    EXPECT_TRUE(same_owner(z.flyer->shared_from_this(), z.flyer));

    auto* t = dynamic_cast<truck*>(z.car.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->wheels, 6);
    EXPECT_EQ(t->load, 12);
    EXPECT_TRUE(same_owner(t->shared_from_this(), z.car));
    EXPECT_TRUE(same_owner(z.car_again, z.car));

    ASSERT_NE(z.observer_owner, nullptr);
    EXPECT_EQ(z.observer, z.observer_owner.get());
    EXPECT_EQ(z.observer->count, 3);
    EXPECT_TRUE(same_owner(z.observer->shared_from_this(), z.observer_owner));
    EXPECT_TRUE(same_owner(z.observer_weak.lock(), z.observer_owner));

    auto* driven = dynamic_cast<truck*>(z.driver_owner.get());
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(z.driver, driven);
    EXPECT_TRUE(same_owner(driven->shared_from_this(), z.driver_owner));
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
class SharedFromThis : public ::testing::Test {};
TYPED_TEST_SUITE(SharedFromThis, kinds, );

TYPED_TEST(SharedFromThis, LoadedObjectsShareTheirOwnControlBlock) {
    zoo original;
    fill(original);
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("zoo", original);
    }
    zoo back;
    {
        typename TypeParam::iarchive ia(ss);
        ia >> ks::make_nvp("zoo", back);
    }
    // The archive is gone: the loaded shared_ptrs alone own the objects.
    expect_shared_objects(back);
    const std::weak_ptr<counter> gone = back.plain;
    back.plain.reset();
    back.plain_again.reset();
    EXPECT_TRUE(gone.expired());
}

// A raw pointer, then a weak_ptr and no shared_ptr: one top-level save.
struct observed {
    counter* raw = nullptr;
    std::weak_ptr<counter> weak;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(raw) & KELVO_NVP(weak);
    }
};

TYPED_TEST(SharedFromThis, AnObjectOnlyAWeakPtrReachesSharesItselfWhileTheArchiveLives) {
    const auto owner = std::make_shared<counter>();
    owner->count = 9;
    observed original;
    original.raw = owner.get();
    original.weak = owner;
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("observed", original);
    }
    observed back;
    {
        typename TypeParam::iarchive ia(ss);
        ia >> ks::make_nvp("observed", back);
        ASSERT_NE(back.raw, nullptr);
        const std::shared_ptr<counter> locked = back.weak.lock();
        ASSERT_EQ(locked.get(), back.raw);
        EXPECT_TRUE(same_owner(back.raw->shared_from_this(), locked));
    }
    // The raw pointer kept the object; its control block never owned it.
    EXPECT_TRUE(back.weak.expired());
    EXPECT_EQ(back.raw->count, 9);
    EXPECT_THROW(static_cast<void>(back.raw->shared_from_this()), std::bad_weak_ptr);
    delete back.raw;
}

// Saving does not look at enable_shared_from_this: class id, tracking, version, object id,
// then the member, as for any class.
TEST(SharedFromThisLayout, AClassThatSharesItselfStoresWhatAnyClassStores) {
    const auto shared = std::make_shared<counter>();
    shared->count = 5;
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss, ka::no_header);
        oa << shared;
    }
    EXPECT_EQ(ss.str(), L"0 1 0\n0 5");
}

}  // namespace
