/*
 * Saves values with the wide XML archive, reads them back and checks that nothing changed on the
 * way. The save and load helpers come in pairs that must name the same elements in the same order,
 * because reading follows the document from start to end. The tests combine these pairs with
 * different flags, streams and files. Writers live in inner scopes because the archive's
 * destructor finishes the document, so its text is read only after the scope closes. A second
 * fixture covers element names outside ASCII.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "xml_wiarchive_support.hpp"

namespace {

using kelvo::archive::class_id_optional_type;
using kelvo::archive::class_id_reference_type;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::object_id_type;
using kelvo::archive::object_reference_type;
using kelvo::archive::tracking_type;
using kelvo::archive::version_type;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;
namespace flag = kelvo::archive;

// One named value, as the serialization layer saves and loads it.
template <class T>
void put(xml_woarchive& oa, const char* name, const T& value) {
    // The order is fixed: the start tag stays open after save_start so that attributes can be
    // added, end_preamble closes it, and only then can the content follow.
    oa.save_start(name);
    oa.end_preamble();
    oa.save(value);
    oa.save_end(name);
}

template <class T>
T get(xml_wiarchive& ia, const char* name) {
    T value{};
    ia.load_start(name);
    ia.load(value);
    ia.load_end(name);
    return value;
}

// Strings with every character the escaping treats specially, white space at both ends,
// control characters and text outside ASCII (up to a character beyond the 16-bit range).
const std::vector<std::wstring>& wide_texts() {
    // Built once, so saving and loading walk the same strings. The last has 3000 + 1 + 3000 = 6001
    // characters, of which 3001 need escaping.
    static const std::vector<std::wstring> texts = {
        L"",
        L"a",
        L"plain text",
        L"&<>\"'",
        L"a<b&c",
        L"&amp; stays &lt; literal",
        L"  leading and trailing  ",
        L"\ttab\nline feed\r\ncarriage return\n",
        L"caf\u00e9 \u4e2d\u6587 \u0416 \U0001F600",
        L"]]> ?> <!-- -->",
        std::wstring(3000, L'x') + L"&" + std::wstring(3000, L'<'),
    };
    return texts;
}

// The four save forms crossed with the four load forms, one element each.
void save_strings(xml_woarchive& oa) {
    // The inner loop repeats the four save forms once per load form, so load_strings can read each
    // of them in four ways: 16 elements per text, 176 for the 11 texts.
    for (const std::wstring& text : wide_texts()) {
        std::string narrow;
        for (wchar_t c : text) {
            char buffer[MB_LEN_MAX];
            // Converts under the current C locale, which must be able to express the characters
            // outside ASCII; if it can't, wctomb returns -1. The assertion then leaves only this
            // function, not its caller.
            const int n = std::wctomb(buffer, c);
            ASSERT_GT(n, 0);
            narrow.append(buffer, static_cast<std::size_t>(n));
        }
        for (int load_form = 0; load_form < 4; ++load_form) {
            put(oa, "ws", text);
            put(oa, "wp", text.c_str());
            put(oa, "ns", narrow);
            put(oa, "np", narrow.c_str());
        }
    }
}

// Reads one element in the given form and widens narrow results, so that all forms compare with
// the same wide text.
std::wstring load_string(xml_wiarchive& ia, const char* name, int form) {
    ia.load_start(name);
    std::wstring result;
    switch (form) {
        case 0:
            ia.load(result);
            break;
        case 1: {
            // Large enough for the longest text, 6001 characters and a terminator. The filler is
            // nonzero, so the terminator that ends the copy must come from the load.
            std::vector<wchar_t> buffer(8000, L'?');
            ia.load(buffer.data(), buffer.size());
            result = buffer.data();
            break;
        }
        case 2: {
            std::string narrow;
            ia.load(narrow);
            // UTF-8 text has at least as many bytes as wide characters, so the byte count plus a
            // terminator is enough room. For café, 5 bytes give a size of 6, then mbstowcs returns
            // 4.
            result.resize(narrow.size() + 1);
            const std::size_t n = std::mbstowcs(result.data(), narrow.c_str(), result.size());
            EXPECT_NE(n, static_cast<std::size_t>(-1));
            result.resize(n);
            break;
        }
        default: {
            std::vector<char> buffer(30000, '?');
            ia.load(buffer.data(), buffer.size());
            result.resize(buffer.size());
            const std::size_t n = std::mbstowcs(result.data(), buffer.data(), result.size());
            EXPECT_NE(n, static_cast<std::size_t>(-1));
            result.resize(n);
        }
    }
    ia.load_end(name);
    return result;
}

void load_strings(xml_wiarchive& ia) {
    for (const std::wstring& text : wide_texts()) {
        for (int form = 0; form < 4; ++form) {
            for (const char* name : {"ws", "wp", "ns", "np"}) {
                SCOPED_TRACE(testing::Message() << name << " read in form " << form);
                EXPECT_EQ(load_string(ia, name, form), text);
            }
        }
    }
}

void save_numbers(xml_woarchive& oa) {
    put(oa, "b0", false);
    put(oa, "b1", true);
    // Whether char is signed depends on the platform, so load_numbers repeats this cast instead of
    // comparing with the number -128.
    put(oa, "c", static_cast<char>(-128));
    put(oa, "sc", static_cast<signed char>(127));
    put(oa, "uc", static_cast<unsigned char>(255));
    put(oa, "wc", L'\u4e2d');
    put(oa, "s", std::numeric_limits<short>::min());
    put(oa, "us", std::numeric_limits<unsigned short>::max());
    put(oa, "i", std::numeric_limits<int>::min());
    put(oa, "ui", std::numeric_limits<unsigned int>::max());
    put(oa, "l", std::numeric_limits<long>::min());
    put(oa, "ul", std::numeric_limits<unsigned long>::max());
    put(oa, "ll", std::numeric_limits<long long>::max());
    put(oa, "ull", std::numeric_limits<unsigned long long>::max());
    put(oa, "f", 0.1f);
    // One third has no finite decimal form and is compared exactly, so the text needs up to 17
    // significant digits. With a stream's default of 6 it would come back as 0.333333.
    put(oa, "d", 1.0 / 3.0);
    put(oa, "dmax", std::numeric_limits<double>::max());
    put(oa, "dmin", -std::numeric_limits<double>::denorm_min());
    put(oa, "inf", -std::numeric_limits<double>::infinity());
    put(oa, "nan", std::numeric_limits<double>::quiet_NaN());
}

void load_numbers(xml_wiarchive& ia) {
    EXPECT_EQ(get<bool>(ia, "b0"), false);
    EXPECT_EQ(get<bool>(ia, "b1"), true);
    EXPECT_EQ(get<char>(ia, "c"), static_cast<char>(-128));
    EXPECT_EQ(get<signed char>(ia, "sc"), 127);
    EXPECT_EQ(get<unsigned char>(ia, "uc"), 255);
    EXPECT_EQ(get<wchar_t>(ia, "wc"), L'\u4e2d');
    EXPECT_EQ(get<short>(ia, "s"), std::numeric_limits<short>::min());
    EXPECT_EQ(get<unsigned short>(ia, "us"), std::numeric_limits<unsigned short>::max());
    EXPECT_EQ(get<int>(ia, "i"), std::numeric_limits<int>::min());
    EXPECT_EQ(get<unsigned int>(ia, "ui"), std::numeric_limits<unsigned int>::max());
    EXPECT_EQ(get<long>(ia, "l"), std::numeric_limits<long>::min());
    EXPECT_EQ(get<unsigned long>(ia, "ul"), std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(get<long long>(ia, "ll"), std::numeric_limits<long long>::max());
    EXPECT_EQ(get<unsigned long long>(ia, "ull"), std::numeric_limits<unsigned long long>::max());
    EXPECT_EQ(get<float>(ia, "f"), 0.1f);
    EXPECT_EQ(get<double>(ia, "d"), 1.0 / 3.0);
    EXPECT_EQ(get<double>(ia, "dmax"), std::numeric_limits<double>::max());
    EXPECT_EQ(get<double>(ia, "dmin"), -std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(get<double>(ia, "inf"), -std::numeric_limits<double>::infinity());
    // NaN compares unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(get<double>(ia, "nan")));
}

// Gives a repeatable pattern that load_blocks can rebuild from the length alone. For n = 3 the
// bytes are 38, 75 and 112. As 37 is odd, values repeat only after 256 bytes, so a swapped or lost
// byte shows.
std::vector<unsigned char> block(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + n * 11 + 5);
    return bytes;
}

void save_blocks(xml_woarchive& oa) {
    // The length is not saved as a value of its own; load_blocks runs the same loop to know how
    // much to ask for.
    for (std::size_t n = 0; n <= 110; ++n) {
        oa.save_start("bin");
        // The temporary vector lives until the call returns, so the pointer stays valid. For n = 0
        // it may be null, with a count of 0.
        oa.save_binary(block(n).data(), n);
        oa.save_end("bin");
    }
}

void load_blocks(xml_wiarchive& ia) {
    for (std::size_t n = 0; n <= 110; ++n) {
        SCOPED_TRACE(n);
        // The byte after the n requested ones is a guard that shows a load writing too far. For n
        // = 0 it is the only element.
        std::vector<unsigned char> bytes(n + 1, 0xAA);
        ia.load_start("bin");
        ia.load_binary(bytes.data(), n);
        ia.load_end("bin");
        EXPECT_EQ(bytes.back(), 0xAA);
        bytes.pop_back();
        EXPECT_EQ(bytes, block(n));
    }
}

// Bookkeeping tokens as the core library sends them, with nested elements and empty ones.
void save_objects(xml_woarchive& oa) {
    // Tokens go between save_start and end_preamble because they become attributes of the start
    // tag.
    oa.save_start("shape");
    oa.vsave(class_id_type(3));
    oa.vsave(class_name_type("ns::circle<int>&\xc3\xa9"));
    oa.vsave(tracking_type(true));
    oa.vsave(version_type(4));
    oa.vsave(object_id_type(4000000000u));
    oa.end_preamble();
    put(oa, "radius", 2.5);
    oa.save_start("centre");
    oa.vsave(class_id_optional_type(9));
    oa.vsave(tracking_type(false));
    oa.vsave(version_type(0));
    oa.end_preamble();
    put(oa, "x", -1);
    put(oa, "y", std::wstring(L"<y>"));
    oa.save_end("centre");
    oa.save_start("empty");
    oa.save_end("empty");
    oa.save_end("shape");

    oa.save_start("again");
    // The reference tokens have their own types when saved, yet load_objects reads them with
    // class_id_type and object_id_type. save_end follows directly, without end_preamble.
    oa.vsave(class_id_reference_type(-1));
    oa.vsave(object_reference_type(7));
    oa.save_end("again");

    oa.save_start("noname");
    oa.vsave(class_name_type(""));
    oa.save_end("noname");
}

void load_objects(xml_wiarchive& ia) {
    ia.load_start("shape");
    class_id_type cid;
    ia.vload(cid);
    EXPECT_EQ(cid, class_id_type(3));
    // The caller owns the buffer: the load fills name through cn, and the checks look at name.
    // Both are used again for the last element.
    char name[class_name_type::buffer_size];
    class_name_type cn(name);
    ia.vload(cn);
    EXPECT_STREQ(name, "ns::circle<int>&\xc3\xa9");
    tracking_type tracking;
    ia.vload(tracking);
    EXPECT_TRUE(tracking);
    version_type version;
    ia.vload(version);
    EXPECT_EQ(version, version_type(4));
    object_id_type oid;
    ia.vload(oid);
    EXPECT_EQ(oid, object_id_type(4000000000u));
    EXPECT_EQ(get<double>(ia, "radius"), 2.5);

    ia.load_start("centre");
    // Loading is expected to leave an optional class id alone: 9 was saved, but the variable must
    // still hold 42.
    class_id_optional_type optional(42);
    ia.vload(optional);
    EXPECT_EQ(optional, class_id_optional_type(42));
    // tracking and version still hold true and 4 from the outer element, so the new values must
    // come from this one.
    ia.vload(tracking);
    EXPECT_FALSE(tracking);
    ia.vload(version);
    EXPECT_EQ(version, version_type(0));
    EXPECT_EQ(get<int>(ia, "x"), -1);
    EXPECT_EQ(get<std::wstring>(ia, "y"), L"<y>");
    ia.load_end("centre");
    ia.load_start("empty");
    ia.load_end("empty");
    ia.load_end("shape");

    ia.load_start("again");
    ia.vload(cid);
    EXPECT_EQ(cid, class_id_type(-1));
    ia.vload(oid);
    EXPECT_EQ(oid, object_id_type(7));
    ia.load_end("again");

    // The buffer still holds the earlier class name, so the empty result shows that the load
    // overwrote it.
    ia.load_start("noname");
    ia.vload(cn);
    EXPECT_STREQ(name, "");
    ia.load_end("noname");
}

void save_everything(xml_woarchive& oa) {
    save_objects(oa);
    save_numbers(oa);
    save_strings(oa);
    save_blocks(oa);
}

void load_everything(xml_wiarchive& ia) {
    load_objects(ia);
    load_numbers(ia);
    load_strings(ia);
    load_blocks(ia);
}

class XmlRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    }

    xml_test::global_c_locale utf8{"C.UTF-8"};
    xml_test::scratch_file file;
};

TEST_F(XmlRoundTrip, EverythingReadsBackThroughAUtf8File) {
    for (unsigned int flags : {0u, unsigned{flag::tag_checking}}) {
        SCOPED_TRACE(flags);
        {
            // Declared before the archive and so destroyed after it: the destructor of oa can
            // still write the root end tag, and the file is then closed before it is read.
            std::wofstream os(file.path());
            xml_woarchive oa(os, flags);
            save_everything(oa);
        }
        // The file holds UTF-8: the writer's characters outside ASCII are multibyte there.
        const std::string bytes = file.read_bytes();
        EXPECT_NE(bytes.find("caf\xc3\xa9 \xe4\xb8\xad"), std::string::npos);
        EXPECT_NE(bytes.find("\xf0\x9f\x98\x80"), std::string::npos);

        std::wifstream is(file.path());
        // Taken before the archive exists, to show that the stream has its own locale back once
        // the archive is gone.
        const std::locale before = is.getloc();
        {
            xml_wiarchive ia(is, flags);
            EXPECT_EQ(ia.get_library_version(), kelvo::archive::ARCHIVE_VERSION());
            load_everything(ia);
        }
        // The root end tag has been consumed; only its line feed is left.
        EXPECT_EQ(is.getloc(), before);
        EXPECT_EQ(is.get(), L'\n');
        EXPECT_EQ(is.get(), std::char_traits<wchar_t>::eof());
    }
}

TEST_F(XmlRoundTrip, EmptyDocumentReadsItsHeaderAndTrailerOnly) {
    {
        std::wofstream os(file.path());
        xml_woarchive oa(os);
    }
    // The reader's constructor takes the header and its destructor the root end tag, so the line
    // feed must be all that is left even when nothing is loaded in between.
    std::wifstream is(file.path());
    { xml_wiarchive ia(is); }
    EXPECT_EQ(is.get(), L'\n');
    EXPECT_EQ(is.get(), std::char_traits<wchar_t>::eof());
}

TEST_F(XmlRoundTrip, WithoutHeaderNothingIsReadAtConstructionOrDestruction) {
    std::wstringstream stream;
    {
        xml_woarchive oa(stream, flag::no_header);
        put(oa, "n", 5);
        put(oa, "s", std::wstring(L"x&y"));
    }
    stream << L"</trailing>";
    {
        xml_wiarchive ia(stream, flag::no_header);
        EXPECT_EQ(get<int>(ia, "n"), 5);
        EXPECT_EQ(get<std::wstring>(ia, "s"), L"x&y");
    }
    std::wstring rest;
    // The first getline takes the rest of the line on which s ended, the second the line added by
    // hand. A destructor that looked for a root end tag would have consumed that line.
    std::getline(stream, rest);
    std::getline(stream, rest);
    EXPECT_EQ(rest, L"</trailing>");
}

TEST_F(XmlRoundTrip, WithoutCodecvtTheStreamKeepsItsLocale) {
    std::wstringstream stream;
    const std::locale before = stream.getloc();
    {
        xml_woarchive oa(stream, flag::no_codecvt);
        save_objects(oa);
        save_strings(oa);
    }
    {
        xml_wiarchive ia(stream, flag::no_codecvt);
        // Checked while the archive is alive, as a locale that was changed and later restored
        // would pass the check after the scope.
        EXPECT_EQ(stream.getloc(), before);
        load_objects(ia);
        load_strings(ia);
    }
    EXPECT_EQ(stream.getloc(), before);
}

TEST_F(XmlRoundTrip, StreamStateIsRestored) {
    {
        std::wofstream os(file.path());
        xml_woarchive oa(os);
        put(oa, "d", 0.5);
    }
    std::wifstream is(file.path());
    // These settings differ from a new stream's, so the archive has to read 0.5 in spite of them
    // and then put them back.
    is.setf(std::ios_base::boolalpha | std::ios_base::hex);
    is.precision(3);
    const std::ios_base::fmtflags flags = is.flags();
    {
        xml_wiarchive ia(is);
        EXPECT_EQ(get<double>(ia, "d"), 0.5);
    }
    EXPECT_EQ(is.flags(), flags);
    EXPECT_EQ(is.precision(), 3);
}

// A document written by hand in the freedom the reader allows: CR LF line ends, extra white
// space, attributes in another order, a foreign attribute, entity and character references,
// UTF-8 text.
TEST_F(XmlRoundTrip, HandWrittenDocumentReads) {
    // The attributes stand in another order than the vload calls below, so they have to be found
    // by name, not by position.
    file.write_bytes(
        "\r\n <?xml version = \"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!DOCTYPE kelvo_serialization [ ]>\r\n"
        "\t<kelvo_serialization  signature=\"kelvo_serialization\"\r\n version=\"1\" >\r\n"
        "<shape  tracking_level = \"1\" xmlns:x=\"urn:x &amp; y\" version=\"2\"\r\n"
        "    class_name=\"ns::circle&lt;int&gt;\" class_id=\"0\" object_id=\"_12\" >\r\n"
        "  <radius\t>  7</radius >\r\n"
        "  <label>caf&#xe9; &#x4E2D;&#25991; &lt;&amp;&gt;&quot;&apos; "
        "\xc3\xa9\xe2\x82\xac</label>\r\n"
        "  <raw>\r\n  AQID=\r\n  </raw>\r\n"
        "  <empty></empty>\r\n"
        "</shape\r\n>\r\n"
        "<again class_id_reference=\"0\" object_id_reference=\"_12\"></again>\r\n"
        "</kelvo_serialization>\r\n");
    std::wifstream is(file.path());
    xml_wiarchive ia(is, flag::tag_checking);
    ia.load_start("shape");
    // The document has no -5, so the 0 checked next must come from the load. The variable is reset
    // before its second use for the same reason.
    class_id_type cid(-5);
    ia.vload(cid);
    EXPECT_EQ(cid, class_id_type(0));
    version_type version;
    ia.vload(version);
    EXPECT_EQ(version, version_type(2));
    tracking_type tracking;
    ia.vload(tracking);
    EXPECT_TRUE(tracking);
    object_id_type oid;
    ia.vload(oid);
    EXPECT_EQ(oid, object_id_type(12));
    char name[class_name_type::buffer_size];
    class_name_type cn(name);
    ia.vload(cn);
    EXPECT_STREQ(name, "ns::circle<int>");
    EXPECT_EQ(get<int>(ia, "radius"), 7);
    // The decimal reference 25991 equals 0x6587, so it gives the second Chinese character; the
    // first comes from a hexadecimal one.
    EXPECT_EQ(get<std::wstring>(ia, "label"), L"caf\u00e9 \u4e2d\u6587 <&>\"' \u00e9\u20ac");
    unsigned char raw[3] = {};
    ia.load_start("raw");
    // The caller states the length. Line ends and spaces around the encoded text have to be
    // skipped to get 1, 2, 3.
    ia.load_binary(raw, 3);
    ia.load_end("raw");
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(get<std::wstring>(ia, "empty"), L"");
    ia.load_end("shape");
    ia.load_start("again");
    cid = class_id_type(-5);
    ia.vload(cid);
    EXPECT_EQ(cid, class_id_type(0));
    ia.vload(oid);
    EXPECT_EQ(oid, object_id_type(12));
    ia.load_end("again");
}

// Element names outside ASCII are written converted through the C locale; with tag checking
// the reader compares them converted the same way.
class XmlUtf8LocaleNames : public ::testing::Test {
protected:
    void SetUp() override {
        // A null argument only queries the locale. The answer is copied at once because a later
        // setlocale call may overwrite it, and before a possible skip because TearDown runs even
        // then.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

    // Needs the locale chosen in SetUp, as the names are converted during writing. The archive is
    // destroyed before the text is taken.
    static std::wstring document() {
        std::wostringstream os;
        {
            xml_woarchive oa(os, flag::no_header);
            oa.save_start("r");
            put(oa, "caf\xC3\xA9", 7);
            put(oa, "x\xE4\xB8\xAD", 8);
            oa.save_end("r");
        }
        return os.str();
    }

private:
    std::string previous_;
};

TEST_F(XmlUtf8LocaleNames, NamesOutsideAsciiPassTheTagCheck) {
    std::wistringstream is(document());
    xml_wiarchive ia(is, flag::no_header | flag::tag_checking);
    ia.load_start("r");
    EXPECT_EQ(get<int>(ia, "caf\xC3\xA9"), 7);
    EXPECT_EQ(get<int>(ia, "x\xE4\xB8\xAD"), 8);
    ia.load_end("r");
}

TEST_F(XmlUtf8LocaleNames, OtherNamesOutsideAsciiFailTheTagCheck) {
    // Same first byte, other character; a prefix; bytes the locale cannot convert.
    for (const char* wrong : {"caf\xC3\xA8", "caf", "caf\xC3\xA9\xC3\xA9", "caf\xC3"}) {
        std::wistringstream is(document());
        xml_wiarchive ia(is, flag::no_header | flag::tag_checking);
        ia.load_start("r");
        // The wrong name is expected to pass load_start and load, which stand outside the try. The
        // comparison with the document happens in load_end, which must throw stream_error.
        ia.load_start(wrong);
        int value = 0;
        ia.load(value);
        try {
            ia.load_end(wrong);
            ADD_FAILURE() << "accepted end tag for " << wrong;
        } catch (const kelvo::archive::archive_exception& e) {
            EXPECT_EQ(e.code, kelvo::archive::archive_exception::stream_error);
        }
    }
}

}  // namespace
