// What the output archives refuse at the save call because their readers could not give it
// back: class names longer than the readers take, and in the binary format class ids and
// versions wider than their fields.
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace limits_test {

// The virtual destructor makes the type polymorphic, which the dynamic_cast to longest and the
// deletion through a shape pointer both rely on.
struct shape {
    virtual ~shape() = default;
    int sides = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(sides);
    }
};

// Exported under a key of 128 characters, one more than the readers take.
struct overlong : shape {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape);
    }
};

// Exported under a key of exactly 127 characters.
struct longest : shape {
    int extra = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(extra);
    }
};

}  // namespace limits_test

// The adjacent literals join into one key. Its length is what puts it past the limit, and the
// limit:: prefix is what the refusal test searches the output for, so both must survive an edit.
KELVO_CLASS_EXPORT(limits_test::overlong,
                   "limit::"
                   "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                   "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
KELVO_CLASS_EXPORT(limits_test::longest,
                   "limit::"
                   "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"
                   "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy")

namespace {

namespace ka = kelvo::archive;
namespace ks = kelvo::serialization;

using limits_test::longest;
using limits_test::overlong;
using limits_test::shape;

// Passes only if f throws an archive_exception carrying this code. A normal return is recorded as
// a failure, and an exception of another type is not caught here and leaves the helper.
template <class F>
void expect_code(F&& f, ka::archive_exception::exception_code code) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, code);
    }
}

// Whether `text` holds `ascii`, as wide characters (text, XML) or as the bytes of its units
// (binary).
bool holds(const std::wstring& text, const std::string& ascii) {
    const std::wstring wide(ascii.begin(), ascii.end());
    // Binary output packs several characters into one wchar_t, so a key in it is invisible to the
    // wide search. Viewing the buffer as bytes finds it at any offset, even across two units.
    const std::string bytes(reinterpret_cast<const char*>(text.data()),
                            text.size() * sizeof(wchar_t));
    return text.find(wide) != std::wstring::npos || bytes.find(ascii) != std::string::npos;
}

template <class O, class I>
struct kind {
    using oarchive = O;
    using iarchive = I;
};
using kinds = ::testing::Types<kind<ka::binary_woarchive, ka::binary_wiarchive>,
                               kind<ka::text_woarchive, ka::text_wiarchive>,
                               kind<ka::xml_woarchive, ka::xml_wiarchive>>;

// GetName receives the position of a type in kinds, so the names must stay in the same order, and
// a kind added there needs a name here.
class kind_names {
public:
    template <class K>
    static std::string GetName(int i) {
        const char* const names[] = {"binary", "text", "xml"};
        return names[i];
    }
};

template <class K>
class ClassNameLimit : public ::testing::Test {};
TYPED_TEST_SUITE(ClassNameLimit, kinds, kind_names);

TYPED_TEST(ClassNameLimit, AnExportKeyLongerThanTheReadersTakeIsRefusedAtTheSave) {
    std::wostringstream os;
    {
        typename TypeParam::oarchive oa(os);
        overlong object;
        // Saving through a pointer to the base is what brings the export key into play: the static
        // type is shape while the object is an overlong.
        const shape* p = &object;
        expect_code([&] { oa << ks::make_nvp("p", p); },
                    ka::archive_exception::class_name_too_long);
    }
    // This archive was opened without no_header, so the stream is not expected to be empty. The
    // test asks only that no part of the key's prefix got out, also after the archive's
    // destruction.
    EXPECT_FALSE(holds(os.str(), "limit::"));
}

TYPED_TEST(ClassNameLimit, AClassNameTokenOfOneByteTooManyWritesNothing) {
    // One character past max_length, the shortest name that has to be refused.
    const std::string name(ka::class_name_type::max_length + 1, 'n');
    std::wostringstream os;
    {
        typename TypeParam::oarchive oa(os, ka::no_header);
        oa.save_start("c");
        // Taken after save_start, so that whatever opening the element wrote is not counted and
        // the comparison covers the refused token alone.
        const std::wstring before = os.str();
        expect_code([&] { oa.vsave(ka::class_name_type(name.c_str())); },
                    ka::archive_exception::class_name_too_long);
        EXPECT_EQ(os.str(), before);
    }
}

TYPED_TEST(ClassNameLimit, AnExportKeyOfTheLongestLengthRoundTrips) {
    std::wstringstream ss;
    {
        typename TypeParam::oarchive oa(ss);
        longest object;
        object.sides = 5;
        object.extra = 9;
        const shape* p = &object;
        oa << ks::make_nvp("p", p);
    }
    shape* loaded = nullptr;
    {
        typename TypeParam::iarchive ia(ss);
        ia >> ks::make_nvp("p", loaded);
    }
    // Takes ownership before the assertion below, because a failing ASSERT_NE returns from the
    // test at once and would leave the object undeleted.
    std::unique_ptr<shape> owner(loaded);
    // Loading went through a shape pointer, so the cast shows that the key led back to the derived
    // class and not just to some shape.
    const auto* l = dynamic_cast<const longest*>(loaded);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->sides, 5);
    EXPECT_EQ(l->extra, 9);
}

// The binary format keeps a class id in 16 signed bits and a version in 8: a token the
// field cannot hold is refused before anything of it is written.
TEST(BinaryTokenLimits, TokensWiderThanTheirFieldsAreRefusedWritingNothing) {
    using save = std::function<void(ka::detail::basic_oarchive&)>;
    // Each row holds a token just or far outside its field. Cut down to the field's width, many
    // would pass for valid values: 256 would become version 0, and 70000 would become class id
    // 4464 (70000 - 65536). The row's line number identifies it in a failure message.
    const struct {
        int line;
        save body;
        ka::archive_exception::exception_code code;
    } cases[] = {
        {__LINE__, [](auto& a) { a.vsave(ka::version_type(256)); },
         ka::archive_exception::unsupported_version},
        {__LINE__, [](auto& a) { a.vsave(ka::version_type(0xFFFFFFFFu)); },
         ka::archive_exception::unsupported_version},
        {__LINE__, [](auto& a) { a.vsave(ka::class_id_type(32768)); },
         ka::archive_exception::incompatible_native_format},
        {__LINE__, [](auto& a) { a.vsave(ka::class_id_type(70000)); },
         ka::archive_exception::incompatible_native_format},
        {__LINE__, [](auto& a) { a.vsave(ka::class_id_type(-32769)); },
         ka::archive_exception::incompatible_native_format},
        {__LINE__, [](auto& a) { a.vsave(ka::class_id_reference_type(32768)); },
         ka::archive_exception::incompatible_native_format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::wostringstream os;
        ka::binary_woarchive oa(os, ka::no_header);
        expect_code([&] { c.body(oa); }, c.code);
        // With no_header the stream starts out empty, so any output at all would come from the
        // refused token.
        EXPECT_EQ(os.str(), L"");
        // The archive goes on.
        oa.vsave(ka::class_id_type(32767));
        oa.vsave(ka::version_type(255));
        // The size counts wide characters, not bytes: the class id and the version take one each,
        // although their fields are 16 and 8 bits wide.
        EXPECT_EQ(os.str().size(), 2u);
    }
}

// The widest values the binary fields hold come back as they were saved.
TEST(BinaryTokenLimits, TheFieldsExtremesRoundTrip) {
    std::wstringstream ss;
    {
        ka::binary_woarchive oa(ss, ka::no_header);
        oa.vsave(ka::class_id_type(32767));
        oa.vsave(ka::class_id_type(-32768));
        // Saved as a reference but loaded below into a plain class_id_type, so both token types
        // must keep the same layout in the binary format.
        oa.vsave(ka::class_id_reference_type(32767));
        oa.vsave(ka::version_type(255));
        oa.vsave(ka::object_id_type(0xFFFFFFFFu));
    }
    ka::binary_wiarchive ia(ss, ka::no_header);
    ka::class_id_type a, b, c;
    ka::version_type v;
    ka::object_id_type o;
    // The loads follow the order of the saves, since each token is read from where the previous
    // one ended.
    ia.vload(a);
    ia.vload(b);
    ia.vload(c);
    ia.vload(v);
    ia.vload(o);
    EXPECT_EQ(a, ka::class_id_type(32767));
    EXPECT_EQ(b, ka::class_id_type(-32768));
    EXPECT_EQ(c, ka::class_id_type(32767));
    EXPECT_EQ(v, ka::version_type(255));
    EXPECT_EQ(o, ka::object_id_type(0xFFFFFFFFu));
}

// The text and XML formats write every token in full: the values the binary format refuses
// come back exactly.
TEST(TextTokenLimits, WideTokensRoundTrip) {
    std::wstringstream ss;
    {
        ka::text_woarchive oa(ss, ka::no_header);
        // 70000 and -70000 lie on either side of the 16-bit range of -32768 to 32767, so a
        // narrowing anywhere on the way would change them.
        oa.vsave(ka::class_id_type(70000));
        oa.vsave(ka::class_id_type(-70000));
        oa.vsave(ka::version_type(0xFFFFFFFFu));
        oa.vsave(ka::object_id_type(0xFFFFFFFFu));
    }
    ka::text_wiarchive ia(ss, ka::no_header);
    ka::class_id_type a, b;
    ka::version_type v;
    ka::object_id_type o;
    ia.vload(a);
    ia.vload(b);
    ia.vload(v);
    ia.vload(o);
    EXPECT_EQ(a, ka::class_id_type(70000));
    EXPECT_EQ(b, ka::class_id_type(-70000));
    EXPECT_EQ(v, ka::version_type(0xFFFFFFFFu));
    EXPECT_EQ(o, ka::object_id_type(0xFFFFFFFFu));
}

TEST(XmlTokenLimits, WideTokensRoundTrip) {
    std::wstringstream ss;
    {
        ka::xml_woarchive oa(ss, ka::no_header);
        // In XML these tokens are attributes of the open element, so they have to come between
        // save_start and save_end.
        oa.save_start("t");
        oa.vsave(ka::class_id_type(70000));
        oa.vsave(ka::version_type(0xFFFFFFFFu));
        oa.vsave(ka::object_id_type(0xFFFFFFFFu));
        oa.save_end("t");
    }
    // The object id is written with a leading underscore, which the load has to drop again to
    // arrive at 4294967295.
    EXPECT_EQ(ss.str(),
              L"<t class_id=\"70000\" version=\"4294967295\" object_id=\"_4294967295\"></t>\n");
    ka::xml_wiarchive ia(ss, ka::no_header);
    // The start tag has to be read first, as the three values loaded next are its attributes.
    ia.load_start("t");
    ka::class_id_type a;
    ka::version_type v;
    ka::object_id_type o;
    ia.vload(a);
    ia.vload(v);
    ia.vload(o);
    ia.load_end("t");
    EXPECT_EQ(a, ka::class_id_type(70000));
    EXPECT_EQ(v, ka::version_type(0xFFFFFFFFu));
    EXPECT_EQ(o, ka::object_id_type(0xFFFFFFFFu));
}

}  // namespace
