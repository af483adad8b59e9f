/*
 * Feeds the wide XML input archive damaged, truncated or oversized input and checks which error
 * ends each load, and that the destination keeps its old content. Table tests build document_row
 * lists that run_rows plays through a fresh stream and archive per row, while the other tests
 * drive an archive step by step to look at buffers and stream position. The load helpers keep to
 * the archive's call order: load_start, then tokens or a value, then load_end. The last two tests
 * write one sample document, cut or corrupt it byte by byte, and replay the same loads through
 * loads_fail.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "xml_wiarchive_support.hpp"

namespace {

using kelvo::archive::archive_exception;
using kelvo::archive::class_id_type;
using kelvo::archive::class_name_type;
using kelvo::archive::object_id_type;
using kelvo::archive::tracking_type;
using kelvo::archive::version_type;
using kelvo::archive::xml_archive_exception;
using kelvo::archive::xml_wiarchive;
using kelvo::archive::xml_woarchive;
using kelvo::archive::iterators::dataflow_exception;
using xml_test::archive_error;
using xml_test::dataflow_error;
using xml_test::expect_outcome;
using xml_test::expected_error;
using xml_test::no_error;
using xml_test::stream_error;
using xml_test::syntax_error;
namespace flag = kelvo::archive;

// The archive's constructor reads this only up to the '>' of the root tag. The final newline stays
// in the stream, as the destructor test's leftover text shows.
const std::wstring header =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    L"<!DOCTYPE kelvo_serialization>\n"
    L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"1\">\n";

const expected_error too_short =
    archive_error(archive_exception::array_size_too_short, "array size too short");
const expected_error name_too_long =
    archive_error(archive_exception::class_name_too_long, "class name too long");
const expected_error no_narrow_form = dataflow_error(
    dataflow_exception::invalid_multibyte_conversion, "invalid multbyte/wide char conversion");

using operations = std::function<void(xml_wiarchive&, std::wistream&)>;

// A document (after the standard header unless `whole` is set), the archive's flags, what
// the application loads, and how it must end.
struct document_row {
    // Filled with __LINE__ and put in the trace, so that a failure inside the shared loop names
    // the row it came from.
    int line;
    std::wstring text;
    // Set when the header itself is under test, or when there must be none.
    bool whole;
    // Goes to the constructor unchanged. With 0 a header is expected and end-tag names are not
    // compared.
    unsigned int flags;
    // May be null when constructing the archive is the whole test. run_rows checks for that first,
    // because calling an empty std::function throws.
    operations ops;
    expected_error expected;
};

void run_rows(const std::vector<document_row>& rows) {
    for (const document_row& row : rows) {
        SCOPED_TRACE(row.line);
        std::wistringstream is(row.whole ? row.text : header + row.text);
        // The archive is built and destroyed inside the callable, so a constructor failure and a
        // failed load are judged the same way. When a load throws, the destructor has already run
        // by the time the outcome is compared.
        expect_outcome(row.expected, [&] {
            xml_wiarchive ia(is, row.flags);
            if (row.ops) row.ops(ia, is);
        });
    }
}

// Reads one whole element and drops the number, as callers care only about how the sequence ends.
// A number that does not parse gets past load and is reported by load_end.
void load_int(xml_wiarchive& ia, const char* name) {
    int value = 0;
    ia.load_start(name);
    ia.load(value);
    ia.load_end(name);
}

// Loads into a wide string, so characters outside ASCII need no narrowing and the result does not
// hang on the C locale.
void load_text(xml_wiarchive& ia, const char* name) {
    std::wstring value;
    ia.load_start(name);
    ia.load(value);
    ia.load_end(name);
}

TEST(XmlIarchiveErrors, HeaderFailuresAreThrownByTheConstructor) {
    const auto newer = archive_error(archive_exception::unsupported_version, "unsupported version");
    const auto signature = archive_error(archive_exception::invalid_signature, "invalid signature");
    // Puts the given attributes in a root tag that is otherwise complete. The end tag is there so
    // that an accepted header also leaves the destructor a normal ending to read.
    const auto root = [](const wchar_t* attributes) {
        return L"<?xml version=\"1.0\"?>\n<!DOCTYPE kelvo_serialization>\n<kelvo_serialization " +
               std::wstring(attributes) + L">\n</kelvo_serialization>\n";
    };
    // Versions 0 and 1 are accepted. 2 and 4294967295 parse but are newer than supported, while
    // 4294967296 no longer fits 32 bits and so fails as syntax, just as -1 does. The signature
    // must match as a whole: one extra underscore is enough to refuse it.
    run_rows({
        {__LINE__, L"", true, 0, nullptr, syntax_error},
        {__LINE__, L"<?xml version=\"1.0\"?>", true, 0, nullptr, syntax_error},
        {__LINE__, L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>", true, 0, nullptr,
         syntax_error},
        {__LINE__, L"<?xml version=\"2.0\"?>", true, 0, nullptr, syntax_error},
        {__LINE__, L"22 serialization::archive 19", true, 0, nullptr, syntax_error},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"1\""), true, 0, nullptr,
         no_error},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"0\""), true, 0, nullptr,
         no_error},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"2\""), true, 0, nullptr,
         newer},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"4294967295\""), true, 0,
         nullptr, newer},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"4294967296\""), true, 0,
         nullptr, syntax_error},
        {__LINE__, root(L"signature=\"kelvo_serialization\" version=\"-1\""), true, 0, nullptr,
         syntax_error},
        {__LINE__, root(L"signature=\"kelvo_serialization\""), true, 0, nullptr, syntax_error},
        {__LINE__, root(L"signature=\"other\" version=\"1\""), true, 0, nullptr, signature},
        {__LINE__, root(L"signature=\"kelvo_serialization_\" version=\"1\""), true, 0, nullptr,
         signature},
        // With the no-header flag the same text is not a header but the first element.
        {__LINE__, L"<a>5</a>", true, flag::no_header,
         [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); }, no_error},
    });
}

TEST(XmlIarchiveErrors, LibraryVersionComesFromTheRootTag) {
    // The root says 0 and b says 1, so an answer taken from the wrong tag can be told from the
    // right one.
    std::wistringstream is(
        L"<?xml version=\"1.0\"?><!DOCTYPE kelvo_serialization>"
        L"<kelvo_serialization signature=\"kelvo_serialization\" version=\"0\">"
        L"<a><b version=\"1\"><c>");
    xml_wiarchive ia(is);
    EXPECT_EQ(ia.get_library_version(), 0u);
    // The root's version is not an element's: an element whose tag carries no version
    // attribute refuses a version token rather than answer with an earlier tag's.
    version_type v(99);
    ia.load_start("a");
    expect_outcome(syntax_error, [&] { ia.vload(v); });
    // 99 occurs nowhere in the document, so finding it here shows that the refused vload wrote
    // nothing.
    EXPECT_EQ(v, version_type(99));
    ia.load_start("b");
    ia.vload(v);
    EXPECT_EQ(v, version_type(1));
    ia.load_start("c");
    // The thrown error carries this check: v already holds the 1 from b, so its value alone could
    // not tell a refusal from a stale answer.
    expect_outcome(syntax_error, [&] { ia.vload(v); });
    EXPECT_EQ(v, version_type(1));
}

TEST(XmlIarchiveErrors, TagFailures) {
    // The constructor has finished by the time this runs, so the failed state meets load_start and
    // not the header.
    const auto fail_then_load = [](xml_wiarchive& ia, std::wistream& is) {
        is.setstate(std::ios_base::failbit);
        ia.load_start("a");
    };
    // Wraps the inner element in o so that its end tag is a nested one, whose name can be checked.
    // The lambda keeps only the pointer, so inner must outlive it, as string literals do.
    const auto nested = [](const char* inner) {
        return [inner](xml_wiarchive& ia, std::wistream&) {
            ia.load_start("o");
            load_int(ia, inner);
            ia.load_end("o");
        };
    };
    run_rows({
        {__LINE__, L"<a>1</a>", false, 0, fail_then_load, stream_error},
        {__LINE__, L"< a>1</a>", false, 0, nested("a"), stream_error},
        // An empty element holds neither a child element nor a number.
        {__LINE__, L"<a/><b>1</b>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) {
             ia.load_start("a");
             // No load_end comes in between, so b is asked for as a child of a although the text
             // has it as a sibling.
             ia.load_start("b");
         },
         stream_error},
        {__LINE__, L"<a/>1</x>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); }, syntax_error},
        {__LINE__, L"<a version", false, 0,
         [](xml_wiarchive& ia, std::wistream&) { ia.load_start("a"); }, stream_error},
        {__LINE__, L"", false, 0, [](xml_wiarchive& ia, std::wistream&) { ia.load_start("a"); },
         stream_error},
        {__LINE__, L"<a>1</ a>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); }, stream_error},
        {__LINE__, L"<a>1</a", false, 0,
         [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); }, stream_error},
        {__LINE__, L"<a>1", false, 0, [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); },
         stream_error},
        // End-tag names: nested ones only, and only with the tag-check flag.
        {__LINE__, L"<o><i>1</j></o>", false, flag::tag_checking, nested("i"), stream_error},
        {__LINE__, L"<o><i>1</j></o>", false, 0, nested("i"), no_error},
        {__LINE__, L"<o><i>1</i></p>", false, flag::tag_checking, nested("i"), no_error},
        {__LINE__, L"<o><i>1</i></o>", false, flag::tag_checking, nested("i"), no_error},
        {__LINE__, L"<o><i>1</ii></o>", false, flag::tag_checking, nested("i"), stream_error},
        {__LINE__, L"<o><ii>1</i></o>", false, flag::tag_checking, nested("ii"), stream_error},
        {__LINE__, L"<o><\u00e9>1</\u00e9></o>", false, flag::tag_checking, nested("\xc3\xa9"),
         stream_error},
        {__LINE__, L"<o><\u00e9>1</\u00e9></o>", false, flag::tag_checking, nested("\xe9"),
         stream_error},
        // A null name reads nothing.
        {__LINE__, L"<a>1</a>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) {
             ia.load_start(nullptr);
             ia.load_end(nullptr);
             // Succeeds only if the two calls with a null name left the stream in front of the a
             // tag.
             load_int(ia, "a");
         },
         no_error},
        // A number that does not read leaves failbit set; the next read reports it.
        {__LINE__, L"<a>x</a>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) { load_int(ia, "a"); }, stream_error},
        {__LINE__, L"<b>QUJD\n</b>", false, 0,
         [](xml_wiarchive& ia, std::wistream&) {
             unsigned char bytes[3];
             ia.load_start("b");
             // QUJD is valid base64 for exactly the 3 bytes asked for, so the refusal must come
             // from a character outside those four.
             ia.load_binary(bytes, 3);
         },
         dataflow_error(dataflow_exception::not_base64_character,
                        "attempt to decode a value not in base64 char set")},
    });
}

TEST(XmlIarchiveErrors, TextFailuresLeaveTheDestinationUnchanged) {
    // In turn: an unknown entity, a hex reference with a capital X where XML wants a small one, a
    // reference without its semicolon, a bare ampersand, and text that no tag ends.
    const char* const texts[] = {"<s>a&bogus;b</s>", "<s>&#X41;</s>", "<s>&#65</s>",
                                 "<s>tom & jerry</s>", "<s>no end"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::wstring body(text, text + std::strlen(text));
        // Each form picks one load overload and gets its own stream and archive, so no result
        // depends on what an earlier failure consumed.
        for (int form = 0; form < 4; ++form) {
            std::wistringstream is(header + body);
            xml_wiarchive ia(is);
            ia.load_start("s");
            std::wstring ws = L"kept";
            std::string s = "kept";
            wchar_t wbuf[8] = L"kept";
            char buf[8] = "kept";
            expect_outcome(syntax_error, [&] {
                if (form == 0) ia.load(ws);
                if (form == 1) ia.load(s);
                if (form == 2) ia.load(wbuf, 8);
                if (form == 3) ia.load(buf, 8);
            });
            // Only the destination of the current form was passed to a load; the other three match
            // trivially.
            EXPECT_EQ(ws, L"kept");
            EXPECT_EQ(s, "kept");
            EXPECT_STREQ(wbuf, L"kept");
            EXPECT_STREQ(buf, "kept");
        }
    }
}

TEST(XmlIarchiveErrors, BufferLoadsNeverWritePastTheirCapacity) {
    // Each load below uses up one element: two wide, two narrow, then two empty ones. Adding a
    // load means adding an element here.
    std::wistringstream is(header + L"<s>xyz</s><s>xyz</s><s>xyz</s><s>xyz</s><s></s><s></s>");
    xml_wiarchive ia(is);

    // The fill character shows which positions a load has written.
    wchar_t wide[6] = {L'#', L'#', L'#', L'#', L'#', L'#'};
    ia.load_start("s");
    expect_outcome(too_short, [&] { ia.load(wide, 3); });
    // xyz needs 4 places with its terminator. With a capacity of 3, index 3 is the first place out
    // of bounds.
    EXPECT_EQ(wide[3], L'#');
    // A refusal for lack of room leaves the archive usable: the end tag is still found and the
    // next element loads normally.
    ia.load_end("s");
    ia.load_start("s");
    ia.load(wide, 4);
    // The explicit length of 5 carries the comparison past the terminator: index 3 must hold it
    // and index 4 must still be the fill.
    EXPECT_EQ(std::wstring(wide, 5), std::wstring(L"xyz\0#", 5));
    ia.load_end("s");

    char narrow[6] = {'#', '#', '#', '#', '#', '#'};
    ia.load_start("s");
    expect_outcome(too_short, [&] { ia.load(narrow, 3); });
    EXPECT_EQ(narrow[3], '#');
    ia.load_end("s");
    ia.load_start("s");
    ia.load(narrow, 4);
    EXPECT_EQ(std::string(narrow, 5), std::string("xyz\0#", 5));
    ia.load_end("s");

    // An empty text needs room for its terminator only; no room at all is too short.
    ia.load_start("s");
    expect_outcome(too_short, [&] { ia.load(narrow, 0); });
    ia.load_end("s");
    ia.load_start("s");
    ia.load(wide, 1);
    EXPECT_EQ(wide[0], L'\0');
    ia.load_end("s");
}

// No size is passed along, so buffer needs room for at least class_name_type::buffer_size
// characters. The element is left open, as the callers' documents have no end tag for it.
void load_class_name(xml_wiarchive& ia, char* buffer) {
    class_name_type t(buffer);
    ia.load_start("c");
    ia.vload(t);
}

TEST(XmlIarchiveErrors, ClassNamesMustFitTheTokenBuffer) {
    xml_test::global_c_locale utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    struct row {
        int line;
        std::wstring name;
        expected_error expected;
        std::string narrow;
    };
    // The limit is 127 bytes in narrow form, not 127 characters: 63 two-byte letters and one n
    // make 63 * 2 + 1 = 127 and fit, while 64 such letters make 128 and do not.
    const row rows[] = {
        {__LINE__, std::wstring(127, L'n'), no_error, std::string(127, 'n')},
        {__LINE__, std::wstring(128, L'n'), name_too_long, ""},
        {__LINE__, std::wstring(63, L'\u00e9') + L'n', no_error,
         [] {
             std::string s;
             for (int i = 0; i < 63; ++i)
                 s += "\xc3\xa9";
             return s + "n";
         }()},
        // 127 characters, but 128 bytes in narrow form.
        {__LINE__, std::wstring(64, L'\u00e9'), name_too_long, ""},
        // A lone surrogate is no XML character: the tag is refused before the name is narrowed.
        {__LINE__, L"a" + std::wstring(1, static_cast<wchar_t>(0xD800)), syntax_error, ""},
        {__LINE__, L"a&amp;b&lt;c&gt;", no_error, "a&b<c>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        // The name goes into the attribute as it stands, so the archive has to decode the
        // entities: a&amp;b&lt;c&gt; loads as a&b<c>.
        std::wistringstream is(header + L"<c class_name=\"" + r.name + L"\">");
        xml_wiarchive ia(is);
        // One place more than a token may use, so that the untouched check also covers the
        // position just past its end.
        char buffer[class_name_type::buffer_size + 1];
        std::memset(buffer, '#', sizeof buffer);
        expect_outcome(r.expected, [&] { load_class_name(ia, buffer); });
        if (r.expected.kind == xml_test::error_kind::none) {
            EXPECT_EQ(std::string(buffer), r.narrow);
        } else {
            // The token is left as it was.
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        }
    }
}

TEST(XmlIarchiveErrors, CharactersWithoutNarrowFormAreRefused) {
    // In the "C" locale nothing above ASCII has a narrow form.
    xml_test::global_c_locale c_locale("C");
    // One item for each narrow destination: a string, a character buffer and a class name.
    std::wistringstream is(header + L"<s>caf\u00e9</s><s>caf\u00e9</s><c class_name=\"\u00e9\">");
    xml_wiarchive ia(is);
    std::string s = "kept";
    ia.load_start("s");
    expect_outcome(no_narrow_form, [&] { ia.load(s); });
    EXPECT_EQ(s, "kept");
    // The refused text does not block the archive; its end tag can still be read.
    ia.load_end("s");
    // Ample for the four letters and a terminator, so lack of room cannot be what stops the load.
    char buffer[16];
    ia.load_start("s");
    expect_outcome(no_narrow_form, [&] { ia.load(buffer, sizeof buffer); });
    ia.load_end("s");
    char name[class_name_type::buffer_size] = "kept";
    expect_outcome(no_narrow_form, [&] { load_class_name(ia, name); });
    EXPECT_STREQ(name, "kept");
}

TEST(XmlIarchiveErrors, DestructorNeverThrows) {
    const std::wstring cases[] = {
        header,                                // no root end tag at all
        header + L"<a>1</a>",                  // not at an end tag
        header + L"garbage",                   // no '>' anywhere
        header + L"</kelvo_serialization>\n",  // the normal case
    };
    for (const std::wstring& text : cases) {
        std::wistringstream is(text);
        // The archive dies at the end of the block inside the macro, so the destructor is covered
        // along with the constructor.
        EXPECT_NO_THROW({ xml_wiarchive ia(is); });
    }
    // A failed stream is not read at destruction.
    std::wistringstream is(header + L"</kelvo_serialization> rest");
    {
        xml_wiarchive ia(is);
        // Set before the closing brace, so the destructor finds the stream already failed.
        is.setstate(std::ios_base::failbit);
    }
    is.clear();
    // The text starts with the newline after the root start tag, exactly where the constructor
    // stopped, so the destructor took nothing.
    EXPECT_EQ(std::wstring(std::istreambuf_iterator<wchar_t>(is), {}),
              L"\n</kelvo_serialization> rest");
    // A stream whose buffer throws on every read.
    std::wistringstream throwing(header + L"</kelvo_serialization>");
    {
        xml_wiarchive ia(throwing);
        // From here on the stream throws when one of these bits gets set. Installing the mask
        // throws nothing itself, since no bit is set yet.
        throwing.exceptions(std::ios_base::eofbit | std::ios_base::failbit | std::ios_base::badbit);
        throwing.rdbuf()->pubseekoff(0, std::ios_base::end);
    }
}

TEST(XmlIarchiveErrors, InvalidUtf8InTheFileIsAnError) {
    xml_test::scratch_file file;
    // The header is plain ASCII, so converting it character by character loses nothing.
    std::string bytes(header.begin(), header.end());
    // The bytes FF and FE never occur in UTF-8. The load of s already has to fail on them; t is
    // not asked for.
    file.write_bytes(bytes + "<s>ab\xff\xfe</s>\n<t a=\"\xc3\">x</t>\n");
    std::wifstream is(file.path());
    xml_wiarchive ia(is);
    ia.load_start("s");
    std::wstring s;
    expect_outcome(no_narrow_form, [&] { ia.load(s); });
}

// A document written by the output archive with one item of each kind.
std::string sample_document() {
    xml_test::scratch_file file;
    {
        // The archive is declared after the stream and so is destroyed first. Both are gone before
        // the file is read back, which leaves the document finished and flushed.
        std::wofstream os(file.path());
        xml_woarchive oa(os);
        oa.save_start("obj");
        // load_sample reads these tokens and elements back in the same order, so a change here
        // needs the same change there.
        oa.vsave(class_id_type(2));
        oa.vsave(class_name_type("my_class"));
        oa.vsave(tracking_type(true));
        oa.vsave(version_type(3));
        oa.vsave(object_id_type(5));
        oa.end_preamble();
        oa.save_start("n");
        oa.end_preamble();
        oa.save(123456);
        oa.save_end("n");
        oa.save_start("s");
        oa.end_preamble();
        // Holds an escaped character, a two-byte and a three-byte one, so cuts and corruptions
        // also land inside an entity and inside multi-byte sequences.
        oa.save(std::wstring(L"a&b\u00e9\u4e2d"));
        oa.save_end("s");
        // Seven is not a multiple of three, so the base64 text ends in an incomplete group.
        const unsigned char bytes[7] = {1, 2, 3, 4, 5, 6, 7};
        oa.save_start("bin");
        oa.save_binary(bytes, sizeof bytes);
        oa.save_end("bin");
        oa.save_end("obj");
    }
    return file.read_bytes();
}

void load_sample(xml_wiarchive& ia) {
    ia.load_start("obj");
    class_id_type cid;
    ia.vload(cid);
    // The token writes the name into this array, which therefore has to be of full token size.
    char name[class_name_type::buffer_size];
    class_name_type cn(name);
    ia.vload(cn);
    tracking_type tracking;
    ia.vload(tracking);
    version_type version;
    ia.vload(version);
    object_id_type oid;
    ia.vload(oid);
    load_int(ia, "n");
    load_text(ia, "s");
    unsigned char bytes[7];
    ia.load_start("bin");
    ia.load_binary(bytes, sizeof bytes);
    ia.load_end("bin");
    ia.load_end("obj");
}

// Runs the sample's loads over `bytes`; true if they threw one of the library's exceptions.
bool loads_fail(const std::string& bytes) {
    xml_test::scratch_file file;
    file.write_bytes(bytes);
    std::wifstream is(file.path());
    try {
        // Tag checking turns a damaged name in a nested end tag into an error, where it would
        // otherwise go unnoticed.
        xml_wiarchive ia(is, flag::tag_checking);
        load_sample(ia);
    } catch (const archive_exception&) {
        return true;
    } catch (const dataflow_exception&) {
        return true;
    } catch (const std::exception& e) {
        // Records the failure without stopping, so the caller's loop goes on to its remaining
        // inputs.
        ADD_FAILURE() << "foreign exception: " << e.what();
        return true;
    }
    return false;
}

TEST(XmlIarchiveErrors, EveryPrefixOfADocumentEndsInAnException) {
    xml_test::global_c_locale utf8("C.UTF-8");
    const std::string document = sample_document();
    // Without this, a sample that never loads would make each shorter prefix look right.
    ASSERT_FALSE(loads_fail(document));
    // Once the last item's end tag is complete, only the root end tag is missing, which the
    // destructor reads without reporting anything.
    const std::size_t complete = document.find("</obj>") + 6;
    for (std::size_t n = 0; n < document.size(); ++n) {
        SCOPED_TRACE(n);
        // A prefix of complete - 1 bytes lacks the final '>' and must fail; one of complete bytes
        // must load.
        EXPECT_EQ(loads_fail(document.substr(0, n)), n < complete);
    }
}

TEST(XmlIarchiveErrors, CorruptedBytesEndInALibraryException) {
    xml_test::global_c_locale utf8("C.UTF-8");
    const std::string document = sample_document();
    // Markup characters break the structure, FF is invalid in UTF-8, and the zero byte is no XML
    // character. The 9 can leave the markup intact and change only a number, a version or the
    // encoded data.
    const char replacements[] = {'<', '>', '&', '"', '\xff', '\0', '9'};
    for (std::size_t i = 0; i < document.size(); ++i) {
        for (char c : replacements) {
            // Starts from the intact sample each time, so no more than one byte differs.
            std::string corrupted = document;
            // The byte may already equal c, and some changes do no harm, so the result of
            // loads_fail is not checked. It reports foreign exceptions by itself.
            corrupted[i] = c;
            loads_fail(corrupted);  // any outcome but a foreign exception, a crash or a hang
        }
    }
}

}  // namespace
