// Small archives of each kind kept under tests/data: today's code must read them and write
// them again byte for byte, so that the token protocol and the formats stay stable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

struct note {
    virtual ~note() = default;
    std::wstring text;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(text);
    }
};
struct reminder : note {
    int day = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(note) & KELVO_NVP(day);
    }
};

struct node {
    int value = 0;
    node* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(value) & KELVO_NVP(next);
    }
};

struct sample {
    unsigned int version_seen = 0;
    std::string name;
    std::wstring title;
    std::vector<int> numbers;
    double ratio = 0;
    std::shared_ptr<note> first;
    std::shared_ptr<note> again;
    std::unique_ptr<note> none;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        version_seen = version;
        ar& KELVO_NVP(name) & KELVO_NVP(title) & KELVO_NVP(numbers) & KELVO_NVP(ratio);
        ar& KELVO_NVP(first) & KELVO_NVP(again) & KELVO_NVP(none);
    }
};

}  // namespace

KELVO_CLASS_VERSION(sample, 1);
KELVO_CLASS_EXPORT(reminder, "reminder")

namespace {

sample make_sample() {
    sample s;
    s.name = "sample";
    s.title = L"\u00e9t\u00e9 \u2603 <a&b>";
    s.numbers = {1, -2, 300000};
    s.ratio = 0.25;
    auto r = std::make_shared<reminder>();
    r->text = L"call";
    r->day = 3;
    s.first = r;
    s.again = r;
    return s;
}

std::string data_file(const char* name) {
    return std::string(KELVO_TEST_DATA_DIR) + "/" + name;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
struct binary_kind : kind<ka::binary_woarchive, ka::binary_wiarchive> {
    static constexpr const char* file = "sample.binary";
};
struct text_kind : kind<ka::text_woarchive, ka::text_wiarchive> {
    static constexpr const char* file = "sample.txt";
};
struct xml_kind : kind<ka::xml_woarchive, ka::xml_wiarchive> {
    static constexpr const char* file = "sample.xml";
};

template <class K>
class StoredArchive : public ::testing::Test {};
using kinds = ::testing::Types<binary_kind, text_kind, xml_kind>;
TYPED_TEST_SUITE(StoredArchive, kinds, );

template <class K>
std::string written_now() {
    const std::string path = ::testing::TempDir() + "kelvo_written_" + K::file;
    {
        const sample s = make_sample();
        std::wofstream os(path, std::ios::binary);
        typename K::oarchive oa(os);
        oa << ks::make_nvp("sample", s);
    }
    std::string bytes = bytes_of(path);
    std::remove(path.c_str());
    return bytes;
}

TYPED_TEST(StoredArchive, TodaysCodeWritesTheStoredFileByteForByte) {
    const std::string stored = bytes_of(data_file(TypeParam::file));
    if (std::getenv("KELVO_REGENERATE_TEST_DATA") != nullptr) {
        std::ofstream(data_file(TypeParam::file), std::ios::binary) << written_now<TypeParam>();
        GTEST_SKIP() << "rewrote " << TypeParam::file;
    }
    ASSERT_FALSE(stored.empty()) << "missing " << TypeParam::file;
    EXPECT_EQ(written_now<TypeParam>(), stored);
}

TYPED_TEST(StoredArchive, TodaysCodeReadsTheStoredFile) {
    sample s;
    {
        std::wifstream is(data_file(TypeParam::file), std::ios::binary);
        ASSERT_TRUE(is.is_open());
        typename TypeParam::iarchive ia(is);
        ia >> ks::make_nvp("sample", s);
    }
    const sample expected = make_sample();
    EXPECT_EQ(s.version_seen, 1u);
    EXPECT_EQ(s.name, expected.name);
    EXPECT_EQ(s.title, expected.title);
    EXPECT_EQ(s.numbers, expected.numbers);
    EXPECT_EQ(s.ratio, expected.ratio);
    const auto* r = dynamic_cast<const reminder*>(s.first.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, L"call");
    EXPECT_EQ(r->day, 3);
    EXPECT_EQ(s.first, s.again);
    EXPECT_EQ(s.none, nullptr);
}

// The text form of the example in docs/token-protocol.md, character for character.
TEST(StoredArchive, TextFormOfTheDocumentedPointerExample) {
    node n;
    n.value = 7;
    const std::vector<node*> v{&n, &n, nullptr};
    std::wostringstream os;
    {
        ka::text_woarchive oa(os, ka::no_header);
        oa << v;
    }
    EXPECT_EQ(os.str(), L"3 0 1 0\n0 7 -1 0\n0 -1");
}

// A class object by value: class id, tracking, version, then the members. A class that this
// program also serializes through pointers (node) is tracked by value: its objects get an
// object id, so that a pointer saved after one refers to it; one that it never reaches
// through a pointer (point) is not.
struct point {
    int x = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(x);
    }
};

TEST(StoredArchive, TextFormOfAClassByValue) {
    const sample s = make_sample();
    std::wostringstream os;
    {
        ka::text_woarchive oa(os, ka::no_header);
        oa << s.numbers << node{} << point{5};
    }
    EXPECT_EQ(os.str(), L"3 1 -2 300000 0 1 0\n0 0 -1 1 0 0 5");
}

// A vector of arithmetic values goes out as one raw block on the binary archive: three shorts
// take two units after the count, not three.
TEST(StoredArchive, BinaryFormOfAnArithmeticVectorIsOneBlock) {
    const std::vector<short> v{1, 2, 3};
    std::wostringstream os;
    {
        ka::binary_woarchive oa(os, ka::no_header | ka::no_codecvt);
        oa << v;
    }
    const std::wstring expected{3, 0, 1 | (2 << 16), 3};
    EXPECT_EQ(os.str(), expected);
}

}  // namespace
