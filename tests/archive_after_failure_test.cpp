// Once an exception has left a top-level save or load, every public operation of the archive
// throws it again, the direct calls of application code included; before, each one works.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/nvp.hpp>

namespace {

namespace ka = kelvo::archive;
using kelvo::serialization::make_nvp;

// Saves fine; its load throws the application's own exception.
struct refuses_to_load {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        // Thrown before the value is read and only on loading, so the saved archive is complete
        // and the failure comes from application code alone.
        if constexpr (Archive::is_loading) throw std::runtime_error("load failure");
        ar& make_nvp("v", v);
    }
};

// Its save throws the application's own exception.
struct refuses_to_save {
    template <class Archive>
    void serialize(Archive&, const unsigned int) {
        throw std::runtime_error("save failure");
    }
};

template <class Archive>
struct step {
    const char* name;
    // Takes the archive as an argument, so the same list can run before and after the failure.
    std::function<void(Archive&)> run;
};

// Direct calls of every entry point, in an order each format accepts: one element per value,
// so that the XML reader finds each text on its own.
template <class O>
std::vector<step<O>> save_steps() {
    // Element a holds a version, a tracking flag and a number. The vsave calls come before
    // end_preamble and the content after it. load_steps must read back the same values in the same
    // order, but has no counterpart to end_preamble.
    return {
        {"save_start", [](O& oa) { oa.save_start("a"); }},
        {"vsave(version)", [](O& oa) { oa.vsave(ka::version_type(3)); }},
        {"vsave(tracking)", [](O& oa) { oa.vsave(ka::tracking_type(true)); }},
        {"end_preamble", [](O& oa) { oa.end_preamble(); }},
        {"save(int)", [](O& oa) { oa.save(42); }},
        {"save_end", [](O& oa) { oa.save_end("a"); }},
        {"save_start", [](O& oa) { oa.save_start("b"); }},
        {"end_preamble", [](O& oa) { oa.end_preamble(); }},
        {"save(wstring)", [](O& oa) { oa.save(std::wstring(L"w")); }},
        {"save_end", [](O& oa) { oa.save_end("b"); }},
        {"save_start", [](O& oa) { oa.save_start("c"); }},
        {"save_binary", [](O& oa) { oa.save_binary("ab", 2); }},
        {"save_end", [](O& oa) { oa.save_end("c"); }},
    };
}

// Each initial value differs from what save_steps stores (0 against 3, false against true, 0
// against 42), so a load that wrote nothing would show.
struct loaded {
    ka::version_type version{0};
    ka::tracking_type tracking{false};
    int number = 0;
    std::wstring text;
    // Two characters are loaded; the third stays zero and ends the string for EXPECT_STREQ.
    char block[3] = {};
    wchar_t buffer[4] = {};
};

// The steps keep a reference to out, which must outlive the returned vector.
template <class I>
std::vector<step<I>> load_steps(loaded& out) {
    return {
        {"load_start", [](I& ia) { ia.load_start("a"); }},
        {"vload(version)", [&out](I& ia) { ia.vload(out.version); }},
        {"vload(tracking)", [&out](I& ia) { ia.vload(out.tracking); }},
        {"load(int)", [&out](I& ia) { ia.load(out.number); }},
        {"load_end", [](I& ia) { ia.load_end("a"); }},
        {"load_start", [](I& ia) { ia.load_start("b"); }},
        {"load(wstring)", [&out](I& ia) { ia.load(out.text); }},
        {"load_end", [](I& ia) { ia.load_end("b"); }},
        {"load_start", [](I& ia) { ia.load_start("c"); }},
        {"load_binary", [&out](I& ia) { ia.load_binary(out.block, 2); }},
        {"load_end", [](I& ia) { ia.load_end("c"); }},
    };
}

// Calls that would read past the direct ones: only ever made after the failure.
template <class I>
std::vector<step<I>> more_load_steps(loaded& out) {
    return {
        {"load(wchar_t*)", [&out](I& ia) { ia.load(out.buffer, 4); }},
        {"vload(class_id)",
         [](I& ia) {
             ka::class_id_type id(0);
             ia.vload(id);
         }},
    };
}

template <class O, class I>
struct formats {
    using oarchive = O;
    using iarchive = I;
};

template <class F>
class ArchiveAfterFailure : public ::testing::Test {};

using all_formats = ::testing::Types<formats<ka::binary_woarchive, ka::binary_wiarchive>,
                                     formats<ka::text_woarchive, ka::text_wiarchive>,
                                     formats<ka::xml_woarchive, ka::xml_wiarchive>>;
struct format_names {
    template <class F>
    static std::string GetName(int i) {
        const char* const names[] = {"binary", "text", "xml"};
        // Indexed by a type's position in all_formats: both lists must have the same order and
        // length, or a name is wrong or read past the end.
        return names[i];
    }
};
TYPED_TEST_SUITE(ArchiveAfterFailure, all_formats, format_names);

// The message of what `f` throws, or "none".
template <class Archive>
std::string thrown_by(const step<Archive>& s, Archive& ar) {
    try {
        s.run(ar);
    } catch (const std::runtime_error& e) {
        // Both refusing classes throw runtime_error with a text of their own, so the message shows
        // whether the original failure came back.
        return e.what();
    } catch (...) {
        return "another exception";
    }
    return "none";
}

TYPED_TEST(ArchiveAfterFailure, EverySaveEntryPointRethrowsTheFailure) {
    using O = typename TypeParam::oarchive;
    std::wostringstream os;
    O oa(os);
    // This pass on a healthy archive shows that the steps are valid in this order. Without it, a
    // later throw could come from a wrong call instead of the failure.
    for (const auto& s : save_steps<O>())
        EXPECT_EQ(thrown_by(s, oa), "none") << s.name;
    const refuses_to_save bad;
    EXPECT_THROW(oa << make_nvp("bad", bad), std::runtime_error);
    // Taken after the failure, because the failed save may have written part of its element. From
    // here on the output must not grow at all.
    const std::wstring written = os.str();
    for (const auto& s : save_steps<O>()) {
        EXPECT_EQ(thrown_by(s, oa), "save failure") << s.name;
        EXPECT_EQ(os.str(), written) << s.name;
    }
}

TYPED_TEST(ArchiveAfterFailure, EveryLoadEntryPointRethrowsTheFailure) {
    using O = typename TypeParam::oarchive;
    using I = typename TypeParam::iarchive;
    std::wostringstream os;
    {
        // The block destroys the archive before os.str() is read, so the input is a finished
        // document.
        O oa(os);
        for (const auto& s : save_steps<O>())
            s.run(oa);
        // Stored after the direct steps, so the reader meets it only once load_steps has consumed
        // everything before it.
        const refuses_to_load thrower{7};
        oa << make_nvp("bad", thrower);
    }
    std::wistringstream is(os.str());
    I ia(is);
    loaded out;
    for (const auto& s : load_steps<I>(out))
        EXPECT_EQ(thrown_by(s, ia), "none") << s.name;
    EXPECT_EQ(out.version, ka::version_type(3));
    EXPECT_TRUE(bool(out.tracking));
    EXPECT_EQ(out.number, 42);
    EXPECT_EQ(out.text, L"w");
    EXPECT_STREQ(out.block, "ab");

    refuses_to_load back;
    EXPECT_THROW(ia >> make_nvp("bad", back), std::runtime_error);
    // The failed load may already have consumed input, so the reference position is the one it
    // left behind.
    const auto position = is.tellg();
    // A fresh target: values from the first pass would hide a refused call that still wrote
    // something.
    loaded after;
    std::vector<step<I>> steps = load_steps<I>(after);
    for (auto& s : more_load_steps<I>(after))
        steps.push_back(std::move(s));
    for (const auto& s : steps) {
        // Even a step that does not fit the current position must give the old message, so the
        // stored failure has to be checked before any parsing.
        EXPECT_EQ(thrown_by(s, ia), "load failure") << s.name;
        EXPECT_EQ(is.tellg(), position) << s.name;
    }
    EXPECT_EQ(after.number, 0);
    EXPECT_EQ(after.text, L"");
}

}  // namespace
