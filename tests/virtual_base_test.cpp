// Virtual base parts named by both sides of a diamond: saved once per object, loaded once, in
// the same place, for objects by value, in containers, through pointers and in nested
// diamonds, in the three formats.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace vb {

namespace ks = kelvo::serialization;

// The shared base counts how often it is serialized, to show each object stores and loads it
// once.
struct animal {
    int legs = 0;
    static inline int visits = 0;
    virtual ~animal() = default;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ++visits;
        ar& KELVO_NVP(legs);
    }
};
struct flyer : virtual animal {
    int wings = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(animal) & KELVO_NVP(wings);
    }
};
struct swimmer : virtual animal {
    int fins = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(animal) & KELVO_NVP(fins);
    }
};
struct duck : flyer, swimmer {
    int quacks = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(flyer) & KELVO_BASE_OBJECT_NVP(swimmer) & KELVO_NVP(quacks);
    }
};

duck make_duck(int n) {
    duck d;
    d.legs = n;
    d.wings = n + 1;
    d.fins = n + 2;
    d.quacks = n + 3;
    return d;
}
bool same(const duck& a, const duck& b) {
    return a.legs == b.legs && a.wings == b.wings && a.fins == b.fins && a.quacks == b.quacks;
}

// A diamond whose two sides are diamonds sharing one virtual duck (and so one animal).
struct decoy : virtual duck {
    int paint = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(duck) & KELVO_NVP(paint);
    }
};
struct toy : virtual duck {
    int squeak = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(duck) & KELVO_NVP(squeak);
    }
};
struct bath_decoy : decoy, toy {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(decoy) & KELVO_BASE_OBJECT_NVP(toy);
    }
};

// A diamond whose shared base tracks every object by value, and is never reached through a
// pointer: its layout is the same in every program.
struct tag {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
};
struct tagged_left : virtual tag {
    int l = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_VIRTUAL_BASE_OBJECT_NVP(tag) & KELVO_NVP(l);
    }
};
struct tagged_right : virtual tag {
    int r = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Unnamed where the archive allows it, named in XML.
        if constexpr (Archive::requires_names)
            ar& ks::make_nvp("tag", ks::virtual_base_object<tag>(*this));
        else
            ar& ks::virtual_base_object<tag>(*this);
        ar& KELVO_NVP(r);
    }
};
struct tagged : tagged_left, tagged_right {
    int t = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(tagged_left) & KELVO_BASE_OBJECT_NVP(tagged_right) &
            KELVO_NVP(t);
    }
};

// Saves ducks made one after another in one local, and loads them one after another into one
// local: the same addresses serve several objects in one top-level operation. Also saves the
// same duck twice.
struct flock {
    std::vector<duck> loaded;
    duck member = make_duck(40);
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        for (int i = 0; i != 3; ++i) {
            const duck d = make_duck(10 * i);
            ar << ks::make_nvp("d", d);
        }
        ar << ks::make_nvp("m", member) << ks::make_nvp("again", member);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int) {
        for (int i = 0; i != 3; ++i) {
            duck d;
            ar >> ks::make_nvp("d", d);
            loaded.push_back(d);
        }
        duck again;
        ar >> ks::make_nvp("m", member) >> ks::make_nvp("again", again);
        loaded.push_back(again);
    }
};

}  // namespace vb

KELVO_CLASS_TRACKING(vb::tag, track_always);
KELVO_CLASS_EXPORT(vb::duck, "vb.duck")
KELVO_CLASS_EXPORT(vb::bath_decoy, "vb.bath_decoy")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using namespace vb;

template <class O, class I>
struct format {
    using oarchive = O;
    using iarchive = I;
};
using formats = ::testing::Types<format<ka::binary_woarchive, ka::binary_wiarchive>,
                                 format<ka::text_woarchive, ka::text_wiarchive>,
                                 format<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class F>
class VirtualBase : public ::testing::Test {
protected:
    // Saves `original` as one named item, and loads it back into `loaded`; counts the visits
    // of the shared base on each side.
    template <class T>
    void round_trip(const T& original, T& loaded) {
        std::wstringstream ss;
        animal::visits = 0;
        {
            typename F::oarchive oa(ss);
            oa << ks::make_nvp("value", original);
        }
        saved_visits = animal::visits;
        animal::visits = 0;
        typename F::iarchive ia(ss);
        ia >> ks::make_nvp("value", loaded);
        loaded_visits = animal::visits;
    }
    int saved_visits = 0;
    int loaded_visits = 0;
};
TYPED_TEST_SUITE(VirtualBase, formats, );

TYPED_TEST(VirtualBase, SharedBaseOnceByValueAndInContainers) {
    const duck original = make_duck(1);
    duck loaded;
    this->round_trip(original, loaded);
    EXPECT_TRUE(same(loaded, original));
    EXPECT_EQ(this->saved_visits, 1);
    EXPECT_EQ(this->loaded_visits, 1);

    const std::vector<duck> many{make_duck(1), make_duck(5), make_duck(9)};
    std::vector<duck> many_back;
    this->round_trip(many, many_back);
    ASSERT_EQ(many_back.size(), 3u);
    for (std::size_t i = 0; i != 3; ++i)
        EXPECT_TRUE(same(many_back[i], many[i])) << "element " << i;
    EXPECT_EQ(this->saved_visits, 3);
    EXPECT_EQ(this->loaded_visits, 3);
}

TYPED_TEST(VirtualBase, SharedBaseOnceThroughPolymorphicPointers) {
    std::vector<std::unique_ptr<animal>> zoo;
    zoo.push_back(std::make_unique<duck>(make_duck(2)));
    auto decoy = std::make_unique<bath_decoy>();
    static_cast<duck&>(*decoy) = make_duck(7);
    decoy->paint = 11;
    decoy->squeak = 12;
    zoo.push_back(std::move(decoy));
    std::vector<std::unique_ptr<animal>> back;
    this->round_trip(zoo, back);
    ASSERT_EQ(back.size(), 2u);
    const auto* d = dynamic_cast<const duck*>(back[0].get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(same(*d, make_duck(2)));
    const auto* b = dynamic_cast<const bath_decoy*>(back[1].get());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(same(*b, make_duck(7)));
    EXPECT_EQ(b->paint, 11);
    EXPECT_EQ(b->squeak, 12);
    EXPECT_EQ(this->saved_visits, 2);
    EXPECT_EQ(this->loaded_visits, 2);
}

TYPED_TEST(VirtualBase, NestedDiamondByValue) {
    bath_decoy original;
    static_cast<duck&>(original) = make_duck(3);
    original.paint = 4;
    original.squeak = 5;
    bath_decoy loaded;
    this->round_trip(original, loaded);
    EXPECT_TRUE(same(loaded, make_duck(3)));
    EXPECT_EQ(loaded.paint, 4);
    EXPECT_EQ(loaded.squeak, 5);
    EXPECT_EQ(this->saved_visits, 1);
    EXPECT_EQ(this->loaded_visits, 1);
}

// The shared base of two objects of one top-level save is saved with each, although one local
// held them both, and so is that of one object saved twice.
TYPED_TEST(VirtualBase, EachObjectAtAReusedAddressHasItsOwn) {
    const flock original;
    flock loaded;
    this->round_trip(original, loaded);
    ASSERT_EQ(loaded.loaded.size(), 4u);
    for (int i = 0; i != 3; ++i)
        EXPECT_TRUE(same(loaded.loaded[static_cast<std::size_t>(i)], make_duck(10 * i)))
            << "duck " << i;
    EXPECT_TRUE(same(loaded.member, make_duck(40)));
    EXPECT_TRUE(same(loaded.loaded[3], make_duck(40)));
    EXPECT_EQ(this->saved_visits, 5);
    EXPECT_EQ(this->loaded_visits, 5);
}

// A shared base tracked always is saved once per object, so no object is saved twice.
TYPED_TEST(VirtualBase, TrackedAlwaysSharedBaseIsNoConflict) {
    std::vector<tagged> original(2);
    original[0].id = 1;
    original[0].l = 2;
    original[0].r = 3;
    original[0].t = 4;
    original[1].id = 5;
    std::vector<tagged> loaded;
    this->round_trip(original, loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, 1);
    EXPECT_EQ(loaded[0].l, 2);
    EXPECT_EQ(loaded[0].r, 3);
    EXPECT_EQ(loaded[0].t, 4);
    EXPECT_EQ(loaded[1].id, 5);
}

template <class OArchive>
std::wstring saved_tagged(const tagged& t) {
    std::wstringstream ss;
    {
        OArchive oa(ss, ka::no_header);
        oa << ks::make_nvp("t", t);
    }
    return ss.str();
}

tagged sample_tagged() {
    tagged t;
    t.id = 1;
    t.l = 2;
    t.r = 3;
    t.t = 4;
    return t;
}

// The side that reaches the shared base first stores it as base_object would (class id 2,
// tracked, object id 0); the other side stores nothing in text, an empty element in XML.
TEST(VirtualBaseLayout, FirstSideStoresTheBase) {
    EXPECT_EQ(saved_tagged<ka::text_woarchive>(sample_tagged()),
              L"0 0 0 1 0 0 2 1 0\n0 1 2 3 0 0 3 4");
    EXPECT_EQ(saved_tagged<ka::xml_woarchive>(sample_tagged()),
              L"<t class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
              L"\t<tagged_left class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
              L"\t\t<tag class_id=\"2\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">\n"
              L"\t\t\t<id>1</id>\n"
              L"\t\t</tag>\n"
              L"\t\t<l>2</l>\n"
              L"\t</tagged_left>\n"
              L"\t<tagged_right class_id=\"3\" tracking_level=\"0\" version=\"0\">\n"
              L"\t\t<tag></tag>\n"
              L"\t\t<r>3</r>\n"
              L"\t</tagged_right>\n"
              L"\t<t>4</t>\n"
              L"</t>\n");
}

template <class IArchive>
bool refused(const std::wstring& stored) {
    std::wstringstream ss(stored);
    try {
        IArchive ia(ss, ka::no_header);
        tagged t;
        ia >> ks::make_nvp("t", t);
    } catch (const ka::archive_exception&) {
        return true;
    } catch (const ka::iterators::dataflow_exception&) {
        return true;
    }
    return false;
}

// Whatever an archive holds where a side stored nothing, the loader never looks for the
// shared base there: every cut of a valid archive, and XML documents that put the base on
// the other side or leave out the empty element, are refused with the library's exceptions.
TEST(VirtualBaseHostile, CutAndMovedBasesAreRefused) {
    const std::wstring text = saved_tagged<ka::text_woarchive>(sample_tagged());
    for (std::size_t n = 0; n != text.size(); ++n) {
        if (n > 0 && text[n - 1] != L' ' && text[n] != L' ' && text[n] != L'\n') continue;
        EXPECT_TRUE(refused<ka::text_wiarchive>(text.substr(0, n))) << "text cut at " << n;
    }
    std::wstringstream bs;
    {
        ka::binary_woarchive oa(bs, ka::no_header);
        oa << sample_tagged();
    }
    const std::wstring binary = bs.str();
    for (std::size_t n = 0; n != binary.size(); ++n)
        EXPECT_TRUE(refused<ka::binary_wiarchive>(binary.substr(0, n))) << "binary cut at " << n;

    const std::wstring moved =
        L"<t class_id=\"0\" tracking_level=\"0\" version=\"0\">"
        L"<tagged_left class_id=\"1\" tracking_level=\"0\" version=\"0\"><tag></tag><l>2</l>"
        L"</tagged_left>"
        L"<tagged_right class_id=\"3\" tracking_level=\"0\" version=\"0\">"
        L"<tag class_id=\"2\" tracking_level=\"1\" version=\"0\" object_id=\"_0\"><id>1</id>"
        L"</tag><r>3</r></tagged_right><t>4</t></t>";
    EXPECT_TRUE(refused<ka::xml_wiarchive>(moved));
    const std::wstring missing =
        L"<t class_id=\"0\" tracking_level=\"0\" version=\"0\">"
        L"<tagged_left class_id=\"1\" tracking_level=\"0\" version=\"0\">"
        L"<tag class_id=\"2\" tracking_level=\"1\" version=\"0\" object_id=\"_0\"><id>1</id>"
        L"</tag><l>2</l></tagged_left>"
        L"<tagged_right class_id=\"3\" tracking_level=\"0\" version=\"0\"><r>3</r>"
        L"</tagged_right><t>4</t></t>";
    EXPECT_TRUE(refused<ka::xml_wiarchive>(missing));
}

// Every unit of a binary archive of diamonds through polymorphic pointers, replaced by a few
// telling values: each load ends cleanly or in one of the library's exceptions (the address
// sanitizer builds tell any write outside an object).
TEST(VirtualBaseHostile, ChangedUnitsEndCleanlyOrInTheLibrarysExceptions) {
    std::vector<std::unique_ptr<animal>> zoo;
    zoo.push_back(std::make_unique<duck>(make_duck(2)));
    auto decoy = std::make_unique<bath_decoy>();
    static_cast<duck&>(*decoy) = make_duck(7);
    zoo.push_back(std::move(decoy));
    std::wstringstream ss;
    {
        ka::binary_woarchive oa(ss, ka::no_header);
        oa << zoo;
    }
    const std::wstring stored = ss.str();
    for (std::size_t at = 0; at != stored.size(); ++at) {
        for (const wchar_t value : {wchar_t(0), wchar_t(1), wchar_t(2), wchar_t(0xFFFF),
                                    wchar_t(0x7FFFFFFF)}) {
            std::wstring changed = stored;
            changed[at] = value;
            std::wstringstream in(changed);
            try {
                ka::binary_wiarchive ia(in, ka::no_header);
                std::vector<std::unique_ptr<animal>> back;
                ia >> back;
            } catch (const ka::archive_exception&) {
            }
        }
    }
}

}  // namespace
