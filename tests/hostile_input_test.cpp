// Input archives fed malformed, lying or truncated data: each case must end in one of the
// library's exceptions (or load cleanly where the data is in fact well formed), never in a
// crash, a hang, a write outside a buffer or memory out of proportion to the input.
//
// Also replays the inputs the fuzzers found, from fuzz/regressions/.

#include <gtest/gtest.h>

#include "utf8_encoding.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/binary_wiarchive.hpp>
#include <kelvo/archive/binary_woarchive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/archive/xml_wiarchive.hpp>
#include <kelvo/archive/xml_woarchive.hpp>
#include <kelvo/serialization/serialization.hpp>

#include "support/harness_binary_wiarchive.hpp"
#include "support/harness_text_wiarchive.hpp"
#include "support/harness_utf8_facet.hpp"
#include "support/harness_xml_grammar.hpp"
#include "support/harness_xml_scanner_vs_grammar.hpp"
#include "support/harness_xml_wiarchive.hpp"

// --- memory accounting ----------------------------------------------------------------------
// Every allocation through the global operator new is counted, so that a test can tell the
// peak of live memory while it loads a hostile archive.

#include "counting_operator_new.hpp"

namespace {

namespace ka = kelvo::archive;
using ka::archive_exception;
using ka::xml_archive_exception;
using ka::iterators::dataflow_exception;

// The growth of live memory while `f` runs, above what was live when it started.
std::size_t peak_growth(const std::function<void()>& f) {
    const std::size_t base = live_bytes.load();
    peak_bytes.store(base);
    f();
    return peak_bytes.load() - base;
}

// What a hostile load may cost: a fixed allowance for the archive object, its grammar and
// one bounded read chunk, plus a small multiple of the input.
constexpr std::size_t fixed_allowance = 2u << 20;
std::size_t memory_bound(std::size_t input_bytes) {
    return fixed_allowance + 16 * input_bytes;
}

enum class outcome { clean, library_error };

// Runs `load`, telling a clean end from one of the library's exceptions. Any other exception
// fails the test where it escapes.
outcome run_load(const std::function<void()>& load) {
    try {
        load();
        return outcome::clean;
    } catch (const archive_exception&) {
        return outcome::library_error;
    } catch (const dataflow_exception&) {
        return outcome::library_error;
    }
}

// --- archive pieces -------------------------------------------------------------------------

template <class OArchive>
std::wstring header_of() {
    std::wostringstream os;
    { OArchive oa(os, 0); }
    return os.str();
}

// Appends the native image of `value` to a binary archive, in 4-byte units.
template <class T>
void put_native(std::wstring& units, T value) {
    unsigned char bytes[(sizeof(T) + 3) / 4 * 4] = {};
    std::memcpy(bytes, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
        std::uint32_t unit;
        std::memcpy(&unit, bytes + i, 4);
        units.push_back(static_cast<wchar_t>(unit));
    }
}

using kelvo_test::to_utf8;

// A file holding exactly `bytes`, removed with the object.
class temp_file {
public:
    explicit temp_file(const std::string& bytes) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kelvo_hostile_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~temp_file() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An XML document with the library's own header and trailer around `body`, as UTF-8.
std::string xml_document(const std::string& body) {
    const std::wstring header = header_of<ka::xml_woarchive>();
    const std::wstring trailer = L"</kelvo_serialization>\n";
    const std::wstring::size_type end = header.rfind(trailer);
    return to_utf8(header.substr(0, end)) + body + to_utf8(trailer);
}

// Loads one string element <s>...</s> from the UTF-8 bytes of a whole document, read from a
// file through the facet the archive installs.
template <class String>
outcome load_xml_string_from_bytes(const std::string& document, String& out) {
    temp_file file(document);
    std::wifstream is(file.path(), std::ios::binary);
    return run_load([&] {
        ka::xml_wiarchive ia(is, 0);
        ia.load_start("s");
        ia.load(out);
        ia.load_end("s");
    });
}

// --- length prefixes that lie ----------------------------------------------------------------

const std::uint64_t lying_lengths[] = {0xFFFFFFFFull, 1ull << 40, 1ull << 63};

TEST(HostileLengthPrefix, BinaryStringsEndInAnExceptionWithBoundedMemory) {
    for (const std::uint64_t length : lying_lengths) {
        std::wstring units = header_of<ka::binary_woarchive>();
        put_native(units, static_cast<std::size_t>(length));
        units += L"abcdefgh";  // some characters, far fewer than promised
        const std::size_t input = units.size() * sizeof(wchar_t);
        SCOPED_TRACE(length);
        for (int kind = 0; kind < 4; ++kind) {
            std::wistringstream is(units);
            const std::size_t growth = peak_growth([&] {
                outcome o = run_load([&] {
                    ka::binary_wiarchive ia(is, 0);
                    std::string s;
                    std::wstring ws;
                    char buffer[16];
                    wchar_t wbuffer[16];
                    if (kind == 0) ia.load(s);
                    if (kind == 1) ia.load(ws);
                    if (kind == 2) ia.load(buffer, sizeof buffer);
                    if (kind == 3) ia.load(wbuffer, 16);
                });
                EXPECT_EQ(o, outcome::library_error) << "kind " << kind;
            });
            EXPECT_LT(growth, memory_bound(input)) << "kind " << kind;
        }
    }
}

TEST(HostileLengthPrefix, TextStringsEndInAnExceptionWithBoundedMemory) {
    // Decimal lengths, with what an unsigned extraction makes of a negative one.
    const char* const lengths[] = {"4294967295", "1099511627776", "9223372036854775808", "-1"};
    for (const char* length : lengths) {
        const std::wstring text = header_of<ka::text_woarchive>() + L" " +
                                  std::wstring(length, length + std::strlen(length)) + L" abcdefgh";
        SCOPED_TRACE(length);
        for (int kind = 0; kind < 4; ++kind) {
            std::wistringstream is(text);
            const std::size_t growth = peak_growth([&] {
                outcome o = run_load([&] {
                    ka::text_wiarchive ia(is, 0);
                    std::string s;
                    std::wstring ws;
                    char buffer[16];
                    wchar_t wbuffer[16];
                    if (kind == 0) ia.load(s);
                    if (kind == 1) ia.load(ws);
                    if (kind == 2) ia.load(buffer, sizeof buffer);
                    if (kind == 3) ia.load(wbuffer, 16);
                });
                EXPECT_EQ(o, outcome::library_error) << "kind " << kind;
            });
            EXPECT_LT(growth, memory_bound(text.size() * sizeof(wchar_t))) << "kind " << kind;
        }
    }
}

TEST(HostileLengthPrefix, NegativeTextCountsAndIdsAreRefusedOrBounded) {
    // "-1" where an unsigned number is read: the extraction wraps it without failbit.
    const std::wstring text = header_of<ka::text_woarchive>() + L" -1 -1";
    std::wistringstream is(text);
    ka::text_wiarchive ia(is, 0);
    ka::version_type version;
    ka::object_id_type id;
    const outcome o = run_load([&] {
        ia.vload(version);
        ia.vload(id);
    });
    // Either refused here, or handed on as the largest value (which the core layer then
    // refuses as a version or id out of range); never a crash.
    if (o == outcome::clean) {
        EXPECT_EQ(version, ka::version_type(0xFFFFFFFFu));
        EXPECT_EQ(id, ka::object_id_type(0xFFFFFFFFu));
    }
}

// A negative decimal text where the format has an unsigned count must not be acted on: the
// extraction turns "-4294967295" into 1 and "-4294967294" into 2, which the data behind it
// can satisfy, so that a malformed archive would load as if it were well formed.
TEST(HostileLengthPrefix, NegativeTextLengthsAreRefused) {
    const char* const lengths[] = {"-4294967295", "-4294967294", "-0"};
    for (const char* length : lengths) {
        const std::wstring text = header_of<ka::text_woarchive>() + L" " +
                                  std::wstring(length, length + std::strlen(length)) + L" ab";
        SCOPED_TRACE(length);
        for (int kind = 0; kind < 3; ++kind) {
            std::wistringstream is(text);
            EXPECT_EQ(run_load([&] {
                          ka::text_wiarchive ia(is, 0);
                          std::string s;
                          std::wstring ws;
                          unsigned int u = 0;
                          if (kind == 0) ia.load(s);
                          if (kind == 1) ia.load(ws);
                          if (kind == 2) ia.load(u);
                      }),
                      outcome::library_error)
                << "kind " << kind;
        }
    }
}

// --- pointer-form loads into a buffer one too small -------------------------------------------

// Loads a stored string of `stored` characters into a buffer of `capacity` characters that
// sits inside a larger, marked one; returns whether the load succeeded and checks that
// nothing past the buffer was touched.
template <class IArchive, class Ch>
bool load_into_buffer(const std::wstring& archive, std::size_t capacity) {
    std::wistringstream is(archive);
    IArchive ia(is, 0);
    std::vector<Ch> storage(capacity + 8, static_cast<Ch>('#'));
    bool loaded = false;
    try {
        ia.load_start("s");
        ia.load(storage.data(), capacity);
        ia.load_end("s");
        loaded = true;
    } catch (const archive_exception& e) {
        EXPECT_EQ(e.code, archive_exception::array_size_too_short);
    }
    for (std::size_t i = capacity; i < storage.size(); ++i)
        EXPECT_EQ(storage[i], static_cast<Ch>('#')) << "written past the buffer at " << i;
    return loaded;
}

template <class OArchive, class IArchive>
void check_pointer_form_bounds() {
    const std::string narrow = "exactly-16-chars";
    const std::wstring wide = L"exactly-16-chars";
    std::wostringstream os;
    {
        OArchive oa(os, 0);
        oa.save_start("s");
        oa.end_preamble();
        oa.save(narrow);
        oa.save_end("s");
    }
    const std::wstring narrow_archive = os.str();
    std::wostringstream wos;
    {
        OArchive oa(wos, 0);
        oa.save_start("s");
        oa.end_preamble();
        oa.save(wide);
        oa.save_end("s");
    }
    const std::wstring wide_archive = wos.str();
    // 16 characters need 17 places with the terminator.
    EXPECT_FALSE((load_into_buffer<IArchive, char>(narrow_archive, 16)));
    EXPECT_TRUE((load_into_buffer<IArchive, char>(narrow_archive, 17)));
    EXPECT_FALSE((load_into_buffer<IArchive, wchar_t>(wide_archive, 16)));
    EXPECT_TRUE((load_into_buffer<IArchive, wchar_t>(wide_archive, 17)));
    EXPECT_FALSE((load_into_buffer<IArchive, char>(narrow_archive, 1)));
}

TEST(HostilePointerForm, BinaryBufferOneTooSmallIsRefused) {
    check_pointer_form_bounds<ka::binary_woarchive, ka::binary_wiarchive>();
}
TEST(HostilePointerForm, TextBufferOneTooSmallIsRefused) {
    check_pointer_form_bounds<ka::text_woarchive, ka::text_wiarchive>();
}
TEST(HostilePointerForm, XmlBufferOneTooSmallIsRefused) {
    check_pointer_form_bounds<ka::xml_woarchive, ka::xml_wiarchive>();
}

// --- truncation at every prefix ----------------------------------------------------------------

// A small archive of every kind of item; loaded back by load_items.
template <class OArchive>
std::wstring items_archive() {
    std::wostringstream os;
    {
        OArchive oa(os, 0);
        oa.save_start("object");
        oa.vsave(ka::class_id_type(3));
        oa.vsave(ka::tracking_type(true));
        oa.vsave(ka::version_type(2));
        oa.vsave(ka::object_id_type(0));
        oa.end_preamble();
        const int number = -12345;
        const double ratio = 0.25;
        const unsigned char blob[5] = {1, 2, 3, 4, 5};
        oa.save_start("n");
        oa.end_preamble();
        oa.save(number);
        oa.save_end("n");
        oa.save_start("r");
        oa.end_preamble();
        oa.save(ratio);
        oa.save_end("r");
        oa.save_start("b");
        oa.end_preamble();
        oa.save_binary(blob, sizeof blob);
        oa.save_end("b");
        oa.save_start("s");
        oa.end_preamble();
        oa.save(std::string("narrow text"));
        oa.save_end("s");
        oa.save_start("w");
        oa.end_preamble();
        oa.save(std::wstring(L"wide \u00E9 text"));
        oa.save_end("w");
        oa.save_end("object");
    }
    return os.str();
}

template <class IArchive>
void load_items(std::wistream& is) {
    IArchive ia(is, 0);
    ka::class_id_type class_id;
    ka::tracking_type tracking;
    ka::version_type version;
    ka::object_id_type id;
    int number = 0;
    double ratio = 0;
    unsigned char blob[5];
    std::string s;
    std::wstring w;
    ia.load_start("object");
    ia.vload(class_id);
    ia.vload(tracking);
    ia.vload(version);
    ia.vload(id);
    ia.load_start("n");
    ia.load(number);
    ia.load_end("n");
    ia.load_start("r");
    ia.load(ratio);
    ia.load_end("r");
    ia.load_start("b");
    ia.load_binary(blob, sizeof blob);
    ia.load_end("b");
    ia.load_start("s");
    ia.load(s);
    ia.load_end("s");
    ia.load_start("w");
    ia.load(w);
    ia.load_end("w");
    ia.load_end("object");
}

// Every strict prefix of the archive, up to `data_end` (where only a trailer that a reader
// never needs follows), must end in a library exception; the whole archive must load.
template <class IArchive>
void check_every_prefix(const std::wstring& archive, std::size_t data_end) {
    {
        std::wistringstream is(archive);
        ASSERT_EQ(run_load([&] { load_items<IArchive>(is); }), outcome::clean);
    }
    for (std::size_t n = 0; n < data_end; ++n) {
        std::wistringstream is(archive.substr(0, n));
        EXPECT_EQ(run_load([&] { load_items<IArchive>(is); }), outcome::library_error)
            << "prefix of " << n << " of " << archive.size() << " characters loaded cleanly";
    }
}

TEST(HostileTruncation, EveryPrefixOfABinaryArchiveThrows) {
    const std::wstring archive = items_archive<ka::binary_woarchive>();
    check_every_prefix<ka::binary_wiarchive>(archive, archive.size());
}

TEST(HostileTruncation, EveryPrefixOfATextArchiveThrows) {
    const std::wstring archive = items_archive<ka::text_woarchive>();
    // A line feed may end the archive; nothing reads it.
    std::size_t end = archive.size();
    while (end > 0 && (archive[end - 1] == L'\n' || archive[end - 1] == L' '))
        --end;
    check_every_prefix<ka::text_wiarchive>(archive, end);
}

TEST(HostileTruncation, EveryPrefixOfAnXmlArchiveThrows) {
    const std::wstring archive = items_archive<ka::xml_woarchive>();
    // The root end tag is consumed at destruction, where failures are not reported.
    const std::size_t end = archive.rfind(L"</object>") + std::wcslen(L"</object>");
    check_every_prefix<ka::xml_wiarchive>(archive, end);
}

TEST(HostileTruncation, EveryPrefixOfAnXmlFileThrows) {
    // The same through the UTF-8 facet from bytes: a cut may fall inside a multi-octet form.
    const std::wstring archive = items_archive<ka::xml_woarchive>();
    const std::string bytes = to_utf8(archive);
    const std::size_t end = bytes.rfind("</object>") + std::strlen("</object>");
    for (std::size_t n = 0; n < end; ++n) {
        temp_file file(bytes.substr(0, n));
        std::wifstream is(file.path(), std::ios::binary);
        EXPECT_EQ(run_load([&] { load_items<ka::xml_wiarchive>(is); }), outcome::library_error)
            << "prefix of " << n << " bytes loaded cleanly";
    }
}

// --- headers --------------------------------------------------------------------------------

TEST(HostileHeader, ArchiveVersion255IsRefused) {
    {
        std::wstring units = header_of<ka::binary_woarchive>();
        // The version unit follows the signature: its length (2 units) and its characters.
        const std::size_t signature_units = (std::strlen(ka::ARCHIVE_SIGNATURE()) + 3) / 4;
        units[sizeof(std::size_t) / 4 + signature_units] = 255;
        std::wistringstream is(units);
        try {
            ka::binary_wiarchive ia(is, 0);
            ADD_FAILURE() << "binary version 255 accepted";
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::unsupported_version);
        }
    }
    {
        std::wstring text = header_of<ka::text_woarchive>();
        const std::wstring::size_type space = text.rfind(L' ');
        text = text.substr(0, space + 1) + L"255";
        std::wistringstream is2(text);
        try {
            ka::text_wiarchive ia(is2, 0);
            ADD_FAILURE() << "text version 255 accepted";
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::unsupported_version);
        }
    }
}

TEST(HostileHeader, EveryHeaderByteFlippedEndsCleanly) {
    // Each character of each header, replaced by a few hostile values.
    const wchar_t replacements[] = {0, L'-', L'9', 0x7FFFFFFF, static_cast<wchar_t>(-1), 0xFFFF};
    const std::wstring headers[] = {header_of<ka::binary_woarchive>(),
                                    header_of<ka::text_woarchive>(),
                                    header_of<ka::xml_woarchive>()};
    for (int kind = 0; kind < 3; ++kind) {
        for (std::size_t i = 0; i < headers[kind].size(); ++i) {
            for (wchar_t r : replacements) {
                std::wstring h = headers[kind];
                h[i] = r;
                std::wistringstream is(h);
                run_load([&] {
                    if (kind == 0) ka::binary_wiarchive ia(is, 0);
                    if (kind == 1) ka::text_wiarchive ia(is, 0);
                    if (kind == 2) ka::xml_wiarchive ia(is, 0);
                });
            }
        }
    }
}

// The tracking unit holds 0 or 1: a 2 there is refused. The class id units are taken as
// they stand (the core layer refuses an id that names no class).
TEST(HostileTokens, BinaryTrackingByteOfTwoAndOddClassIds) {
    std::wstring units;
    put_native(units, static_cast<unsigned char>(1));      // tracking
    put_native(units, static_cast<std::int16_t>(-2));      // class id
    put_native(units, static_cast<std::int16_t>(0x7FFF));  // class id
    put_native(units, static_cast<unsigned char>(255));    // version
    put_native(units, static_cast<unsigned char>(2));      // tracking
    std::wistringstream is(units);
    ka::binary_wiarchive ia(is, ka::no_header);
    ka::tracking_type tracking;
    ka::class_id_type a, b;
    ka::version_type v;
    ia.vload(tracking);
    ia.vload(a);
    ia.vload(b);
    ia.vload(v);
    EXPECT_TRUE(tracking);
    EXPECT_EQ(a, ka::class_id_type(-2));
    EXPECT_EQ(b, ka::class_id_type(0x7FFF));
    EXPECT_EQ(v, ka::version_type(255));
    try {
        ia.vload(tracking);
        ADD_FAILURE() << "a tracking byte of 2 was taken";
    } catch (const ka::archive_exception& e) {
        EXPECT_EQ(e.code, ka::archive_exception::stream_error);
    }
}

// --- XML text -------------------------------------------------------------------------------

TEST(HostileXmlText, AMillionCharacterReferencesLoadWithoutDeepRecursion) {
    std::string body = "<s>";
    for (int i = 0; i < 1000000; ++i)
        body += "&#65;";
    body += "</s>\n";
    std::wstring out;
    const outcome o = load_xml_string_from_bytes(xml_document(body), out);
    if (o == outcome::clean) {
        EXPECT_EQ(out.size(), 1000000u);
        EXPECT_EQ(out.find_first_not_of(L'A'), std::wstring::npos);
    }
}

TEST(HostileXmlText, BrokenReferencesAreRefused) {
    const char* const bodies[] = {
        "<s>&#65</s>",            // no ';'
        "<s>&#</s>",              // nothing after '&#'
        "<s>abc&</s>",            // lone '&'
        "<s>&amp</s>",            // entity without ';'
        "<s>&bogus;</s>",         // unknown entity
        "<s>&#X41;</s>",          // capital X
        "<s>&#99999999999;</s>",  // overflows 32 bits
    };
    for (const char* body : bodies) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(load_xml_string_from_bytes(xml_document(body), out), outcome::library_error)
            << body;
        EXPECT_EQ(out, L"unchanged") << body;
    }
    // The input ends inside the text: after an '&', or with no '<' at all.
    for (const char* tail : {"<s>abc&", "<s>abc&#", "<s>abc"}) {
        const std::string document = xml_document("");
        const std::string cut = document.substr(0, document.rfind("</")) + tail;
        std::wstring out = L"unchanged";
        EXPECT_EQ(load_xml_string_from_bytes(cut, out), outcome::library_error) << tail;
        EXPECT_EQ(out, L"unchanged") << tail;
    }
}

// XML 1.0 has no form for U+110000 or NUL, not even a reference: the writer never produces
// them, and the reader refuses them with the library's exception, leaving the value as it was.
TEST(HostileXmlText, OutOfRangeReferencesAndNulsAreRefused) {
    std::wstring out = L"unchanged";
    EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s>&#x110000;x</s>\n"), out),
              outcome::library_error);
    EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s>&#0;x</s>\n"), out),
              outcome::library_error);
    EXPECT_EQ(load_xml_string_from_bytes(xml_document(std::string("<s>a\0b</s>\n", 11)), out),
              outcome::library_error);
    EXPECT_EQ(out, L"unchanged");

    std::string narrow = "unchanged";
    EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s>&#x110000;</s>\n"), narrow),
              outcome::library_error);
    EXPECT_EQ(narrow, "unchanged");
}

TEST(HostileXmlText, InvalidUtf8IsRefused) {
    const std::string bad[] = {
        "\x80",    // continuation octet as a lead
        "\xBF",    // the last continuation octet
        "a\x80z",  // a lone continuation octet between letters
        "\xFE",    // never a lead
        "\xFF",    // never a lead
    };
    for (const std::string& octets : bad) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s>" + octets + "</s>\n"), out),
                  outcome::library_error)
            << "octets of length " << octets.size();
        EXPECT_EQ(out, L"unchanged");
    }
    // The same in a tag name and in the header.
    std::wstring out;
    EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s\xFF>x</s>\n"), out),
              outcome::library_error);
    EXPECT_EQ(load_xml_string_from_bytes("<?xml version=\"1.0\xFF\"?>", out),
              outcome::library_error);
    // A document cut inside a multi-octet form at the very end.
    const std::string document = xml_document("<s>x</s>\n");
    EXPECT_EQ(
        load_xml_string_from_bytes(document.substr(0, document.find("<s>") + 4) + "\xE2\x82", out),
        outcome::library_error);
}

// A sequence whose continuation octets are missing. The facet reports the error at the
// octet that is not a continuation, past the lead, and a file stream resumes from there: the
// lead is dropped without a trace and the rest reads as text.
TEST(HostileXmlText, TruncatedUtf8SequencesAreRefused) {
    const std::string bad[] = {
        "\xC3\x41",              // lead without its continuation
        "\xC3\xC3",              // a lead where a continuation belongs
        "\xE2\x82\x41",          // 3-octet form cut short by a letter
        "\xF0\x9F\x98",          // 4-octet form cut short (then '<')
        "\xFC\x80\x80\x80\x80",  // 6-octet form cut short
    };
    for (const std::string& octets : bad) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(load_xml_string_from_bytes(xml_document("<s>" + octets + "</s>\n"), out),
                  outcome::library_error)
            << "octets of length " << octets.size();
        EXPECT_EQ(out, L"unchanged");
    }
}

// XML requires well-formed UTF-8: the forms of values above U+10FFFF are not characters.
TEST(HostileXmlText, SixOctetFormsAreRefused) {
    std::wstring out = L"unchanged";
    EXPECT_EQ(load_xml_string_from_bytes(
                  xml_document("<s>\xFD\xBF\xBF\xBF\xBF\xBF\xFC\x84\x80\x80\x80\x80</s>\n"), out),
              outcome::library_error);
    EXPECT_EQ(out, L"unchanged");
}

TEST(HostileXmlText, ByteOrderMarkAtTheStartEndsCleanly) {
    // Not part of the document grammar: refused with the library's exception, or skipped.
    std::wstring out;
    const outcome o = load_xml_string_from_bytes("\xEF\xBB\xBF" + xml_document("<s>x</s>\n"), out);
    if (o == outcome::clean) {
        EXPECT_EQ(out, L"x");
    }
}

// --- object graphs through the serialization layer ----------------------------------------------

namespace ks = kelvo::serialization;

// A vector of three elements of distinctive values, so that its count is easy to find.
template <class T>
struct counted_elements {
    std::vector<T> v;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(v);
    }
    static counted_elements sample() {
        counted_elements c;
        c.v = {static_cast<T>(0x11111111), static_cast<T>(0x22222222), static_cast<T>(0x33333333)};
        return c;
    }
};

template <class OArchive, class T>
std::wstring saved(const T& t) {
    std::wostringstream os;
    {
        OArchive oa(os, 0);
        oa << ks::make_nvp("root", t);
    }
    return os.str();
}

// The binary archive of counted_elements<T>::sample() with the count replaced by `count` and
// the stream ending right after the three elements.
template <class T>
std::wstring binary_with_count(std::uint64_t count) {
    const std::wstring full = saved<ka::binary_woarchive>(counted_elements<T>::sample());
    std::wstring elements;
    for (T e : counted_elements<T>::sample().v) {
        std::wstring one;
        put_native(one, e);
        elements += one;
    }
    if (sizeof(T) == 1) {
        elements.clear();  // a raw block: the three bytes in one unit
        put_native(elements, std::uint32_t{0x332211});
    }
    std::wstring count_units;
    put_native(count_units, std::uint64_t{3});
    const std::size_t at = full.find(count_units + elements);
    EXPECT_NE(at, std::wstring::npos);
    std::wstring lying;
    put_native(lying, count);
    return full.substr(0, at) + lying + elements;
}

template <class T>
std::wstring text_with_count(const std::wstring& count) {
    const std::wstring full = saved<ka::text_woarchive>(counted_elements<T>::sample());
    const std::wstring first = std::to_wstring(static_cast<long long>(static_cast<T>(0x11111111)));
    const std::wstring last = std::to_wstring(static_cast<long long>(static_cast<T>(0x33333333)));
    const std::size_t at = full.find(L" 3 " + first);
    EXPECT_NE(at, std::wstring::npos);
    const std::size_t end = full.find(last, at) + last.size();
    return full.substr(0, at) + L" " + count + full.substr(at + 2, end - at - 2);
}

template <class T>
std::wstring xml_with_count(const std::wstring& count) {
    const std::wstring full = saved<ka::xml_woarchive>(counted_elements<T>::sample());
    const std::size_t at = full.find(L"<count>3</count>");
    EXPECT_NE(at, std::wstring::npos);
    const std::size_t end = full.rfind(L"</item>") + std::wcslen(L"</item>");
    return full.substr(0, at) + L"<count>" + count + L"</count>" +
           full.substr(at + std::wcslen(L"<count>3</count>"), end - at - 16);
}

// Loads counted_elements<T> from `archive`: a library exception, with memory bounded.
template <class IArchive, class T>
void expect_bounded_refusal(const std::wstring& archive) {
    std::wistringstream is(archive);
    const std::size_t growth = peak_growth([&] {
        counted_elements<T> c;
        EXPECT_EQ(run_load([&] {
                      IArchive ia(is, 0);
                      ia >> ks::make_nvp("root", c);
                  }),
                  outcome::library_error);
    });
    EXPECT_LT(growth, memory_bound(archive.size() * sizeof(wchar_t)));
}

TEST(HostileGraph, LyingContainerCountsEndInAnExceptionWithBoundedMemory) {
    const std::uint64_t counts[] = {0xFFFFFFFFull, 1ull << 40, 1ull << 63, ~0ull};
    for (const std::uint64_t count : counts) {
        SCOPED_TRACE(count);
        const std::wstring decimal = std::to_wstring(count);
        expect_bounded_refusal<ka::binary_wiarchive, int>(binary_with_count<int>(count));
        expect_bounded_refusal<ka::binary_wiarchive, unsigned char>(
            binary_with_count<unsigned char>(count));  // a raw block
        expect_bounded_refusal<ka::text_wiarchive, int>(text_with_count<int>(decimal));
        expect_bounded_refusal<ka::text_wiarchive, unsigned char>(
            text_with_count<unsigned char>(decimal));
        expect_bounded_refusal<ka::xml_wiarchive, int>(xml_with_count<int>(decimal));
    }
    // A negative count wraps to the largest value; it is refused the same way.
    expect_bounded_refusal<ka::text_wiarchive, int>(text_with_count<int>(L"-1"));
    expect_bounded_refusal<ka::xml_wiarchive, int>(xml_with_count<int>(L"-1"));
}

// Bookkeeping that lies, in a real text archive (the format whose tokens are easiest to
// write by hand): each case must be refused with its own code, and nothing may leak.
TEST(HostileGraph, LyingBookkeepingInATextArchiveIsRefused) {
    struct bookkeeping_case {
        const char* what;
        const wchar_t* tokens;  // after the header
        bool then_shape;        // a shape pointer follows the node pointer
        int expected;           // an archive_exception code, or -1 for any
    };
    const bookkeeping_case cases[] = {
        {"class id that jumps", L"5", false, archive_exception::unregistered_class},
        {"negative class id", L"-2", false, archive_exception::unregistered_class},
        {"object id far out of range", L"0 1 0 4294967295", false,
         archive_exception::pointer_conflict},
        // An object id is unsigned: its minus sign is refused before the id is acted on.
        {"object id -1", L"0 1 0 -1", false, archive_exception::stream_error},
        {"object id ahead of the objects", L"0 1 0 1 5 -1", false,
         archive_exception::pointer_conflict},
        {"version 255", L"0 1 255", false, archive_exception::unsupported_version},
        {"tracking of 2", L"0 2 0 0 5 -1", false, -1},
        {"reference to an object of another type", L"0 1 0 0 5 -1 1 16 kelvo_fuzz::disc 1 0 0",
         true, archive_exception::pointer_conflict},
        {"unregistered class name", L"0 1 0 0 5 -1 1 13 no_such_class 1 0 1", true,
         archive_exception::unregistered_class},
        {"class name longer than the limit",
         L"0 1 0 0 5 -1 1 200 "
         L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 1 0 1",
         true, archive_exception::class_name_too_long},
    };
    for (const bookkeeping_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wistringstream is(header_of<ka::text_woarchive>() + L" " + c.tokens);
        try {
            kelvo_fuzz::node* p = nullptr;
            kelvo_fuzz::shape* sp = nullptr;
            ka::text_wiarchive ia(is, 0);
            ia >> ks::make_nvp("p", p);
            if (c.then_shape) ia >> ks::make_nvp("s", sp);
            ADD_FAILURE() << "no exception";
        } catch (const archive_exception& e) {
            if (c.expected >= 0) {
                EXPECT_EQ(e.code, c.expected) << e.what();
            }
        }
        kelvo_fuzz::node::free_orphans();
        kelvo_fuzz::shape::free_orphans();
    }
}

// A chain of pointers to an untracked class, the deepest nesting a pointer allows per level.
struct link {
    std::unique_ptr<link> child;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(child);
    }
};

std::unique_ptr<link> chain(int levels) {
    std::unique_ptr<link> head;
    for (int i = 0; i < levels; ++i) {
        auto l = std::make_unique<link>();
        l->child = std::move(head);
        head = std::move(l);
    }
    return head;
}

// The archive of a chain `levels` deep, made from two short ones: the archive of a chain one
// level deeper is that of the shorter one with one more period inserted, and inserting that
// period again and again makes the deeper chains (the format has no end markers).
template <class OArchive>
std::wstring deep_chain_archive(int levels) {
    const std::wstring a = saved<OArchive>(*chain(8));
    const std::wstring b = saved<OArchive>(*chain(9));
    std::size_t p = 0;
    while (p < a.size() && a[p] == b[p])
        ++p;
    const std::wstring period = b.substr(p, b.size() - a.size());
    EXPECT_EQ(a.substr(0, p) + period + a.substr(p), b);
    std::wstring deep = a.substr(0, p);
    for (int i = 8; i < levels; ++i)
        deep += period;
    return deep + a.substr(p);
}

// Loads a chain, then takes it apart without recursion.
template <class IArchive>
outcome load_chain(std::wistream& is) {
    link root;
    const outcome o = run_load([&] {
        IArchive ia(is, 0);
        ia >> ks::make_nvp("root", root);
    });
    for (std::unique_ptr<link> l = std::move(root.child); l;)
        l = std::move(l->child);
    return o;
}

TEST(HostileNesting, HundredThousandNestedPointersNeverOverflowTheStack) {
    constexpr int depth = 100000;
    {
        std::wistringstream is(deep_chain_archive<ka::binary_woarchive>(depth));
        EXPECT_EQ(load_chain<ka::binary_wiarchive>(is), outcome::library_error);
    }
    {
        std::wistringstream is(deep_chain_archive<ka::text_woarchive>(depth));
        EXPECT_EQ(load_chain<ka::text_wiarchive>(is), outcome::library_error);
    }
    {
        // XML: one element per level; the inner levels all look alike.
        const std::wstring short_one = saved<ka::xml_woarchive>(*chain(3));
        const std::size_t second = short_one.find(L"<child", short_one.find(L"<child") + 1);
        const std::wstring level =
            short_one.substr(second, short_one.find(L'>', second) + 1 - second);
        std::wstring deep = short_one.substr(0, second);
        for (int i = 0; i < depth; ++i)
            deep += level;
        for (int i = 0; i < depth; ++i)
            deep += L"</child>";
        deep += short_one.substr(short_one.rfind(L"</child>") + 8);
        std::wistringstream is(deep);
        EXPECT_EQ(load_chain<ka::xml_wiarchive>(is), outcome::library_error);
    }
}

// A small graph whose last item is a string: every strict prefix of its archive must fail.
struct small_graph {
    std::vector<int> numbers;
    std::shared_ptr<link> shared;
    std::shared_ptr<link> shared_again;
    std::map<int, std::string> names;
    std::wstring tail;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& KELVO_NVP(numbers) & KELVO_NVP(shared) & KELVO_NVP(shared_again) & KELVO_NVP(names);
        ar& KELVO_NVP(tail);
    }
};

// The prefixes of the graph's archive, up to where the XML root end tag begins (the reader
// never needs it), that load without an exception.
template <class OArchive, class IArchive>
std::vector<std::size_t> prefixes_that_load() {
    small_graph g;
    g.numbers = {1, -2, 300000};
    g.shared = std::make_shared<link>();
    g.shared_again = g.shared;
    g.names = {{1, "one"}, {2, "two words"}};
    g.tail = L"the last é item";
    const std::wstring full = saved<OArchive>(g);
    const std::size_t root_end = full.rfind(L"</root>");
    const std::size_t needed = root_end == std::wstring::npos ? full.size() : root_end + 7;
    std::vector<std::size_t> clean;
    for (std::size_t n = 0; n < needed; ++n) {
        std::wistringstream is(full.substr(0, n));
        small_graph back;
        if (run_load([&] {
                IArchive ia(is, 0);
                ia >> ks::make_nvp("root", back);
            }) == outcome::clean)
            clean.push_back(n);
    }
    return clean;
}

TEST(HostileTruncation, EveryPrefixOfAnXmlGraphThrows) {
    EXPECT_EQ((prefixes_that_load<ka::xml_woarchive, ka::xml_wiarchive>()),
              std::vector<std::size_t>{});
}

TEST(HostileTruncation, EveryPrefixOfABinaryGraphThrows) {
    EXPECT_EQ((prefixes_that_load<ka::binary_woarchive, ka::binary_wiarchive>()),
              std::vector<std::size_t>{});
}
TEST(HostileTruncation, EveryPrefixOfATextGraphThrows) {
    EXPECT_EQ((prefixes_that_load<ka::text_woarchive, ka::text_wiarchive>()),
              std::vector<std::size_t>{});
}

// --- deep nesting ----------------------------------------------------------------------------

TEST(HostileNesting, HundredThousandXmlElementsNeverOverflowTheStack) {
    constexpr int depth = 100000;
    std::string body;
    for (int i = 0; i < depth; ++i)
        body += "<a>";
    for (int i = 0; i < depth; ++i)
        body += "</a>";
    temp_file file(xml_document(body));
    std::wifstream is(file.path(), std::ios::binary);
    run_load([&] {
        ka::xml_wiarchive ia(is, ka::tag_checking);
        for (int i = 0; i < depth; ++i)
            ia.load_start("a");
        for (int i = 0; i < depth; ++i)
            ia.load_end("a");
    });
}

// --- inputs the fuzzers found ----------------------------------------------------------------

struct harness {
    const char* what;
    int (*run)(const std::uint8_t*, std::size_t);
};
const harness harnesses[] = {
    {"utf8_facet", kelvo_fuzz::run_utf8_facet},
    {"xml_grammar", kelvo_fuzz::run_xml_grammar},
    {"xml_scanner_vs_grammar", kelvo_fuzz::run_xml_scanner_vs_grammar},
    {"binary_wiarchive", kelvo_fuzz::run_binary_wiarchive},
    {"text_wiarchive", kelvo_fuzz::run_text_wiarchive},
    {"xml_wiarchive", kelvo_fuzz::run_xml_wiarchive},
};

std::filesystem::path fuzz_dir() {
    return std::filesystem::path(KELVO_TEST_DATA_DIR).parent_path().parent_path() / "fuzz";
}

// Runs every file of fuzz/<kind>/<what>/ whose name starts with `prefix` through the harness
// of <what>; returns how many ran.
std::size_t replay(const char* kind, const std::string& prefix) {
    std::size_t replayed = 0;
    for (const harness& h : harnesses) {
        const std::filesystem::path dir = fuzz_dir() / kind / h.what;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
            SCOPED_TRACE(entry.path().string());
            const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
            h.run(data.data(), data.size());
            ++replayed;
        }
    }
    return replayed;
}

// Every input under fuzz/regressions/<what>/ (the findings, each fixed) and every seed under
// fuzz/corpus/<what>/ runs through its harness, sanitizers and all, as in the fuzzer.
TEST(FuzzRegressions, EveryRecordedInputRunsThroughItsHarness) {
    ASSERT_TRUE(std::filesystem::is_directory(fuzz_dir() / "corpus")) << fuzz_dir();
    replay("regressions", "");
    EXPECT_GT(replay("corpus", "seed-"), 0u);
}

// An invalid octet right after a sign or inside "nan", in an XML file: a library error.
TEST(HostileStreams, InvalidUtf8InsideANumberIsALibraryError) {
    for (const char* text : {"-\xFF", "n\xFF", "-i\xFF", "+\xC3\x28"}) {
        SCOPED_TRACE(text);
        temp_file file(xml_document(std::string("<d>") + text + "</d>\n"));
        std::wifstream is(file.path(), std::ios::binary);
        double d = 0;
        EXPECT_EQ(run_load([&] {
                      ka::xml_wiarchive ia(is, 0);
                      ia >> ks::make_nvp("d", d);
                  }),
                  outcome::library_error);
    }
}

// A stream buffer that throws while a number is read from it directly, as the standard file
// buffer does at a character cut off by the end of the file (here: a text archive file whose
// size is no multiple of the 4-byte unit, cut right after a sign). Through the stream that
// would become badbit; the archive must report it as its own exception. Found by
// fuzz_xml_wiarchive with a buffer that throws on invalid octets (fuzz/regressions/).
TEST(HostileStreams, ThrowingFileBufferInsideANumberIsALibraryError) {
    std::wostringstream os;
    { ka::text_woarchive oa(os, 0); }
    for (const wchar_t* tail : {L" -", L" n", L" +i"}) {
        std::string bytes;
        for (wchar_t c : os.str() + tail) {
            const auto u = static_cast<std::uint32_t>(c);
            bytes.append(reinterpret_cast<const char*>(&u), 4);
        }
        temp_file file(bytes + "\x35");
        std::wifstream is(file.path(), std::ios::binary);
        double d = 0;
        EXPECT_EQ(run_load([&] {
                      try {
                          ka::text_wiarchive ia(is, 0);
                          ia >> ks::make_nvp("d", d);
                      } catch (const std::ios_base::failure&) {
                          ADD_FAILURE() << "std::ios_base::failure escaped";
                          throw archive_exception(archive_exception::stream_error);
                      }
                  }),
                  outcome::library_error);
    }
}

}  // namespace
