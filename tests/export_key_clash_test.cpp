// Two classes exported under one key: the key names neither, so saving or loading a pointer
// through it is refused, naming the key. (A program of its own: the clash is process-wide.)
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/duplicate_export_key.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/extended_type_info.hpp>
#include <kelvo/serialization/serialization.hpp>

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

struct figure {
    virtual ~figure() = default;
    template <class Archive>
    void serialize(Archive&, const unsigned int) {}
};
struct circle : figure {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(figure);
    }
};
struct square : figure {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(figure);
    }
};
struct triangle : figure {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(figure);
    }
};

}  // namespace

KELVO_CLASS_EXPORT(circle, "shape")
KELVO_CLASS_EXPORT(square, "shape")
KELVO_CLASS_EXPORT(triangle, "triangle")

namespace {

// The key of the clash f() runs into, or "(none)". An archive's save or load names the key in
// where() too.
template <class F>
std::string clash_key(F f, bool through_archive = true) {
    try {
        f();
    } catch (const ka::duplicate_export_key& e) {
        EXPECT_EQ(e.code, ka::archive_exception::unregistered_class);
        EXPECT_STREQ(e.what(), "unregistered class");
        if (through_archive) {
            EXPECT_EQ(std::string(e.where()).rfind("class shape; offset ", 0), 0u) << e.where();
        }
        return e.key();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
    }
    return "(none)";
}

TEST(ExportKeyClash, SavingThroughTheKeyIsRefused) {
    for (const bool as_square : {false, true}) {
        std::wstringstream ss;
        ka::text_woarchive oa(ss);
        const std::unique_ptr<figure> p =
            as_square ? std::unique_ptr<figure>(new square) : std::unique_ptr<figure>(new circle);
        EXPECT_EQ(clash_key([&] { oa << p; }), "shape");
    }
}

TEST(ExportKeyClash, LoadingThroughTheKeyIsRefused) {
    // A triangle saved, its key then renamed to the clashing one.
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        const std::unique_ptr<figure> p(new triangle);
        oa << p;
    }
    std::wstring text = ss.str();
    const std::size_t at = text.find(L"8 triangle");
    ASSERT_NE(at, std::wstring::npos);
    text.replace(at, 10, L"5 shape");
    std::wstringstream in(text);
    ka::text_wiarchive ia(in);
    std::unique_ptr<figure> p;
    EXPECT_EQ(clash_key([&] { ia >> p; }), "shape");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(clash_key([] { ks::extended_type_info::find("shape"); }, false), "shape");
}

TEST(ExportKeyClash, OtherKeysAreUnaffected) {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss);
        const std::unique_ptr<figure> p(new triangle);
        oa << p;
    }
    ka::text_wiarchive ia(ss);
    std::unique_ptr<figure> p;
    ia >> p;
    EXPECT_NE(dynamic_cast<triangle*>(p.get()), nullptr);
}

// The same type registered twice under its key (two modules that both export it) is no
// clash, and the key goes only with its last registration.
TEST(ExportKeyClash, OneTypeRegisteredTwiceIsNoClash) {
    const ks::extended_type_info* first = ks::extended_type_info::find("triangle");
    ASSERT_NE(first, nullptr);
    {
        const kelvo::serialization::detail::typed_type_info<triangle> again("triangle");
        EXPECT_FALSE(again.register_key());
        EXPECT_EQ(ks::extended_type_info::find("triangle"), first);
        again.unregister_key();
    }
    EXPECT_EQ(ks::extended_type_info::find("triangle"), first);
    {
        const kelvo::serialization::detail::typed_type_info<circle> other("lonely");
        EXPECT_TRUE(other.register_key());
        EXPECT_EQ(ks::extended_type_info::find("lonely"), &other);
        other.unregister_key();
    }
    EXPECT_EQ(ks::extended_type_info::find("lonely"), nullptr);
}

TEST(ExportKeyClash, TheKeyIsKeptInFullUpToTheLongestExportedKey) {
    const std::string longest(127, 'k');
    EXPECT_EQ(ka::duplicate_export_key(longest.c_str()).key(), longest);
    const std::string longer(300, 'k');
    EXPECT_EQ(ka::duplicate_export_key(longer.c_str()).key(), longest);
}

}  // namespace
