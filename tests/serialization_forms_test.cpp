// The forms a class can be serialized in, over the three archive kinds: the spellings with and
// without a version parameter, member and free, classes stored as one value (minimal forms),
// the call syntax ar(a, b, c), a form stated for a class that has more than one, and the
// layouts of the minimal forms byte for byte.
#include <gtest/gtest.h>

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
#include <kelvo/serialization/base_object.hpp>
#include <kelvo/serialization/form.hpp>
#include <kelvo/serialization/string.hpp>
#include <kelvo/serialization/vector.hpp>
#include <kelvo/serialization/version.hpp>

#include "binary_archive_support.hpp"

namespace shop {

namespace ks = kelvo::serialization;

// A member serialize without the version parameter.
struct label {
    std::string text;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_NVP(text));
    }
};

// Members save and load without the version parameter.
struct counter {
    int n = 0;
    template <class Archive>
    void save(Archive& ar) const {
        ar << KELVO_NVP(n);
    }
    template <class Archive>
    void load(Archive& ar) {
        ar >> KELVO_NVP(n);
    }
};

// A free serialize without the version parameter.
struct gauge {
    double level = 0;
};
template <class Archive>
void serialize(Archive& ar, gauge& g) {
    ar& ks::make_nvp("level", g.level);
}

// Free save and load without the version parameter.
struct tally {
    unsigned long long total = 0;
};
template <class Archive>
void save(Archive& ar, const tally& t) {
    ar << ks::make_nvp("total", t.total);
}
template <class Archive>
void load(Archive& ar, tally& t) {
    ar >> ks::make_nvp("total", t.total);
}

// One value, by members without the version parameter.
struct celsius {
    double degrees = 0;
    template <class Archive>
    double save_minimal(const Archive&) const {
        return degrees;
    }
    template <class Archive>
    void load_minimal(const Archive&, const double& v) {
        degrees = v;
    }
};
// The same value at a later version of its class.
struct celsius_next {
    double degrees = 0;
    template <class Archive>
    double save_minimal(const Archive&) const {
        return degrees;
    }
    template <class Archive>
    void load_minimal(const Archive&, const double& v) {
        degrees = v;
    }
};

// One value, by members with the version parameter; keeps the version it was loaded with.
struct sku {
    std::string code;
    unsigned int loaded_version = 99;
    template <class Archive>
    std::string save_minimal(const Archive&, const unsigned int) const {
        return code;
    }
    template <class Archive>
    void load_minimal(const Archive&, const std::string& v, const unsigned int version) {
        code = v;
        loaded_version = version;
    }
};

// One value, by free functions without and with the version parameter.
struct rating {
    int stars = 0;
};
template <class Archive>
int save_minimal(const Archive&, const rating& r) {
    return r.stars;
}
template <class Archive>
void load_minimal(const Archive&, rating& r, const int& v) {
    r.stars = v;
}
struct switch_state {
    bool on = false;
    unsigned int loaded_version = 99;
};
template <class Archive>
bool save_minimal(const Archive&, const switch_state& s, const unsigned int) {
    return s.on;
}
template <class Archive>
void load_minimal(const Archive&, switch_state& s, const bool& v, const unsigned int version) {
    s.on = v;
    s.loaded_version = version;
}

// A private serialize without the version parameter, reached as a friend.
class secret {
public:
    secret() = default;
    explicit secret(long v) : v_(v) {}
    long value() const { return v_; }

private:
    friend class kelvo::serialization::access;
    template <class Archive>
    void serialize(Archive& ar) {
        ar(KELVO_NVP(v_));
    }
    long v_ = 0;
};

// A class template stored as one value.
template <class T>
struct wrapped {
    T value{};
    template <class Archive>
    T save_minimal(const Archive&) const {
        return value;
    }
    template <class Archive>
    void load_minimal(const Archive&, const T& v) {
        value = v;
    }
};

// A class that declares nothing serializes as its base.
struct part {
    int id = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(id);
    }
};
struct plain_part : part {};

// Its own save and load beside a serialize inherited from the base: the form is stated.
struct extended_part : part {
    std::wstring extra;
    template <class Archive>
    void save(Archive& ar, const unsigned int) const {
        ar << KELVO_BASE_OBJECT_NVP(part) << KELVO_NVP(extra);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int) {
        ar >> KELVO_BASE_OBJECT_NVP(part) >> KELVO_NVP(extra);
    }
};

struct basket {
    label name;
    counter items;
    gauge fill;
    tally sold;
    celsius temperature;
    sku code;
    rating score;
    switch_state power;
    secret hidden;
    wrapped<std::wstring> note;
    std::vector<wrapped<short>> sizes;
    plain_part first;
    extended_part second;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar(KELVO_NVP(name), KELVO_NVP(items), KELVO_NVP(fill), KELVO_NVP(sold),
           KELVO_NVP(temperature), KELVO_NVP(code), KELVO_NVP(score), KELVO_NVP(power));
        ar(KELVO_NVP(hidden), KELVO_NVP(note), KELVO_NVP(sizes), KELVO_NVP(first),
           KELVO_NVP(second));
    }
};

}  // namespace shop

KELVO_CLASS_VERSION(shop::celsius, 1)
KELVO_CLASS_VERSION(shop::celsius_next, 2);
KELVO_CLASS_VERSION(shop::sku, 3)
KELVO_CLASS_VERSION(shop::switch_state, 4);
KELVO_CLASS_FORM(shop::extended_part, member_split)

namespace {

namespace ka = kelvo::archive;

template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
using kinds = ::testing::Types<kind<ka::binary_woarchive, ka::binary_wiarchive>,
                               kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::xml_woarchive, ka::xml_wiarchive>>;

template <class K>
class SerializationForms : public ::testing::Test {};
TYPED_TEST_SUITE(SerializationForms, kinds, );

shop::basket filled_basket() {
    shop::basket b;
    b.name.text = "fruit & veg";
    b.items.n = -7;
    b.fill.level = 0.1;
    b.sold.total = 18446744073709551615ull;
    b.temperature.degrees = -273.15;
    b.code.code = "A 1 <b>";
    b.score.stars = 5;
    b.power.on = true;
    b.hidden = shop::secret(-9000000000L);
    b.note.value = L"été ☃";
    b.sizes = {{-1}, {32767}, {0}};
    b.first.id = 11;
    b.second.id = 12;
    b.second.extra = L"x y";
    return b;
}

TYPED_TEST(SerializationForms, EveryFormRoundTripsExactlyThroughTheCallSyntax) {
    const shop::basket original = filled_basket();
    const int after = 42;
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa(kelvo::serialization::make_nvp("basket", original), KELVO_NVP(after));
    }
    shop::basket b;
    int tail = 0;
    typename TypeParam::iarchive ia(ss);
    ia(kelvo::serialization::make_nvp("basket", b), kelvo::serialization::make_nvp("after", tail));
    EXPECT_EQ(b.name.text, "fruit & veg");
    EXPECT_EQ(b.items.n, -7);
    EXPECT_EQ(b.fill.level, 0.1);
    EXPECT_EQ(b.sold.total, 18446744073709551615ull);
    EXPECT_EQ(b.temperature.degrees, -273.15);
    EXPECT_EQ(b.code.code, "A 1 <b>");
    EXPECT_EQ(b.code.loaded_version, 3u);
    EXPECT_EQ(b.score.stars, 5);
    EXPECT_TRUE(b.power.on);
    EXPECT_EQ(b.power.loaded_version, 4u);
    EXPECT_EQ(b.hidden.value(), -9000000000L);
    EXPECT_EQ(b.note.value, L"été ☃");
    ASSERT_EQ(b.sizes.size(), 3u);
    EXPECT_EQ(b.sizes[0].value, -1);
    EXPECT_EQ(b.sizes[1].value, 32767);
    EXPECT_EQ(b.sizes[2].value, 0);
    EXPECT_EQ(b.first.id, 11);
    EXPECT_EQ(b.second.id, 12);
    EXPECT_EQ(b.second.extra, L"x y");
    EXPECT_EQ(tail, 42);
}

// The call syntax stores exactly what the chained operators store.
TYPED_TEST(SerializationForms, CallSyntaxWritesWhatTheOperatorsWrite) {
    const int a = 1;
    const std::string b = "two";
    const shop::celsius c{3.5};
    std::wstringstream called;
    std::wstringstream chained;
    {
        typename TypeParam::oarchive oa(called);
        oa(KELVO_NVP(a), KELVO_NVP(b), KELVO_NVP(c));
    }
    {
        typename TypeParam::oarchive oa(chained);
        oa& KELVO_NVP(a) & KELVO_NVP(b) & KELVO_NVP(c);
    }
    EXPECT_EQ(called.str(), chained.str());
}

// A class stored as one value keeps its bookkeeping: reached through two pointers it loads as
// one object (its class is tracked, as any class saved through pointers); an empty string is a
// value too.
TYPED_TEST(SerializationForms, AMinimalClassThroughPointersKeepsItsIdentity) {
    shop::wrapped<double> shared{36.6};
    const shop::wrapped<double>* first = &shared;
    const shop::wrapped<double>* second = &shared;
    const shop::wrapped<std::string> empty;
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        oa(KELVO_NVP(first), KELVO_NVP(second), KELVO_NVP(empty));
    }
    shop::wrapped<double>* a = nullptr;
    shop::wrapped<double>* b = nullptr;
    shop::wrapped<std::string> e{"stale"};
    typename TypeParam::iarchive ia(ss);
    ia(kelvo::serialization::make_nvp("first", a), kelvo::serialization::make_nvp("second", b),
       kelvo::serialization::make_nvp("empty", e));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->value, 36.6);
    EXPECT_EQ(e.value, "");
    delete a;
}

TYPED_TEST(SerializationForms, AVersionNewerThanTheClassesIsRefused) {
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        const shop::celsius_next later{1.5};
        oa << kelvo::serialization::make_nvp("t", later);
    }
    typename TypeParam::iarchive ia(ss);
    shop::celsius t;
    try {
        ia >> kelvo::serialization::make_nvp("t", t);
        FAIL() << "loaded a version 2 class as version 1";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::unsupported_version);
    }
}

// What the minimal forms store: the class's preamble the first time, then only the value.
struct stored_values {
    shop::celsius warm{21.5};
    shop::celsius cold{-3};
    shop::sku code{"A 1", 0};
};

TEST(MinimalFormLayout, XmlStoresTheValueAsTheElementsText) {
    const stored_values v;
    std::wostringstream os;
    {
        ka::xml_woarchive oa(os);
        oa(kelvo::serialization::make_nvp("warm", v.warm),
           kelvo::serialization::make_nvp("cold", v.cold),
           kelvo::serialization::make_nvp("code", v.code));
    }
    EXPECT_EQ(os.str(),
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
              L"<!DOCTYPE kelvo_serialization>\n"
              L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n"
              L"<warm class_id=\"0\" tracking_level=\"0\" version=\"1\">21.5</warm>\n"
              L"<cold>-3</cold>\n"
              L"<code class_id=\"1\" tracking_level=\"0\" version=\"3\">A 1</code>\n"
              L"</kelvo_serialization>\n");
}

TEST(MinimalFormLayout, TextStoresTheValueAfterThePreamble) {
    const stored_values v;
    std::wostringstream os;
    {
        ka::text_woarchive oa(os);
        oa(v.warm, v.cold, v.code);
    }
    EXPECT_EQ(os.str(), L"19 kelvo_serialization 1 0 0 1 21.5 -3 1 0 3 3 A 1");
}

TEST(MinimalFormLayout, BinaryStoresTheValueAfterThePreamble) {
    const stored_values v;
    std::wostringstream os;
    {
        ka::binary_woarchive oa(os);
        oa(v.warm, v.cold, v.code);
    }
    std::string bytes;
    for (wchar_t c : os.str())
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((static_cast<unsigned int>(c) >> (8 * i)) & 0xFF);
    using binary_test::octets;
    const std::string expected =
        binary_test::header_bytes() +
        octets({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}) +  // class id 0, tracking 0, version 1
        octets({0, 0, 0, 0, 0, 0x80, 0x35, 0x40}) +     // 21.5
        octets({0, 0, 0, 0, 0, 0, 0x08, 0xc0}) +        // -3
        octets({1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}) +  // class id 1, tracking 0, version 3
        binary_test::length_item(3) + octets({'A', ' ', '1', 0});
    EXPECT_EQ(binary_test::hex(bytes), binary_test::hex(expected));
}

// A value that is not one the class's value type can hold is refused, in every format.
TEST(MinimalFormRefusals, AStoredValueOfTheWrongKindIsRefused) {
    {
        std::wistringstream is(
            L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
            L"<!DOCTYPE kelvo_serialization>\n"
            L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n"
            L"<warm class_id=\"0\" tracking_level=\"0\" version=\"1\">warm</warm>\n"
            L"</kelvo_serialization>\n");
        ka::xml_wiarchive ia(is);
        shop::celsius c;
        EXPECT_THROW(ia >> kelvo::serialization::make_nvp("warm", c), ka::archive_exception);
    }
    {
        std::wistringstream is(L"19 kelvo_serialization 1 0 0 1 warm");
        ka::text_wiarchive ia(is);
        shop::celsius c;
        EXPECT_THROW(ia >> c, ka::archive_exception);
    }
    {
        std::wistringstream is(L"19 kelvo_serialization 1 0 0 4 7");
        ka::text_wiarchive ia(is);
        shop::switch_state s;  // a bool is 0 or 1
        EXPECT_THROW(ia >> s, ka::archive_exception);
    }
}

}  // namespace
