// std::atomic of enumerations and trivially copyable classes: their stored forms, round trips
// in the three formats, and the copy a class value is loaded into, which no reference may
// reach once it is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace app {

namespace ks = kelvo::serialization;

enum class mode : unsigned char { off = 0, on = 1, blinking = 200 };

// Small enough for a lock-free atomic (larger ones need libatomic).
struct range {
    short lo = 0;
    short hi = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(lo) & KELVO_NVP(hi);
    }
};

// A class the program also serializes through pointers: its objects by value are tracked.
struct cell {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(v);
    }
};

// Two atomics of a tracked class, loaded one after the other through the same kind of copy,
// and a pointer after them.
struct panel {
    std::atomic<cell> first{cell{1}};
    std::atomic<cell> second{cell{2}};
    cell* selected = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(first) & KELVO_NVP(second) & KELVO_NVP(selected);
    }
};

// What a writer of a panel never writes: the pointer refers to the first cell saved by value.
struct forged_panel {
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        const cell first{1};
        const cell second{2};
        const cell* selected = &first;
        ar << KELVO_NVP(first) << KELVO_NVP(second) << KELVO_NVP(selected);
    }
    template <class Archive>
    void load(Archive&, const unsigned int) {}
};

}  // namespace app

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;
using namespace app;

template <class OArchive, class T>
std::wstring saved(const T& t) {
    std::wostringstream os;
    {
        OArchive oa(os, ka::no_header);
        oa << ks::make_nvp("v", t);
    }
    return os.str();
}

// A value as the plain value its atomic holds; a class with its class tokens, as a class
// object by value.
TEST(AtomicLayout, TheValueAsItsTypeStoresIt) {
    const std::atomic<mode> m{mode::blinking};
    EXPECT_EQ(saved<ka::text_woarchive>(m), L"200");
    EXPECT_EQ(saved<ka::xml_woarchive>(m), L"<v>200</v>\n");
    const std::atomic<range> c{range{-1, 2}};
    EXPECT_EQ(saved<ka::text_woarchive>(c), L"0 0 0 -1 2");
    EXPECT_EQ(saved<ka::xml_woarchive>(c),
              L"<v class_id=\"0\" tracking_level=\"0\" version=\"0\">\n\t<lo>-1</lo>\n"
              L"\t<hi>2</hi>\n</v>\n");
    std::wostringstream bs;
    {
        ka::binary_woarchive oa(bs, ka::no_header);
        oa << c;
    }
    // Class id, tracking and version, one unit each, then the two shorts, one unit each.
    EXPECT_EQ(bs.str(), (std::wstring{0, 0, 0, 0xFFFF, 2}));
}

TEST(AtomicLayout, AnEnumerationOutOfItsRangeIsRefused) {
    std::wistringstream is(L"256");
    ka::text_wiarchive ia(is, ka::no_header);
    std::atomic<mode> m{mode::on};
    try {
        ia >> ks::make_nvp("v", m);
        ADD_FAILURE() << "loaded 256 into an unsigned char enumeration";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
    }
    EXPECT_EQ(m.load(), mode::on);
}

template <class O, class I>
struct format {
    using oarchive = O;
    using iarchive = I;
};
using formats = ::testing::Types<format<ka::binary_woarchive, ka::binary_wiarchive>,
                                 format<ka::text_woarchive, ka::text_wiarchive>,
                                 format<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class F>
class Atomic : public ::testing::Test {};
TYPED_TEST_SUITE(Atomic, formats, );

TYPED_TEST(Atomic, EnumerationsAndClassesRoundTrip) {
    const std::atomic<mode> m{mode::blinking};
    const std::atomic<range> c{range{-300, 300}};
    cell target{9};
    panel p;
    p.selected = &target;
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa << ks::make_nvp("m", m) << ks::make_nvp("c", c) << ks::make_nvp("p", p);
    }
    typename TypeParam::iarchive ia(ss);
    std::atomic<mode> m_back{mode::off};
    std::atomic<range> c_back{};
    panel p_back;
    ia >> ks::make_nvp("m", m_back) >> ks::make_nvp("c", c_back) >> ks::make_nvp("p", p_back);
    EXPECT_EQ(m_back.load(), mode::blinking);
    const range r = c_back.load();
    EXPECT_EQ(r.lo, -300);
    EXPECT_EQ(r.hi, 300);
    EXPECT_EQ(p_back.first.load().v, 1);
    EXPECT_EQ(p_back.second.load().v, 2);
    ASSERT_NE(p_back.selected, nullptr);
    EXPECT_EQ(p_back.selected->v, 9);
    delete p_back.selected;
}

// The pointer refers to the copy the first atomic was loaded into, which died: refused, not
// left pointing at the dead copy.
TYPED_TEST(Atomic, AReferenceToTheLoadedCopyIsRefused) {
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        const forged_panel forged;
        oa << ks::make_nvp("p", forged);
    }
    typename TypeParam::iarchive ia(ss);
    panel loaded;
    try {
        ia >> ks::make_nvp("p", loaded);
        ADD_FAILURE() << "loaded a pointer to a dead copy";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::pointer_conflict);
    }
    EXPECT_EQ(loaded.selected, nullptr);
}

}  // namespace
