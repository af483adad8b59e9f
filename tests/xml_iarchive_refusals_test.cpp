// What the XML input archive refuses: bookkeeping attributes that do not read, repeat, imitate
// a bookkeeping name or are missing; malformed UTF-8; and how failures end on streams with an
// exception mask. Each document starts from what the output archive writes.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/export.hpp>
#include <kelvo/serialization/serialization.hpp>
#include <kelvo/serialization/string.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ios>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "xml_wiarchive_support.hpp"

namespace refusals {

// A class with a version, so that a stale version would show in what serialize sees.
struct versioned {
    int value = 0;
    std::wstring label;
    unsigned int seen_version = 99;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version) {
        seen_version = version;
        ar& KELVO_NVP(value) & KELVO_NVP(label);
    }
};

// A polymorphic class reached through a pointer: its start tag carries every bookkeeping
// attribute, the class name among them.
struct shape {
    virtual ~shape() = default;
    int sides = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(sides);
    }
};

struct square : shape {
    int edge = 0;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_BASE_OBJECT_NVP(shape) & KELVO_NVP(edge);
    }
};

// A class whose members are text only.
struct named {
    std::wstring name;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(name);
    }
};

}  // namespace refusals

KELVO_CLASS_VERSION(refusals::versioned, 3);
KELVO_CLASS_VERSION(refusals::square, 2);
KELVO_CLASS_VERSION(refusals::named, 1);
KELVO_CLASS_EXPORT(refusals::square, "refusals::square")

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::class_name_type;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;
using kelvo::archive::iterators::dataflow_exception;
using refusals::named;
using refusals::shape;
using refusals::square;
using refusals::versioned;
using xml_test::expect_outcome;
using xml_test::expected_error;
using xml_test::no_error;
using xml_test::syntax_error;
namespace flag = kelvo::archive;

const expected_error bad_utf8 = xml_test::dataflow_error(
    dataflow_exception::invalid_multibyte_conversion, "invalid multbyte/wide char conversion");

std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Replaces the one occurrence of `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What the application saves and loads: a versioned object, then a pointer to a square.
struct payload {
    versioned object;
    shape* pointer = nullptr;
    ~payload() { delete pointer; }

    template <class Archive>
    void serialize_into(Archive& ar) {
        ar& KELVO_NVP(object) & KELVO_NVP(pointer);
    }
};

// The document the output archive writes for the payload, in UTF-8.
std::string payload_document() {
    xml_test::scratch_file file;
    {
        std::wofstream os(file.path());
        xml_woarchive oa(os);
        payload p;
        p.object.value = 42;
        p.object.label = L"a <b> & \u00e9";
        auto* s = new square;
        s->sides = 4;
        s->edge = 7;
        p.pointer = s;
        p.serialize_into(oa);
    }
    return file.read_bytes();
}

// A document of tags and text only, in UTF-8.
std::string text_only_document() {
    xml_test::scratch_file file;
    {
        std::wofstream os(file.path());
        xml_woarchive oa(os);
        named n;
        n.name = L"x & y";
        oa << KELVO_NVP(n);
    }
    return file.read_bytes();
}

// Loads the payload from `bytes` read through a file, so that the archive's UTF-8 facet
// decodes them; checks the outcome and, on success, the values.
void load_payload(const std::string& bytes, const expected_error& expected,
                  std::ios_base::iostate mask = std::ios_base::goodbit) {
    xml_test::scratch_file file;
    file.write_bytes(bytes);
    std::wifstream is(file.path());
    is.exceptions(mask);
    payload p;
    expect_outcome(expected, [&] {
        xml_wiarchive ia(is);
        p.serialize_into(ia);
    });
    if (expected.kind == xml_test::error_kind::none) {
        EXPECT_EQ(p.object.value, 42);
        EXPECT_EQ(p.object.label, L"a <b> & \u00e9");
        EXPECT_EQ(p.object.seen_version, 3u);
        auto* s = dynamic_cast<square*>(p.pointer);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sides, 4);
        EXPECT_EQ(s->edge, 7);
    }
}

TEST(XmlIarchiveRefusals, ThePayloadDocumentCarriesEveryAttribute) {
    const std::string document = payload_document();
    EXPECT_NE(document.find("<object class_id=\"0\" tracking_level=\"0\" version=\"3\">"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<pointer class_id=\"1\" class_name=\"refusals::square\" "
                            "tracking_level=\"1\" version=\"2\" object_id=\"_0\">"),
              std::string::npos)
        << document;
    load_payload(document, no_error);
}

// One bookkeeping attribute of the payload's tags changed: a value that does not read as
// what the writer writes, the attribute given twice, a name that only begins with a
// bookkeeping name, or the attribute left out. None may load with a value of another tag.
TEST(XmlIarchiveRefusals, BookkeepingAttributesThatDoNotReadAreRefused) {
    const std::string document = payload_document();
    const std::string object_tag = "<object class_id=\"0\" tracking_level=\"0\" version=\"3\">";
    const std::string pointer_tag =
        "<pointer class_id=\"1\" class_name=\"refusals::square\" tracking_level=\"1\" "
        "version=\"2\" object_id=\"_0\">";
    struct row {
        int line;
        const std::string& tag;
        std::string from;
        std::string to;
    };
    const row rows[] = {
        // Values that do not read.
        {__LINE__, object_tag, "version=\"3\"", "version=\"-1\""},
        {__LINE__, object_tag, "version=\"3\"", "version=\"x\""},
        {__LINE__, object_tag, "version=\"3\"", "version=\"4294967296\""},
        {__LINE__, object_tag, "version=\"3\"", "version=\"\""},
        {__LINE__, pointer_tag, "object_id=\"_0\"", "object_id=\"14\""},
        {__LINE__, pointer_tag, "object_id=\"_0\"", "object_id=\"_x\""},
        {__LINE__, pointer_tag, "class_id=\"1\"", "class_id=\"2147483648\""},
        {__LINE__, pointer_tag, "class_id=\"1\"", "class_id=\"\""},
        {__LINE__, pointer_tag, "class_id=\"1\"", "class_id=\"1junk\""},
        {__LINE__, pointer_tag, "tracking_level=\"1\"", "tracking_level=\"2\""},
        {__LINE__, object_tag, "tracking_level=\"0\"", "tracking_level=\"yes\""},
        // Given twice.
        {__LINE__, object_tag, "version=\"3\"", "version=\"3\" version=\"3\""},
        {__LINE__, pointer_tag, "class_id=\"1\"", "class_id=\"1\" class_id_reference=\"1\""},
        {__LINE__, pointer_tag, "class_name=\"refusals::square\"",
         "class_name=\"refusals::\" class_name=\"square\""},
        {__LINE__, pointer_tag, "object_id=\"_0\"", "object_id=\"_0\" object_id_reference=\"_0\""},
        // Names that only begin with a bookkeeping name.
        {__LINE__, pointer_tag, "class_id=\"1\"", "class_idXYZ=\"1\""},
        {__LINE__, object_tag, "version=\"3\"", "versions=\"3\""},
        {__LINE__, pointer_tag, "object_id=\"_0\"", "object_idx=\"_0\""},
        {__LINE__, pointer_tag, "class_name=\"refusals::square\"",
         "class_name2=\"refusals::square\""},
        // Left out: the token the loading layer asks for is not in the tag.
        {__LINE__, object_tag, " version=\"3\"", ""},
        {__LINE__, object_tag, " class_id=\"0\"", ""},
        {__LINE__, object_tag, " tracking_level=\"0\"", ""},
        {__LINE__, pointer_tag, " class_name=\"refusals::square\"", ""},
        {__LINE__, pointer_tag, " object_id=\"_0\"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const std::string tag = replaced(r.tag, r.from, r.to);
        load_payload(replaced(document, r.tag, tag), syntax_error);
    }
    // Foreign attributes are still skipped, and white space around '=' is still taken.
    load_payload(replaced(document, "version=\"3\"", "lang=\"en\" version = \"3\" x=\"\""),
                 no_error);
}

TEST(XmlIarchiveRefusals, ClassNamesKeepEveryEscapedCharacter) {
    const char* const names[] = {"a\"b", "x<y>", "p&q", "it's", "&quot;&amp;", "\"<>&'"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::wostringstream os;
        {
            xml_woarchive oa(os, flag::no_header);
            oa.save_start("c");
            oa.vsave(class_name_type(name));
            oa.end_preamble();
            oa.save_end("c");
        }
        std::wistringstream is(os.str());
        xml_wiarchive ia(is, flag::no_header);
        char buffer[class_name_type::buffer_size] = {};
        class_name_type t(buffer);
        ia.load_start("c");
        ia.vload(t);
        ia.load_end("c");
        EXPECT_STREQ(buffer, name);
    }
    // Written by hand: the five entities, each decoded.
    std::wistringstream is(L"<c class_name=\"&quot;&apos;&lt;&gt;&amp;\">");
    xml_wiarchive ia(is, flag::no_header);
    char buffer[class_name_type::buffer_size] = {};
    class_name_type t(buffer);
    ia.load_start("c");
    ia.vload(t);
    EXPECT_STREQ(buffer, "\"'<>&");
}

// Malformed UTF-8 in each part of a document: overlong forms (C0 BC and E0 80 BC are '<'),
// surrogates, values above U+10FFFF and the 5- and 6-octet forms.
TEST(XmlIarchiveRefusals, MalformedUtf8IsRefusedWherever) {
    const std::string document = payload_document();
    struct row {
        int line;
        std::string from;
        std::string to;
    };
    const row rows[] = {
        // A '<' that a byte filter would not see, starting a tag, ...
        {__LINE__, "<value>42", "\xC0\xBCvalue>42"},
        {__LINE__, "<value>42", "\xE0\x80\xBCvalue>42"},
        {__LINE__, "<value>42", "\xF0\x80\x80\xBCvalue>42"},
        // ... or ending a text early.
        {__LINE__, "<label>", "<label>x\xC0\xBC/label>"},
        // Other malformed forms in text, in an attribute, in a name and in the header.
        {__LINE__, "<label>a", "<label>a\xED\xA0\x80"},
        {__LINE__, "<label>a", "<label>a\xF4\x90\x80\x80"},
        {__LINE__, "<label>a", "<label>a\xF8\x88\x80\x80\x80"},
        {__LINE__, "<label>a", "<label>a\xFD\xBF\xBF\xBF\xBF\xBF"},
        {__LINE__, "refusals::square", "refusals::squar\xC3\xA9\xED\xBF\xBF"},
        {__LINE__, "<value>42", "<valu\xC1\xA5>42"},
        {__LINE__, "encoding=\"UTF-8\"", "encoding=\"UTF-8\xC0\xBC\""},
    };
    // The file buffer treats refused octets near the end of a file as its end and throws
    // for them further in; padding after the document puts them in both places.
    const std::string padding = "\n" + std::string(70000, ' ');
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const std::string bad = replaced(document, r.from, r.to);
        for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::eofbit,
                                                  std::ios_base::failbit, std::ios_base::badbit}) {
            SCOPED_TRACE(mask);
            for (const bool padded : {false, true}) {
                SCOPED_TRACE(padded ? "padded" : "at the end");
                load_payload(padded ? bad + padding : bad, bad_utf8, mask);
            }
        }
    }
    // The same document, well-formed, loads.
    load_payload(document + padding, no_error);
}

// Characters XML 1.0 forbids (controls other than TAB, LF and CR, U+FFFE, U+FFFF, and as
// references also surrogates, NUL and values above U+10FFFF) are refused wherever they
// stand: the writer never produces them, and a parser that follows XML rejects the document.
TEST(XmlIarchiveRefusals, CharactersXmlForbidsAreRefused) {
    const std::string document = payload_document();
    struct row {
        int line;
        std::string from;
        std::string to;
        const expected_error& expected = syntax_error;
    };
    const row rows[] = {
        // References in text.
        {__LINE__, "<label>a", "<label>&#0;a"},
        {__LINE__, "<label>a", "<label>&#1;a"},
        {__LINE__, "<label>a", "<label>&#x1F;a"},
        {__LINE__, "<label>a", "<label>&#xFFFE;a"},
        {__LINE__, "<label>a", "<label>&#xFFFF;a"},
        {__LINE__, "<label>a", "<label>&#xD800;a"},
        {__LINE__, "<label>a", "<label>&#57343;a"},
        {__LINE__, "<label>a", "<label>&#x110000;a"},
        {__LINE__, "<label>a", "<label>&#4294967297;a"},
        {__LINE__, "<label>a", "<label>&#x00000000;a"},
        // Raw characters in text ...
        {__LINE__, "<label>a", std::string("<label>\0a", 9)},
        {__LINE__, "<label>a",
         "<label>\x01"
         "a"},
        {__LINE__, "<label>a",
         "<label>\x1B"
         "a"},
        {__LINE__, "<label>a",
         "<label>\x7F\x1F"
         "a"},
        {__LINE__, "<label>a",
         "<label>\xEF\xBF\xBE"
         "a"},
        {__LINE__, "<label>a",
         "<label>\xEF\xBF\xBF"
         "a"},
        // ... in a class name, in a foreign attribute's value, and in the header.
        {__LINE__, "refusals::square", "refusals::\x01square"},
        {__LINE__, "refusals::square", "refusals::\xEF\xBF\xBEsquare"},
        // (A start tag that does not read is reported as a stream error.)
        {__LINE__, "version=\"3\"", "lang=\"e\x02n\" version=\"3\"", xml_test::stream_error},
        {__LINE__, "version=\"3\"", "lang=\"\xEF\xBF\xBF\" version=\"3\"", xml_test::stream_error},
        {__LINE__, "standalone=\"yes\"", "standalone=\"yes\x01\""},
        {__LINE__, "<!DOCTYPE kelvo_serialization>", "<!DOCTYPE kelvo_serialization\x08>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        load_payload(replaced(document, r.from, r.to), r.expected);
    }
    // A DEL, the characters next to the forbidden ones, and the same as references, load.
    std::wistringstream is(
        L"<s>&#x9;&#xA;&#xD;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#1114111;\x7F"
        L"\uFFFD\U00010000\U0010FFFF</s>");
    xml_wiarchive ia(is, flag::no_header);
    std::wstring loaded;
    ia.load_start("s");
    ia.load(loaded);
    ia.load_end("s");
    EXPECT_EQ(loaded,
              L"\t\n\r \uD7FF\uE000\uFFFD\U00010000\U0010FFFF\U0010FFFF\x7F\uFFFD"
              L"\U00010000\U0010FFFF");
}

// Wide characters that no UTF-8 octets decode to, handed over by a stream without a
// conversion: surrogates, values above U+10FFFF and negative ones are refused as well.
TEST(XmlIarchiveRefusals, WideCharactersOutsideXmlAreRefused) {
    const wchar_t refused[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDFFF),
                               static_cast<wchar_t>(0xFFFE), static_cast<wchar_t>(0x110000),
                               static_cast<wchar_t>(-2),     static_cast<wchar_t>(0x0B)};
    for (const wchar_t c : refused) {
        SCOPED_TRACE(static_cast<long>(c));
        for (const bool in_class_name : {false, true}) {
            const std::wstring text = in_class_name
                                          ? L"<s class_name=\"a" + std::wstring(1, c) + L"\">x</s>"
                                          : L"<s>a" + std::wstring(1, c) + L"</s>";
            std::wistringstream is(text);
            xml_wiarchive ia(is, flag::no_header);
            std::wstring loaded = L"kept";
            expect_outcome(syntax_error, [&] {
                ia.load_start("s");
                ia.load(loaded);
            });
            EXPECT_EQ(loaded, L"kept");
        }
    }
}

// Runs f and reports whether it threw one of the library's exceptions: anything else fails
// the test.
template <class F>
bool throws_library_exception(F&& f) {
    try {
        f();
    } catch (const archive_exception&) {
        return true;
    } catch (const dataflow_exception&) {
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "foreign exception: " << e.what();
        return true;
    }
    return false;
}

const std::ios_base::iostate masks[] = {
    std::ios_base::eofbit,
    std::ios_base::failbit,
    std::ios_base::badbit,
    std::ios_base::eofbit | std::ios_base::failbit | std::ios_base::badbit,
};

// Whatever exception mask the caller sets, a valid document loads exactly, and one that does
// not load ends in one of the library's exceptions, never in the stream's own failure.
TEST(XmlIarchiveRefusals, ExceptionMasksChangeNothing) {
    const std::string document = payload_document();
    for (const std::ios_base::iostate mask : masks) {
        SCOPED_TRACE(mask);
        load_payload(document, no_error, mask);
        // From a wide string stream too, and through to the end of a document without header.
        {
            std::wistringstream is(widen(replaced(document, "\xC3\xA9", "&#xe9;")));
            is.exceptions(mask);
            payload p;
            EXPECT_FALSE(throws_library_exception([&] {
                xml_wiarchive ia(is);
                p.serialize_into(ia);
            }));
            EXPECT_EQ(p.object.value, 42);
        }
        {
            std::wistringstream is(L"<a>5</a><s>text</s>");
            is.exceptions(mask);
            int a = 0;
            std::wstring s;
            EXPECT_FALSE(throws_library_exception([&] {
                xml_wiarchive ia(is, flag::no_header);
                ia.load_start("a");
                ia.load(a);
                ia.load_end("a");
                ia.load_start("s");
                ia.load(s);
                ia.load_end("s");
            }));
            EXPECT_EQ(a, 5);
            EXPECT_EQ(s, L"text");
        }
        // Every document cut short, and a few damaged ones. The document holds no number:
        // numbers are read by the text primitive, whose end-of-input handling is its own.
        const std::string text_only = text_only_document();
        std::vector<std::string> failing;
        for (std::size_t n = 0; n < text_only.find("</named>") + 8; ++n)
            failing.push_back(text_only.substr(0, n));
        failing.push_back(replaced(text_only, "tracking_level=\"0\" version=\"1\"",
                                   "tracking_level=\"0\" version=\"x\""));
        failing.push_back(replaced(text_only, "<name>", "<name>&bogus;"));
        failing.push_back(replaced(text_only, "<name>", "\xC0\xBCname>"));
        failing.push_back(replaced(text_only, "</name>", "\xC0\xBC/name>"));
        for (const std::string& bad : failing) {
            SCOPED_TRACE(bad.size());
            xml_test::scratch_file file;
            file.write_bytes(bad);
            std::wifstream is(file.path());
            is.exceptions(mask);
            named n;
            EXPECT_TRUE(throws_library_exception([&] {
                xml_wiarchive ia(is);
                ia >> KELVO_NVP(n);
            }));
        }
    }
}

// Serves `prefix`, then `filler` characters without end (up to `limit`, so that a reader
// that does not stop is caught rather than run for ever), counting what was taken.
class endless_wstreambuf : public std::wstreambuf {
public:
    endless_wstreambuf(std::wstring prefix, wchar_t filler, std::size_t limit)
        : data_(std::move(prefix)), filler_(filler), limit_(limit) {}

    std::size_t served() const { return served_ - static_cast<std::size_t>(egptr() - gptr()); }

protected:
    int_type underflow() override {
        if (served_ >= limit_) return traits_type::eof();
        const std::size_t n = std::min<std::size_t>(256, limit_ - served_);
        window_.assign(n, filler_);
        for (std::size_t i = 0; i < n && served_ + i < data_.size(); ++i)
            window_[i] = data_[served_ + i];
        served_ += n;
        setg(window_.data(), window_.data(), window_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    std::wstring data_;
    wchar_t filler_;
    std::size_t limit_;
    std::size_t served_ = 0;
    std::wstring window_;
};

TEST(XmlIarchiveRefusals, WindUpReadsABoundedAmount) {
    const std::wstring header = widen(payload_document()).substr(0, 200);
    const std::wstring root = header.substr(0, header.find(L"<object"));
    const std::size_t limit = kelvo::archive::basic_xml_grammar<wchar_t>::windup_limit;
    // Trailing data without a '>', and a stream that never ends.
    for (const wchar_t filler : {L'x', L' '}) {
        endless_wstreambuf buffer(root, filler, std::size_t(1) << 22);
        std::wistream is(&buffer);
        { xml_wiarchive ia(is); }
        EXPECT_LE(buffer.served(), root.size() + limit);
        EXPECT_GE(buffer.served(), root.size() + limit - 1);
    }
    // The root end tag is still consumed after white space.
    std::wistringstream is(root + std::wstring(500, L'\n') + L"</kelvo_serialization>rest");
    { xml_wiarchive ia(is); }
    EXPECT_EQ(std::wstring(std::istreambuf_iterator<wchar_t>(is), {}), L"rest");
}

// With the no-header flag the application may read the header itself, when it chooses.
TEST(XmlIarchiveRefusals, InitReadsTheHeaderOnRequest) {
    const std::wstring document =
        L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
        L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"0\"><a>5</a>";
    std::wistringstream is(document);
    xml_wiarchive ia(is, flag::no_header);
    EXPECT_EQ(is.tellg(), 0);
    ia.init();
    EXPECT_EQ(ia.get_library_version(), 0u);
    int a = 0;
    ia.load_start("a");
    ia.load(a);
    ia.load_end("a");
    EXPECT_EQ(a, 5);

    std::wistringstream other(L"<a>5</a>");
    xml_wiarchive ib(other, flag::no_header);
    expect_outcome(syntax_error, [&] { ib.init(); });
}

}  // namespace
