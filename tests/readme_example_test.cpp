// The README's examples, compiled and run, so that what users copy keeps working.
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct shape {
    virtual ~shape() = default;
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(label);
    }
};

struct circle : shape {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        ar & KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(radius);
        if (version > 0) { /* members added in version 1 */ }
    }
};
KELVO_CLASS_VERSION(circle, 1);
KELVO_CLASS_EXPORT(circle, "circle")

// The README's class without a default constructor.
class fixed_point {
public:
    fixed_point(int x, int y) : x_(x), y_(y) {}
    int x() const { return x_; }
    int y() const { return y_; }
    std::wstring label;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(label);
    }

private:
    int x_, y_;
};

template <class Archive>
void save_construct_data(Archive& ar, const fixed_point& p, const unsigned int /*version*/) {
    const int x = p.x(), y = p.y();
    ar << kelvo::serialization::make_nvp("x", x) << kelvo::serialization::make_nvp("y", y);
}
template <class Archive>
void load_construct_data(Archive& ar, kelvo::serialization::constructor<fixed_point>& make,
                         const unsigned int /*version*/) {
    int x = 0, y = 0;
    ar >> kelvo::serialization::make_nvp("x", x) >> kelvo::serialization::make_nvp("y", y);
    make(x, y);  // once; a private constructor needs `friend class kelvo::serialization::access;`
}

template <>
struct kelvo::serialization::value_serializer<std::tm> {
    template <class Archive>
    static void save(Archive& ar, const std::tm& t) {
        ar << make_nvp("year", t.tm_year) << make_nvp("month", t.tm_mon)
           << make_nvp("day", t.tm_mday) << make_nvp("minute", t.tm_min);
    }
    template <class Archive>
    static void load(Archive& ar, std::tm& t) {
        ar >> make_nvp("year", t.tm_year) >> make_nvp("month", t.tm_mon) >>
            make_nvp("day", t.tm_mday) >> make_nvp("minute", t.tm_min);
    }
};

struct appointment {
    std::wstring what;
    std::tm when{};                 // through the specialization above
    std::chrono::minutes length{};  // through kelvo/serialization/chrono.hpp
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& KELVO_NVP(what) & KELVO_NVP(when) & KELVO_NVP(length);
    }
};

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

std::vector<std::shared_ptr<shape>> make_shapes() {
    auto c = std::make_shared<circle>();
    c->label = L"r\u00e9sum\u00e9 \u2603";
    c->radius = 2.5;
    return {c, c, nullptr};
}

void expect_shapes(const std::vector<std::shared_ptr<shape>>& shapes) {
    ASSERT_EQ(shapes.size(), 3u);
    const auto* c = dynamic_cast<const circle*>(shapes[0].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->label, L"r\u00e9sum\u00e9 \u2603");
    EXPECT_EQ(c->radius, 2.5);
    EXPECT_EQ(shapes[0], shapes[1]);
    EXPECT_EQ(shapes[2], nullptr);
}

// Runs in a directory of its own, since the README's example writes to the working directory.
class ReadmeFormats : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        directory_ = std::filesystem::path(::testing::TempDir()) / "kelvo_readme_formats";
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};

template <class InputArchive, class... Name>
std::vector<std::shared_ptr<shape>> load_shapes(const char* path, Name... name) {
    std::vector<std::shared_ptr<shape>> shapes;
    std::wifstream is(path, std::ios::binary);
    InputArchive ia(is);
    if constexpr (sizeof...(Name) == 0)
        ia >> shapes;
    else
        ia >> make_nvp(name..., shapes);
    ia.close();
    return shapes;
}

// The README's block as it stands (it loads each file back into the vector it saved), then each
// file once more into an empty vector, to see what it holds.
TEST_F(ReadmeFormats, EveryFormatLoadsWhatItSaved) {
    // clang-format off
std::vector<std::shared_ptr<shape>> shapes = make_shapes();

// Binary: the native image, compact and fast, for the same platform.
{ std::wofstream os("shapes.bin", std::ios::binary); kelvo::archive::binary_woarchive oa(os);
  oa << shapes; oa.close(); }
{ std::wifstream is("shapes.bin", std::ios::binary); kelvo::archive::binary_wiarchive ia(is);
  ia >> shapes; ia.close(); }

// Text: decimal tokens, each character stored as a 4-byte native unit (same byte order only).
{ std::wofstream os("shapes.txt", std::ios::binary); kelvo::archive::text_woarchive oa(os);
  oa << shapes; oa.close(); }
{ std::wifstream is("shapes.txt", std::ios::binary); kelvo::archive::text_wiarchive ia(is);
  ia >> shapes; ia.close(); }

// XML: a UTF-8 document; every value carries a name.
{ std::wofstream os("shapes.xml", std::ios::binary); kelvo::archive::xml_woarchive oa(os);
  oa << kelvo::serialization::make_nvp("shapes", shapes); oa.close(); }
{ std::wifstream is("shapes.xml", std::ios::binary); kelvo::archive::xml_wiarchive ia(is);
  ia >> kelvo::serialization::make_nvp("shapes", shapes); ia.close(); }
    // clang-format on
    expect_shapes(shapes);
    expect_shapes(load_shapes<ka::binary_wiarchive>("shapes.bin"));
    expect_shapes(load_shapes<ka::text_wiarchive>("shapes.txt"));
    expect_shapes(load_shapes<ka::xml_wiarchive>("shapes.xml", "shapes"));
}

TEST(ReadmeExample, ConstructorHook) {
    std::wstringstream ss;
    {
        ka::xml_woarchive oa(ss);
        auto p = std::make_shared<fixed_point>(3, 4);
        p->label = L"corner";
        oa << make_nvp("p", p);
    }
    ka::xml_wiarchive ia(ss);
    std::shared_ptr<fixed_point> p;
    ia >> make_nvp("p", p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x(), 3);
    EXPECT_EQ(p->y(), 4);
    EXPECT_EQ(p->label, L"corner");
}

// A class holding standard types, one of them through a value_serializer of the
// application's own: no code in namespace std.
TEST(ReadmeExample, AClassHoldingStandardTypes) {
    appointment a;
    a.what = L"dentist";
    a.when.tm_year = 126;
    a.when.tm_mon = 11;
    a.when.tm_mday = 21;
    a.when.tm_min = 30;
    a.length = std::chrono::minutes(45);
    std::wstringstream ss;
    {
        ka::xml_woarchive oa(ss);
        oa << make_nvp("appointment", a);
    }
    EXPECT_NE(ss.str().find(L"<when>\n\t\t<year>126</year>\n\t\t<month>11</month>"),
              std::wstring::npos);
    appointment b;
    {
        ka::xml_wiarchive ia(ss);
        ia >> make_nvp("appointment", b);
    }
    EXPECT_EQ(b.what, L"dentist");
    EXPECT_EQ(b.when.tm_year, 126);
    EXPECT_EQ(b.when.tm_mon, 11);
    EXPECT_EQ(b.when.tm_mday, 21);
    EXPECT_EQ(b.when.tm_min, 30);
    EXPECT_EQ(b.length, std::chrono::minutes(45));
}

}  // namespace
