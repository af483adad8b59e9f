/*
 * Checks how the wide-character text archives react to damaged headers, malformed items, failed
 * streams and full buffers, and that they hand a stream back as they found it. Tests either feed
 * literal text to a text_wiarchive or save through a text_woarchive into a string or a buffer of
 * limited room, then compare error code, target value and stream contents. Most reading tests pass
 * no_header, so that the first character of the text already belongs to the item under test.
 * Archives built on a configured stream have to end before it does, because its destructor does
 * the comparing. The last part loads the same number text by two routes and requires identical
 * results.
 */
#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/text_wiarchive.hpp>
#include <kelvo/archive/text_woarchive.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>

namespace {

namespace ka = kelvo::archive;
using ka::archive_exception;
using ka::text_wiarchive;
using ka::text_woarchive;
using ka::iterators::dataflow_exception;

// Binds the same archive object to its base class, through which the tests call vsave; nothing is
// copied, so state such as a pending separator is shared with direct calls to save.
ka::detail::basic_oarchive& core(text_woarchive& oa) {
    return oa;
}
// The reading counterpart: vload and get_library_version are called through this base reference,
// and they advance the same stream as load on the archive itself.
ka::detail::basic_iarchive& core(text_wiarchive& ia) {
    return ia;
}

// A facet of the caller's own, so that the stream's locale can be told apart from any other.
struct callers_numpunct : std::numpunct<wchar_t> {};

// Gives a stream a configuration of the caller's and checks, at the end, that every archive
// built on it handed that configuration back unchanged.
template <class Stream>
struct configured {
    Stream stream;
    std::ios_base::fmtflags flags;
    std::streamsize precision;
    std::locale locale;

    // The empty default text lets the same constructor serve input and output string streams.
    explicit configured(const std::wstring& text = L"") : stream(text) {
        // The locale takes ownership of the facet, so there is no delete. The resulting locale has
        // no name, and unnamed locales compare equal only when one is a copy of the other, which
        // makes the comparison in the destructor a test of identity.
        stream.imbue(std::locale(std::locale::classic(), new callers_numpunct));
        // Values that differ from a new stream's defaults, here and for the precision, so that an
        // archive resetting the stream to the defaults would be noticed as well.
        stream.setf(std::ios_base::boolalpha | std::ios_base::showbase);
        stream.precision(3);
        // Recorded only after all settings are made, and before any archive can be built on the
        // stream.
        flags = stream.flags();
        precision = stream.precision();
        locale = stream.getloc();
    }
    // Locals are destroyed in reverse order, so an archive declared after this object has already
    // run its destructor when these checks start.
    ~configured() {
        EXPECT_EQ(stream.flags(), flags);
        EXPECT_EQ(stream.precision(), precision);
        EXPECT_TRUE(stream.getloc() == locale);
    }
};

// Runs f and returns the code of the archive_exception it throws. Any other exception type passes
// through to the test framework. If nothing is thrown, the failure is recorded first and the value
// returned is one that no caller here expects, so the caller's comparison fails too.
template <class F>
archive_exception::exception_code archive_error_of(F&& f) {
    try {
        f();
    } catch (const archive_exception& e) {
        return e.code;
    }
    ADD_FAILURE() << "no archive_exception";
    return archive_exception::uninitialized_exception;
}

// The failure for a silent return stands inside the try block, right after the call, so it is
// reached only when f did not throw.
template <class F>
void expect_not_base64(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no dataflow_exception";
    } catch (const dataflow_exception& e) {
        EXPECT_EQ(e.code, dataflow_exception::not_base64_character);
        EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
    }
}

TEST(TextArchiveHeader, RefusedHeaders) {
    // The signature is stored as its length, one space and its characters, and
    // "kelvo_serialization" has 19 of them. A wrong length, separator or character is an invalid
    // signature, while "19 kelvo_serializati" agrees as far as it goes but ends after 17
    // characters and is a stream error. Version 256 is listed beside 2 because cutting it down to
    // one byte would give 0, an accepted version.
    const struct {
        const wchar_t* text;
        archive_exception::exception_code code;
        const char* message;
    } cases[] = {
        {L"19 kelvo_serializatioX 1", archive_exception::invalid_signature, "invalid signature"},
        {L"19 Kelvo_serialization 1", archive_exception::invalid_signature, "invalid signature"},
        {L"5 kelvo 1", archive_exception::invalid_signature, "invalid signature"},
        {L"", archive_exception::invalid_signature, "invalid signature"},
        {L"<?xml version=\"1.0\"?>", archive_exception::invalid_signature, "invalid signature"},
        {L"4000000000 kelvo", archive_exception::invalid_signature, "invalid signature"},
        {L"19xkelvo_serialization 1", archive_exception::invalid_signature, "invalid signature"},
        {L"19 kelvo_serializati", archive_exception::stream_error, "stream error"},
        // The version is a number like any other: missing, garbage or out of range, it is
        // refused where it is read.
        {L"19 kelvo_serialization", archive_exception::stream_error, "stream error"},
        {L"19 kelvo_serialization ", archive_exception::stream_error, "stream error"},
        {L"19 kelvo_serialization x 5", archive_exception::stream_error, "stream error"},
        {L"19 kelvo_serialization -1", archive_exception::stream_error, "stream error"},
        {L"19 kelvo_serialization 4294967296", archive_exception::stream_error, "stream error"},
        {L"19 kelvo_serialization 2", archive_exception::unsupported_version,
         "unsupported version"},
        {L"19 kelvo_serialization 256", archive_exception::unsupported_version,
         "unsupported version"},
    };
    for (const auto& c : cases) {
        // Declared outside the try block, so its destructor also verifies that the stream's
        // settings are back after the archive's constructor has thrown.
        configured<std::wistringstream> s(c.text);
        try {
            text_wiarchive ia(s.stream);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(std::wstring(c.text));
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, c.code) << ::testing::PrintToString(std::wstring(c.text));
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(TextArchiveHeader, SameOrOlderVersionIsAccepted) {
    for (const wchar_t* text : {L"19 kelvo_serialization 1", L"19 kelvo_serialization 0"}) {
        configured<std::wistringstream> s(text);
        text_wiarchive ia(s.stream);
        // Index 23 is the version digit: two for "19", one space, 19 characters of signature and
        // another space occupy indexes 0 to 22.
        EXPECT_EQ(core(ia).get_library_version(), text[23] == L'1' ? 1u : 0u);
    }
}

// init() is public: an archive built without a header can read and check one on request.
TEST(TextArchiveHeader, HeaderOnRequest) {
    std::wistringstream is(L"19 kelvo_serialization 0 7");
    text_wiarchive ia(is, ka::no_header);
    ia.init();
    EXPECT_EQ(core(ia).get_library_version(), 0u);
    int value = 0;
    // Reading 7 shows that init() stopped right after the version and left the next item in place.
    ia.load(value);
    EXPECT_EQ(value, 7);
    std::wistringstream other(L"5 other 1");
    text_wiarchive ib(other, ka::no_header);
    EXPECT_EQ(archive_error_of([&] { ib.init(); }), archive_exception::invalid_signature);
}

TEST(TextArchiveHeader, WithoutHeaderTheFirstTokenIsTheFirstCharacter) {
    std::wistringstream is(L"7 8");
    text_wiarchive ia(is, ka::no_header);
    ka::version_type v;
    core(ia).vload(v);
    EXPECT_EQ(v.value(), 7u);
    // With no header read, the archive reports the library's own current version; the 7 loaded
    // above is an ordinary item and does not change it.
    EXPECT_EQ(core(ia).get_library_version(), ka::ARCHIVE_VERSION());
}

TEST(TextArchiveInput, NumberThatCannotBeExtractedFailsAtThatCall) {
    for (const wchar_t* text : {L"abc 1", L"", L"   ", L"+", L"99999999999 1"}) {
        configured<std::wistringstream> s(text);
        text_wiarchive ia(s.stream, ka::no_header);
        // A start value that no failed conversion would produce. The stream's own extraction may
        // store 0, or the largest value on overflow as for 99999999999, so finding 7 afterwards
        // proves that the archive assigns only on success.
        unsigned int first = 7;
        EXPECT_EQ(archive_error_of([&] { ia.load(first); }), archive_exception::stream_error)
            << ::testing::PrintToString(std::wstring(text));
        EXPECT_EQ(first, 7u);
        EXPECT_TRUE(s.stream.fail());
        int second = 0;
        // The fail bit stays set, so this load is refused as well, even where a readable 1 follows
        // later in the text.
        EXPECT_EQ(archive_error_of([&] { ia.load(second); }), archive_exception::stream_error);
    }
}

// Character types are stored as decimal numbers, not as characters. The casts to unsigned char
// make the expected values independent of whether plain char is signed: -1 becomes 0xFF and -128
// becomes 0x80.
TEST(TextArchiveInput, NarrowCharactersReadBackTheirValue) {
    std::wistringstream is(L"-1 -128 127 255 0 -1");
    text_wiarchive ia(is, ka::no_header);
    char c = 0;
    ia.load(c);
    EXPECT_EQ(static_cast<unsigned char>(c), 0xFF);
    ia.load(c);
    EXPECT_EQ(static_cast<unsigned char>(c), 0x80);
    signed char sc = 0;
    ia.load(sc);
    EXPECT_EQ(sc, 127);
    unsigned char u = 0;
    ia.load(u);
    EXPECT_EQ(u, 255);
    ia.load(u);
    EXPECT_EQ(u, 0);
    wchar_t w = 0;
    ia.load(w);
    EXPECT_EQ(w, static_cast<wchar_t>(-1));
}

TEST(TextArchiveInput, FloatingPointWords) {
    const struct {
        const wchar_t* text;
        double value;  // NaN: a NaN of this sign
    } cases[] = {
        {L"nan", std::numeric_limits<double>::quiet_NaN()},
        {L"-nan", -std::numeric_limits<double>::quiet_NaN()},
        {L" \n NAN", std::numeric_limits<double>::quiet_NaN()},
        {L"inf", std::numeric_limits<double>::infinity()},
        {L"-inf", -std::numeric_limits<double>::infinity()},
        {L"+Inf", std::numeric_limits<double>::infinity()},
        {L"-0", -0.0},
        {L"-1.5e3", -1500.0},
        {L"+2.25", 2.25},
        {L"  -7", -7.0},
    };
    for (const auto& c : cases) {
        for (bool as_float : {false, true}) {
            // The extra item is loaded after the word, which shows that the word was consumed
            // exactly and nothing beyond it.
            std::wistringstream is(std::wstring(c.text) + L" 1");
            text_wiarchive ia(is, ka::no_header);
            double got = 0;
            if (as_float) {
                float f = 0;
                ia.load(f);
                // Widening to double is exact, and the finite values in the table are all
                // representable in float, so one expected value serves both types.
                got = static_cast<double>(f);
            } else {
                ia.load(got);
            }
            const auto shown = ::testing::PrintToString(std::wstring(c.text));
            // A NaN compares unequal even to itself, so it has to be recognised by isnan instead
            // of EXPECT_EQ.
            if (std::isnan(c.value)) {
                EXPECT_TRUE(std::isnan(got)) << shown;
            } else {
                EXPECT_EQ(got, c.value) << shown;
            }
            // Needed besides the comparison above: -0.0 equals 0.0, and a NaN's sign does not show
            // in isnan.
            EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << shown;
            int next = 0;
            ia.load(next);
            EXPECT_EQ(next, 1) << shown << " left the stream in the wrong place";
        }
    }
}

// Covers words cut short, doubled signs and a sign separated from its digits. The target must keep
// its 5, so a partly recognised word such as "in" may not leave a value behind.
TEST(TextArchiveInput, MalformedFloatingPointFailsAtThatCall) {
    for (const wchar_t* text : {L"nax", L"in", L"-", L"--1", L"- 1", L"+-1", L"-x", L"i"}) {
        std::wistringstream is(text);
        text_wiarchive ia(is, ka::no_header);
        double d = 5;
        EXPECT_EQ(archive_error_of([&] { ia.load(d); }), archive_exception::stream_error)
            << ::testing::PrintToString(std::wstring(text));
        EXPECT_EQ(d, 5.0) << ::testing::PrintToString(std::wstring(text));
    }
}

TEST(TextArchiveInput, RawBlockErrors) {
    // A block is a newline followed by base64 characters, six bits each: 1 byte needs two
    // characters, 2 bytes need three, and 3 bytes need four plus a closing "=". So "\nQU" is one
    // character short for 2 bytes. Input that ends early is reported with the same code as a
    // character outside the alphabet.
    const struct {
        const wchar_t* text;
        std::size_t count;
    } cases[] = {
        {L"", 1},          {L"\n", 1},   {L"\nQ", 1},      {L"\nQU", 2},    {L"\nQUJ", 3},
        {L"\nQUJD", 3},     // the "=" after a block of 3 bytes is missing
        {L"\nQUJDx", 3},    // something else stands there
        {L"\nQUJD\n=", 3},  // the "=" belongs right after the last character
        {L"\nQ-I", 2},     {L"\nQ=", 1}, {L"\nQ\xE9I", 2}, {L"\nQ\x80", 1}, {L"\n=QUI", 2},
    };
    for (const auto& c : cases) {
        configured<std::wistringstream> s(c.text);
        text_wiarchive ia(s.stream, ka::no_header);
        // One byte larger than the largest count in the table.
        char bytes[4] = {};
        expect_not_base64([&] { ia.load_binary(bytes, c.count); });
    }
}

// The byte itself decodes, even after a second newline. The padding that other base64 writers add
// is not part of the block, so it stands where the next number should begin and makes that load
// fail.
TEST(TextArchiveInput, StandardPaddingIsNotThisFormat) {
    std::wistringstream is(L"\n\nQQ==\n5");
    text_wiarchive ia(is, ka::no_header);
    char byte = 0;
    ia.load_binary(&byte, 1);
    EXPECT_EQ(byte, 'A');
    int value = 0;
    EXPECT_EQ(archive_error_of([&] { ia.load(value); }), archive_exception::stream_error);
}

TEST(TextArchiveInput, ClassNameLimit) {
    // 127 characters plus the terminator fill 128, which is the longest name accepted.
    const std::string longest(127, 'n');
    const std::string too_long(128, 'n');
    std::wostringstream os;
    {
        text_woarchive oa(os, ka::no_header);
        core(oa).vsave(ka::class_name_type(longest.c_str()));
    }
    // The writer refuses a name of 128 characters; a damaged archive may still hold one.
    EXPECT_EQ(os.str(), L"127 " + std::wstring(127, L'n'));
    std::wistringstream is(os.str() + L" 128 " + std::wstring(128, L'n'));
    text_wiarchive ia(is, ka::no_header);
    // The extra element past buffer_size is a guard that shows writes beyond the permitted room.
    char buffer[ka::class_name_type::buffer_size + 1];
    std::memset(buffer, '#', sizeof buffer);
    ka::class_name_type name(buffer);
    core(ia).vload(name);
    EXPECT_EQ(std::string(buffer), longest);
    // The terminator belongs at index 127, so index 128 must still hold the fill character.
    EXPECT_EQ(buffer[128], '#');
    std::memset(buffer, '#', sizeof buffer);
    try {
        core(ia).vload(name);
        ADD_FAILURE() << "accepted 128 characters";
    } catch (const archive_exception& e) {
        EXPECT_EQ(e.code, archive_exception::class_name_too_long);
        EXPECT_STREQ(e.what(), "class name too long");
    }
    // Compares the whole buffer by size: a refused name may not leave even a terminator or its
    // first characters behind.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
}

// The capacity passed to load counts elements including the terminator, so "abc" fits into 4 and
// not into 3. On refusal the destination stays untouched.
TEST(TextArchiveInput, PointerFormsCheckTheCapacity) {
    std::wistringstream is(L"3 abc 3 abc 3 xyz 3 xyz");
    text_wiarchive ia(is, ka::no_header);
    char narrow[8];
    std::memset(narrow, '#', sizeof narrow);
    ia.load(narrow, 4);
    // The explicit length 5 keeps the embedded terminator in the comparison and includes the
    // element after it, which load must not have written.
    EXPECT_EQ(std::string(narrow, 5), std::string("abc\0#", 5));
    std::memset(narrow, '#', sizeof narrow);
    EXPECT_EQ(archive_error_of([&] { ia.load(narrow, 3); }),
              archive_exception::array_size_too_short);
    EXPECT_EQ(std::string(narrow, sizeof narrow), std::string(sizeof narrow, '#'));

    std::wistringstream wis(L"3 abc 3 abc");
    text_wiarchive wia(wis, ka::no_header);
    wchar_t wide[8];
    // The fill and the capacity are counted in wchar_t, not in bytes.
    std::wmemset(wide, L'#', 8);
    wia.load(wide, 4);
    EXPECT_EQ(std::wstring(wide, 5), std::wstring(L"abc\0#", 5));
    std::wmemset(wide, L'#', 8);
    EXPECT_EQ(archive_error_of([&] { wia.load(wide, 3); }),
              archive_exception::array_size_too_short);
    EXPECT_EQ(std::wstring(wide, 8), std::wstring(8, L'#'));
    // Even an empty string needs room for its terminator.
    std::wistringstream empty(L"0 ");
    text_wiarchive zia(empty, ka::no_header);
    EXPECT_EQ(archive_error_of([&] { zia.load(wide, 0); }),
              archive_exception::array_size_too_short);
}

// A stored length far beyond the input costs no memory in proportion to it, and the load
// reports the missing characters at once.
TEST(TextArchiveInput, HostileStringLengths) {
    // Two loaders with growing strings and two with buffers of 8 elements, so that lengths are
    // tried both with and without a fixed capacity.
    const std::function<void(text_wiarchive&)> loads[] = {
        [](text_wiarchive& ia) {
            std::wstring s;
            ia.load(s);
        },
        [](text_wiarchive& ia) {
            std::string s;
            ia.load(s);
        },
        [](text_wiarchive& ia) {
            wchar_t s[8];
            ia.load(s, 8);
        },
        [](text_wiarchive& ia) {
            char s[8];
            ia.load(s, 8);
        },
    };
    for (const auto& load : loads) {
        for (const wchar_t* text : {L"4294967295 abc", L"5000 abc", L"5 abc", L"7 abc"}) {
            configured<std::wistringstream> s(text);
            text_wiarchive ia(s.stream, ka::no_header);
            const auto code = archive_error_of([&] { load(ia); });
            // Either code is right, depending on the loader. A length of 5000 exceeds the
            // 8-element buffers, whereas 7 plus the terminator just fits and only the characters
            // run out. The strings have no capacity to exceed.
            EXPECT_TRUE(code == archive_exception::stream_error ||
                        code == archive_exception::array_size_too_short)
                << ::testing::PrintToString(std::wstring(text));
        }
    }
}

TEST(TextArchiveInput, EveryReadOnAFailedStreamThrows) {
    // One entry for each item kind and value type that reads from the stream. The targets are left
    // uninitialised because the load has to throw before their value matters.
    const std::function<void(text_wiarchive&)> reads[] = {
        [](text_wiarchive& ia) {
            ka::version_type t;
            core(ia).vload(t);
        },
        [](text_wiarchive& ia) {
            ka::object_id_type t;
            core(ia).vload(t);
        },
        [](text_wiarchive& ia) {
            ka::class_id_type t;
            core(ia).vload(t);
        },
        [](text_wiarchive& ia) {
            ka::tracking_type t;
            core(ia).vload(t);
        },
        [](text_wiarchive& ia) {
            char buffer[ka::class_name_type::buffer_size];
            ka::class_name_type t(buffer);
            core(ia).vload(t);
        },
        [](text_wiarchive& ia) {
            bool v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            char v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            unsigned char v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            wchar_t v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            long long v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            float v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            double v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            std::string v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            std::wstring v;
            ia.load(v);
        },
        [](text_wiarchive& ia) {
            char v[4];
            ia.load(v, 4);
        },
        [](text_wiarchive& ia) {
            wchar_t v[4];
            ia.load(v, 4);
        },
        [](text_wiarchive& ia) {
            char v[1];
            ia.load_binary(v, 1);
        },
    };
    for (const auto& read : reads) {
        configured<std::wistringstream> s(L"1 a");
        text_wiarchive ia(s.stream, ka::no_header);
        // Set after construction, so the exception can only come from the read under test.
        s.stream.setstate(std::ios_base::failbit);
        EXPECT_EQ(archive_error_of([&] { read(ia); }), archive_exception::stream_error);
        // tellg() returns -1 while the fail bit is set, so the state must be cleared before the
        // position can be checked.
        s.stream.clear();
        EXPECT_EQ(s.stream.tellg(), 0) << "read from a failed stream";
    }
    // What reads nothing checks nothing.
    configured<std::wistringstream> s(L"");
    text_wiarchive ia(s.stream, ka::no_header);
    s.stream.setstate(std::ios_base::badbit);
    ka::class_id_optional_type optional(4);
    EXPECT_NO_THROW(core(ia).vload(optional));
    // The optional class id has no text in this format: vload leaves the value 4 given at
    // construction.
    EXPECT_EQ(optional.value(), 4);
    EXPECT_NO_THROW(ia.load_binary(nullptr, 0));
}

TEST(TextArchiveOutput, EveryWriteOnAFailedStreamThrows) {
    // One entry for each kind of write, including a raw block of zero bytes, which must also
    // report the failed stream when it goes through the archive itself.
    const std::function<void(text_woarchive&)> writes[] = {
        [](text_woarchive& oa) { core(oa).vsave(ka::version_type(1)); },
        [](text_woarchive& oa) { core(oa).vsave(ka::object_id_type(1)); },
        [](text_woarchive& oa) { core(oa).vsave(ka::object_reference_type(1)); },
        [](text_woarchive& oa) { core(oa).vsave(ka::class_id_type(1)); },
        [](text_woarchive& oa) { core(oa).vsave(ka::class_id_reference_type(1)); },
        [](text_woarchive& oa) { core(oa).vsave(ka::class_name_type("a")); },
        [](text_woarchive& oa) { core(oa).vsave(ka::tracking_type(true)); },
        [](text_woarchive& oa) { oa.save(true); },
        [](text_woarchive& oa) { oa.save('a'); },
        [](text_woarchive& oa) { oa.save(static_cast<unsigned char>(1)); },
        [](text_woarchive& oa) { oa.save(L'a'); },
        [](text_woarchive& oa) { oa.save(1ull); },
        [](text_woarchive& oa) { oa.save(1.5f); },
        [](text_woarchive& oa) { oa.save(1.5); },
        [](text_woarchive& oa) { oa.save(std::string("a")); },
        [](text_woarchive& oa) { oa.save("a"); },
        [](text_woarchive& oa) { oa.save(std::wstring(L"a")); },
        [](text_woarchive& oa) { oa.save(L"a"); },
        [](text_woarchive& oa) { oa.save_binary("a", 1); },
        [](text_woarchive& oa) { oa.save_binary("", 0); },
    };
    for (const auto& write : writes) {
        configured<std::wostringstream> s;
        {
            text_woarchive oa(s.stream, ka::no_header);
            // Leaves "1" in the stream with a separator due before the next item; the comparison
            // below thus also catches a separator written before the state was checked.
            oa.save(1);  // the next item needs a separator
            s.stream.setstate(std::ios_base::failbit);
            EXPECT_EQ(archive_error_of([&] { write(oa); }), archive_exception::stream_error);
        }
        // str() reads the buffer whatever the stream's state, so no clear() is needed here.
        EXPECT_EQ(s.stream.str(), L"1");
    }
}

TEST(TextArchiveOutput, WhatWritesNothingChecksNothing) {
    configured<std::wostringstream> s;
    text_woarchive oa(s.stream, ka::no_header);
    s.stream.setstate(std::ios_base::badbit);
    EXPECT_NO_THROW(core(oa).vsave(ka::class_id_optional_type(1)));
    // Calls save_binary of the base class directly. There zero bytes write nothing and throw
    // nothing, unlike the zero-byte call through the archive in the table above.
    ka::basic_text_oprimitive<std::wostream>& primitive = oa;
    EXPECT_NO_THROW(primitive.save_binary("a", 0));
}

// The constructor writes a header, which is what meets the failed stream. Since it throws, no
// archive destructor runs, and the constructor itself has to put the caller's settings back before
// leaving; the destructor of s checks that.
TEST(TextArchiveOutput, ConstructionOnAFailedStreamThrowsAndRestores) {
    configured<std::wostringstream> s;
    s.stream.setstate(std::ios_base::failbit);
    EXPECT_EQ(archive_error_of([&] { text_woarchive oa(s.stream); }),
              archive_exception::stream_error);
    s.stream.clear();
    EXPECT_EQ(s.stream.str(), L"");
}

// A stream buffer that takes `room` characters and refuses the rest.
class full_buffer : public std::wstreambuf {
public:
    explicit full_buffer(std::size_t room) : room_(room) {}
    std::wstring text;

protected:
    // No put area is ever set, so every character written arrives here one at a time and the room
    // is exact.
    int_type overflow(int_type c) override {
        // A call with eof carries no character to store; any value other than eof reports success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // Returning eof makes the output stream set its bad bit, and the character is dropped.
        if (text.size() >= room_) return traits_type::eof();
        text += traits_type::to_char_type(c);
        return c;
    }
    // A full buffer also fails to flush. With room 0 that holds from the start, before anything is
    // written.
    int sync() override { return text.size() >= room_ ? -1 : 0; }

private:
    std::size_t room_;
};

TEST(TextArchiveOutput, StreamFailingInsideABlockShowsAtTheNextWrite) {
    // Room for the newline and nine base64 characters, far fewer than 100 bytes need, so the
    // buffer fills in the middle of the block.
    full_buffer buffer(10);
    std::wostream os(&buffer);
    {
        text_woarchive oa(os, ka::no_header);
        ka::basic_text_oprimitive<std::wostream>& primitive = oa;
        const std::string bytes(100, 'x');
        // The block writer does not throw when the stream goes bad underneath it. The state
        // remains set, and the next save is what reports it.
        EXPECT_NO_THROW(primitive.save_binary(bytes.data(), bytes.size()));
        EXPECT_TRUE(os.bad());
        EXPECT_EQ(archive_error_of([&] { oa.save(1); }), archive_exception::stream_error);
    }
    EXPECT_EQ(buffer.text, L"\neHh4eHh4e");
}

TEST(TextArchiveOutput, FailingFlushAtDestructionIsSwallowed) {
    full_buffer buffer(0);
    std::wostream os(&buffer);
    // Makes the stream throw when the flush fails. Destructors are noexcept by default, so an
    // exception escaping from one would end the whole process and not just this test.
    os.exceptions(std::ios_base::badbit);
    // Without a header the constructor has nothing to write, so the flush is what runs into the
    // full buffer.
    EXPECT_NO_THROW({ text_woarchive oa(os, ka::no_header); });
}

TEST(TextArchiveLocale, FacetOnlyWhenAsked) {
    configured<std::wostringstream> s;
    {
        text_woarchive oa(s.stream, ka::no_codecvt);
        EXPECT_TRUE(s.stream.getloc() == s.locale);
        // Leaving out the facet does not leave out the formatting: the caller's boolalpha is
        // switched off while the archive lives.
        EXPECT_FALSE(s.stream.flags() & std::ios_base::boolalpha);
    }
    {
        text_woarchive oa(s.stream);
        EXPECT_FALSE(s.stream.getloc() == s.locale);
        EXPECT_TRUE(std::has_facet<ka::codecvt_null<wchar_t>>(s.stream.getloc()));
        // The text of these two is not compared. They exercise both floating types before the
        // archive ends, after which s must find the flags and the precision of 3 unchanged.
        oa.save(1.0 / 3);
        oa.save(0.5f);
    }
    configured<std::wistringstream> in(L"19 kelvo_serialization 1 0.25");
    {
        text_wiarchive ia(in.stream);
        // Reading replaces the locale by default too, and the destructor of in checks that it
        // comes back.
        EXPECT_FALSE(in.stream.getloc() == in.locale);
        double d = 0;
        ia.load(d);
        EXPECT_EQ(d, 0.25);
    }
}

// Numbers are read straight from the stream buffer while the stream is as the archive set
// it up; a tied stream is read by the stream's own extraction. Both must leave the same
// value, state and rest of the input, at the edges of each type's syntax and range.
struct number_outcome {
    // The raw bytes of the value, which tell -0 from 0 and one NaN from another, where operator==
    // on the numbers would not.
    std::string bits;
    std::ios_base::iostate state;
    // Whatever the load left unread, so that both routes must also stop at the same character.
    std::wstring rest;
    bool refused;
    bool operator==(const number_outcome& o) const {
        return bits == o.bits && state == o.state && rest == o.rest && refused == o.refused;
    }
};

// Loads one T from the text and records everything observable. With tied set, the stream gets a
// tie before the archive is built, which sends the load through the stream's own extraction.
template <class T>
number_outcome load_one(const std::wstring& text, bool tied) {
    std::wistringstream is(text);
    std::wostringstream tie_target;
    if (tied) is.tie(&tie_target);
    number_outcome o{};
    T t;
    // A known pattern in every byte, so that a target left alone on failure compares equal between
    // the two runs instead of holding indeterminate bytes.
    std::memset(&t, 0x5A, sizeof t);
    {
        text_wiarchive ia(is, ka::no_header);
        try {
            ia.load(t);
        } catch (const archive_exception&) {
            o.refused = true;
        }
        // Taken before clear() below wipes it, and outside the try block so that a refused load is
        // recorded too.
        o.state = is.rdstate();
    }
    o.bits.assign(reinterpret_cast<const char*>(&t),
                  std::is_same_v<T, long double> ? 10 : sizeof t);  // no padding bytes
    // getline extracts nothing from a stream in a failed or end-of-file state, so the state has to
    // go first.
    is.clear();
    // None of the inputs contains a null character, so this delimiter takes all that is left,
    // newlines included.
    std::getline(is, o.rest, L'\0');
    return o;
}

// The type name is passed as text because the failure message has no other way to show T.
template <class T>
void expect_direct_read_as_extraction(const std::wstring& text, const char* type) {
    EXPECT_TRUE(load_one<T>(text, false) == load_one<T>(text, true)) << type;
}

TEST(TextPrimitiveNumbers, ReadStraightFromTheBufferAsTheExtractionReadsThem) {
    const wchar_t* const inputs[] = {L"",
                                     L" ",
                                     L"0",
                                     L"-0",
                                     L"+0",
                                     L"00012",
                                     L"  42 ",
                                     L"\t\n\v\f\r7x",
                                     L"\u00e97",
                                     L" \u00a07",
                                     L"32767",
                                     L"32768",
                                     L"-32769",
                                     L"65536",
                                     L"2147483648",
                                     L"-2147483649",
                                     L"4294967296",
                                     L"9223372036854775807",
                                     L"9223372036854775808",
                                     L"-9223372036854775808",
                                     L"-9223372036854775809",
                                     L"18446744073709551615",
                                     L"18446744073709551616",
                                     L"99999999999999999999999999",
                                     L"1e309",
                                     L"-1e309",
                                     L"1e-400",
                                     L"4.9e-324",
                                     L"2.4e-324",
                                     L"3.4028236e38",
                                     L"1e-46",
                                     L"1e4933",
                                     L"1e-5000",
                                     L"0x1p3",
                                     L"1e",
                                     L"1e+",
                                     L"1e+-5",
                                     L".",
                                     L".5",
                                     L"5.",
                                     L"-.5e3",
                                     L"1.2.3",
                                     L"1e5e6",
                                     L"e5",
                                     L"-",
                                     L"+",
                                     L"--1",
                                     L"+-1",
                                     L"- 1",
                                     L"-nan",
                                     L"Inf",
                                     L"nax",
                                     L"0.1234567890123456789012345678901234567890",
                                     L"1E5",
                                     L"-0.0",
                                     L"000000000000000000000000000000000.000000000000000000001",
                                     L"7\u00e9"};
    for (const wchar_t* text : inputs) {
        // Adds the input to any failure below, since the comparison itself reports only the type.
        SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
        expect_direct_read_as_extraction<short>(text, "short");
        expect_direct_read_as_extraction<int>(text, "int");
        expect_direct_read_as_extraction<long long>(text, "long long");
        expect_direct_read_as_extraction<unsigned short>(text, "unsigned short");
        expect_direct_read_as_extraction<unsigned int>(text, "unsigned int");
        expect_direct_read_as_extraction<unsigned long long>(text, "unsigned long long");
        expect_direct_read_as_extraction<char>(text, "char");
        expect_direct_read_as_extraction<wchar_t>(text, "wchar_t");
        expect_direct_read_as_extraction<float>(text, "float");
        expect_direct_read_as_extraction<double>(text, "double");
        expect_direct_read_as_extraction<long double>(text, "long double");
    }
}

}  // namespace
