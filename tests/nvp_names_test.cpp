// The element names KELVO_NVP and KELVO_BASE_OBJECT_NVP give the expressions users write.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace geometry {

// A namespace around the base lets box name it as geometry::shape, so the base macro receives an
// expression with a qualifier in it.
struct shape {
    int colour = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(this->colour);
    }
};

}  // namespace geometry

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

struct size {
    int width = 0;
};

struct box : geometry::shape {
    size extent;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Both names lose what stands before the last identifier: geometry::shape gives shape and
        // extent.width gives width. A second member ending in width would therefore get the same
        // element name.
        ar& KELVO_BASE_OBJECT_NVP(geometry::shape) & KELVO_NVP(extent.width);
    }
};

TEST(NvpNames, TheLastIdentifierOfTheExpression) {
    struct row {
        const char* expression;
        const char* name;
    };
    // The spaces in "a . b" must not reach the name, and a[2] ends in a bracket rather than an
    // identifier, so its name is empty.
    for (const row r :
         {row{"width", "width"}, row{"this->width", "width"}, row{"box.width", "width"},
          row{"geometry::shape", "shape"}, row{"a . b", "b"}, row{"p->q.r", "r"}, row{"_x1", "_x1"},
          row{"a[2]", ""}}) {
        EXPECT_STREQ(ks::name_of_expression(r.expression), r.name) << r.expression;
    }
    // Evaluated by the compiler, so the build stops if name_of_expression can no longer be used in
    // a constant expression.
    static_assert(ks::name_of_expression("this->v")[0] == 'v');
}

TEST(NvpNames, MemberAccessAndQualifiedBasesMakeValidElements) {
    box b;
    b.colour = 3;
    b.extent.width = 40;
    std::wstringstream ss;
    {
        ka::xml_woarchive oa(ss, ka::no_header);
        oa << ks::make_nvp("box", b);
    }
    EXPECT_EQ(ss.str(),
              L"<box class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
              L"\t<shape class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
              L"\t\t<colour>3</colour>\n"
              L"\t</shape>\n"
              L"\t<width>40</width>\n"
              L"</box>\n");
    std::wstringstream in(ss.str());
    // no_header is repeated here because the saved text starts straight at the box element.
    ka::xml_wiarchive ia(in, ka::no_header | ka::tag_checking);
    box back;
    ia >> ks::make_nvp("box", back);
    EXPECT_EQ(back.colour, 3);
    EXPECT_EQ(back.extent.width, 40);
}

}  // namespace
