/*
 * Checks the layer between the archives and the standard streams. A table of prepared stream
 * states drives one test of the predicates that tell when a sentry has nothing to do and when the
 * buffer may be read directly. The other tests push characters into a small gathered_output, call
 * hand_over, and only then look at what arrived and at the stream's state. Sinks with limited room
 * provoke the failures.
 */
#include <kelvo/archive/detail/gathered_output.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <sstream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>

#include "limited_sink.hpp"

namespace {

namespace detail = kelvo::archive::detail;

// A stream state, set up on a fresh string stream, and whether the sentry test passes in it.
struct sentry_case {
    const char* state;
    std::function<void(std::wios&)> set_up;
    bool output_idle;
    bool input_idle;
    bool input_direct;  // reads_buffer_directly
};

// At namespace scope because the captureless lambdas below name them and the streams keep pointers
// to them.
std::wostringstream tied_to;
std::wstringbuf spare;

// Unit buffering costs only the output sentry its idleness, since that one flushes on destruction.
// A null buffer counts as a bad stream because rdbuf(nullptr) calls clear(), which then sets
// badbit. An exception mask leaves both sentries idle but rules out direct reading.
const sentry_case sentry_cases[] = {
    {"good", [](std::wios&) {}, true, true, true},
    {"tied", [](std::wios& s) { s.tie(&tied_to); }, false, false, false},
    {"unitbuf", [](std::wios& s) { s.setf(std::ios_base::unitbuf); }, false, true, true},
    {"eofbit", [](std::wios& s) { s.setstate(std::ios_base::eofbit); }, false, false, false},
    {"failbit", [](std::wios& s) { s.setstate(std::ios_base::failbit); }, false, false, false},
    {"badbit", [](std::wios& s) { s.setstate(std::ios_base::badbit); }, false, false, false},
    {"no buffer", [](std::wios& s) { s.rdbuf(nullptr); }, false, false, false},
    {"exception mask", [](std::wios& s) { s.exceptions(std::ios_base::badbit); }, true, true,
     false},
    {"buffer replaced", [](std::wios& s) { s.rdbuf(&spare); }, true, true, true},
};

TEST(StreamAccess, SentryIdleExactlyWhereTheStandardSentryWouldDoNothing) {
    for (const sentry_case& c : sentry_cases) {
        std::wstringstream stream(L"x");
        stream.tie(nullptr);
        c.set_up(stream);
        // The casts pick one base of the two-way stream, so each predicate sees the type it is
        // meant for.
        EXPECT_EQ(detail::output_sentry_idle(static_cast<std::wostream&>(stream)), c.output_idle)
            << c.state;
        EXPECT_EQ(detail::input_sentry_idle(static_cast<std::wistream&>(stream)), c.input_idle)
            << c.state;
        EXPECT_EQ(detail::reads_buffer_directly(static_cast<std::wistream&>(stream)),
                  c.input_direct)
            << c.state;
    }
}

// Where wchar_t is as wide as wint_t, this character converts to traits eof(), so an sputc that
// stored it returns the same value as one that failed.
constexpr wchar_t eof_valued = static_cast<wchar_t>(-1);

TEST(StreamAccess, GatheredOutputHandsOverEveryValueInOrder) {
    std::wostringstream stream;
    detail::gathered_output<std::wostream, 4> out(stream);
    out.push(L'a');
    out.push(eof_valued);
    const wchar_t more[] = {L'b', L'c', eof_valued};
    // Two characters are pending and three arrive: 2 + 3 exceeds the capacity of 4.
    out.append(more, 3);  // does not fit: the first two go first
    const std::wstring block(6, L'z');
    out.append(block.data(), block.size());  // larger than the buffer: straight after them
    out.hand_over();
    EXPECT_EQ(stream.str(), std::wstring({L'a', eof_valued, L'b', L'c', eof_valued, L'z', L'z',
                                          L'z', L'z', L'z', L'z'}));
    EXPECT_TRUE(stream.good());
}

TEST(StreamAccess, GatheredOutputShortWriteSetsBadbitAndKeepsThePrefix) {
    kelvo_test::limited_sink sink(3);
    std::wostream stream(&sink);
    detail::gathered_output<std::wostream, 8> out(stream);
    const std::wstring text = L"abcdef";
    out.append(text.data(), text.size());
    out.hand_over();
    EXPECT_EQ(sink.accepted(), L"abc");
    // Equality, not a bit test: failbit must stay clear.
    EXPECT_EQ(stream.rdstate(), std::ios_base::badbit);
}

TEST(StreamAccess, GatheredOutputEofValuedCharacterTheBufferCannotStoreSetsBadbit) {
    kelvo_test::limited_sink sink(10);  // no put area, cannot step back
    std::wostream stream(&sink);
    detail::gathered_output<std::wostream, 8> out(stream);
    out.push(L'a');
    out.push(eof_valued);
    out.push(L'b');
    out.hand_over();
    EXPECT_TRUE(stream.bad());
    // Only the first character is compared, which leaves open whether the sink recorded the
    // eof-valued one.
    EXPECT_EQ(sink.accepted().substr(0, 1), L"a");
    EXPECT_EQ(sink.accepted().find(L'b'), std::wstring::npos);  // nothing after the failure
}

TEST(StreamAccess, GatheredOutputReportsAFailureTheMaskAsksForAsTheLibrarysException) {
    kelvo_test::limited_sink sink(1);
    std::wostream stream(&sink);
    stream.exceptions(std::ios_base::badbit);
    detail::gathered_output<std::wostream, 8> out(stream);
    out.push(L'a');
    out.push(L'b');
    // Only the library's exception is caught; a std::ios_base::failure would escape and fail the
    // test.
    try {
        out.hand_over();
        FAIL() << "no exception";
    } catch (const kelvo::archive::archive_exception& e) {
        EXPECT_EQ(e.code, kelvo::archive::archive_exception::stream_error);
    }
    EXPECT_EQ(stream.exceptions(), std::ios_base::badbit);
    EXPECT_EQ(sink.accepted(), L"a");
}

}  // namespace
