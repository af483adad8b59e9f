/*
 * Checks a wide-character to UTF-8 conversion facet in two modes, one that looks at octet
 * structure only and a strict one that also demands well-formed UTF-8. Expected results come from
 * literal tables and from a small encoder and decoder written here without use of the facet, which
 * are compared with it on fixed and randomly damaged input. The typed fixture calls the facet
 * directly through its standard codecvt interface, while the file fixture imbues it into streams
 * and writes and reads a temporary file. Conversions report through a result code plus the two
 * "next" pointers, so the tests check how far input and output advanced as well as the code.
 */
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using kelvo::archive::detail::utf8_codecvt_facet;
using cvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

// Independent reference encoder: RFC 2279 forms of up to 6 octets.
std::string reference_utf8(std::uint32_t v) {
    if (v < 0x80) return std::string(1, static_cast<char>(v));
    // The form grows with the value: 7 bits fit in one octet, then 11, 16, 21, 26 and 31 bits in
    // two to six. Values above 0x7FFFFFFF have no form here, so callers must stay at or below it.
    const int n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
    std::string out(static_cast<std::size_t>(n), '\0');
    // Fills the continuation octets from the last to the first, six low bits each. For 0x20AC, n
    // is 3: the loop stores 0xAC, then 0x82, and leaves v at 2 for the lead.
    for (int i = n - 1; i > 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    // The shift puts n one-bits at the top of the low octet: n = 3 gives 0xE0, which with the
    // remaining 2 makes 0xE2, so 0x20AC becomes E2 82 AC.
    out[0] = static_cast<char>(((0xFF00u >> n) & 0xFFu) | v);
    return out;
}

// Outcome of one decoding call, in the same shape for the reference decoder and the facet so that
// the two can be compared field by field. `consumed` is the octet offset at which the input
// pointer stopped, not a count of characters.
struct decoded {
    cvt_type::result result;
    std::size_t consumed;
    std::vector<wchar_t> values;
};

// Whether a value with a form of `len` octets is well-formed UTF-8: its shortest form, at
// most U+10FFFF, not a surrogate.
bool reference_well_formed(std::uint32_t v, std::size_t len) {
    // Indexed by the octet count, so entries 0 and 1 are only fillers; callers pass 2 to 6. A
    // value below its entry is overlong: E0 80 BC yields 0x3C, less than 0x800, and is refused.
    // The 5- and 6-octet forms fail one of the two bounds whatever they hold.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    return v >= least[len] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

// Independent reference decoder with unlimited output room: structure checks only, or with
// `strict` also well-formedness, a refused sequence being reported at its lead.
decoded reference_decode(const std::string& s, bool strict = false) {
    // `consumed` stays 0 until the loop ends normally; each early return builds its own result
    // with the offset that applies there.
    decoded d{cvt_type::ok, 0, {}};
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            d.values.push_back(b);
            ++i;
            continue;
        }
        // A stray continuation octet or 0xFE/0xFF is an error even when characters were decoded
        // before it, unlike a sequence that breaks after a proper lead. 41 80 therefore gives
        // error at offset 1 with 0x41 stored.
        if (b < 0xC0 || b >= 0xFE) return {cvt_type::error, i, d.values};
        const std::size_t len = b >= 0xFC ? 6 : b >= 0xF8 ? 5 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // Keeps the payload bits of the lead: for len 3 the mask is 0x0F and 0xE2 leaves 2, for
        // len 6 only one bit remains.
        std::uint32_t v = b & (0x7Fu >> len);
        for (std::size_t j = 1; j < len; ++j) {
            // Running out of input is partial, with the offset at the lead so that the caller can
            // pass the whole sequence again. Octets are examined in order, so a wrong octet that
            // is present is found before a missing one after it.
            if (i + j >= s.size()) return {cvt_type::partial, i, d.values};
            const auto c = static_cast<unsigned char>(s[i + j]);
            if ((c & 0xC0) != 0x80) {
                // Characters decoded before a broken sequence are handed over first.
                if (!d.values.empty()) return {cvt_type::partial, i, d.values};
                // Points at the offending octet rather than at the lead: C3 41 stops at 1 and E2
                // 82 C3 at 2. As nothing has been decoded at this point, i is still 0.
                return {cvt_type::error, i + j, d.values};
            }
            v = (v << 6) | (c & 0x3Fu);
        }
        // Runs only once the sequence is complete, so an overlong form that is cut short counts as
        // partial, not as refused. The offset is that of the lead, in contrast to a broken
        // sequence.
        if (strict && !reference_well_formed(v, len))
            return {d.values.empty() ? cvt_type::error : cvt_type::partial, i, d.values};
        d.values.push_back(static_cast<wchar_t>(v));
        i += len;
    }
    d.consumed = i;
    return d;
}

// Builds from an iterator range, so a zero octet is kept as content; a string made from a literal
// pointer would end at it.
std::string octets(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

std::locale utf8_locale(utf8_codecvt_facet::checking mode = utf8_codecvt_facet::structure_only) {
    // With a reference count of 0 the locale owns the facet and deletes it together with the last
    // locale that shares it, so there is no matching delete. Each call creates a new facet
    // instance, and with it a fresh refusal record.
    return std::locale(std::locale::classic(), new utf8_codecvt_facet(0, mode));
}

// Fixture for direct calls, with the checking mode fixed at compile time so that both modes share
// the helpers. googletest constructs a new fixture for each test, hence a new facet and conversion
// state.
template <utf8_codecvt_facet::checking Mode>
class Utf8FacetIn : public ::testing::Test {
protected:
    // Must be declared before `cvt`: members are initialised in declaration order, and the
    // reference points into a facet that this locale keeps alive.
    std::locale loc = utf8_locale(Mode);
    const cvt_type& cvt = std::use_facet<cvt_type>(loc);
    // Shared by the calls of one test and not reset between them, so later checks also rely on
    // earlier partial or failed calls leaving nothing behind in it.
    std::mbstate_t state{};

    // Encodes with ample room; returns the octets or fails the test.
    std::string encode(const std::vector<wchar_t>& in) {
        // Six octets is the longest form, so room cannot run out; the extra one keeps the buffer
        // non-empty for empty input.
        std::string out(in.size() * 6 + 1, '\0');
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        EXPECT_EQ(cvt.out(state, in.data(), in.data() + in.size(), from_next, out.data(),
                          out.data() + out.size(), to_next),
                  cvt_type::ok);
        out.resize(static_cast<std::size_t>(to_next - out.data()));
        return out;
    }

    decoded decode(const std::string& in, std::size_t room) {
        // The extra element keeps the vector non-empty when `room` is 0; the facet is still
        // offered only `room` places. The resize below cuts the filler off, so comparisons see
        // just what the facet reports as written.
        std::vector<wchar_t> out(room + 1, L'\x5A5A');
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        const cvt_type::result r = cvt.in(state, in.data(), in.data() + in.size(), from_next,
                                          out.data(), out.data() + room, to_next);
        out.resize(static_cast<std::size_t>(to_next - out.data()));
        return {r, static_cast<std::size_t>(from_next - in.data()), out};
    }

    // Bytes with one to three octets overwritten, dropped or inserted.
    static std::string corrupted(std::string s, std::mt19937& gen) {
        // Damage depends only on the generator, so a fixed seed gives the same rounds on each run
        // and a failing round number can be reproduced.
        const int flips = 1 + static_cast<int>(gen() % 3);
        for (int f = 0; f < flips; ++f) {
            // Needs a non-empty string, or the remainder would divide by zero; the check at the
            // end of the loop body restores that after an erase.
            const std::size_t at = gen() % s.size();
            switch (gen() % 3) {
                case 0:
                    s[at] = static_cast<char>(gen());
                    break;
                case 1:
                    s.erase(at, 1);
                    break;
                default:
                    // Inserts a value from 0x80 to 0xFF: a continuation octet, a lead or one of
                    // the two octets that are neither, but not ASCII. The overwrite case above can
                    // produce ASCII as well.
                    s.insert(at, 1, static_cast<char>(0x80 | (gen() & 0x7F)));
                    break;
            }
            if (s.empty()) s = "x";
        }
        return s;
    }
};

using Utf8Facet = Utf8FacetIn<utf8_codecvt_facet::structure_only>;
using Utf8StrictFacet = Utf8FacetIn<utf8_codecvt_facet::strict>;

TEST_F(Utf8Facet, FixedProperties) {
    // Lookup goes through the standard codecvt type, so this shows that the facet has taken the
    // place of the classic locale's own one.
    EXPECT_NE(dynamic_cast<const utf8_codecvt_facet*>(&cvt), nullptr);
    // Zero is the standard's answer for an encoding whose characters take a varying number of
    // octets.
    EXPECT_EQ(cvt.encoding(), 0);
    EXPECT_EQ(cvt.max_length(), 6);
    EXPECT_FALSE(cvt.always_noconv());
    char to[4];
    char* to_next = nullptr;
    // No shift state has to be closed, so the call succeeds without writing and `to_next` comes
    // back at the start.
    EXPECT_EQ(cvt.unshift(state, to, to + 4, to_next), cvt_type::ok);
    EXPECT_EQ(to_next, to);
}

TEST_F(Utf8Facet, OutKnownAnswers) {
    struct out_case {
        std::uint32_t value;
        std::string bytes;
    };
    // Pairs the last value of each length with the first of the next, such as 0x7FF in two octets
    // and 0x800 in three. Surrogates and values above 0x10FFFF belong here because this mode
    // checks structure only.
    const out_case cases[] = {
        {0x00, octets({0x00})},
        {0x41, octets({0x41})},
        {0x7F, octets({0x7F})},
        {0x80, octets({0xC2, 0x80})},
        {0xE9, octets({0xC3, 0xA9})},
        {0x7FF, octets({0xDF, 0xBF})},
        {0x800, octets({0xE0, 0xA0, 0x80})},
        {0x20AC, octets({0xE2, 0x82, 0xAC})},
        {0xD800, octets({0xED, 0xA0, 0x80})},
        {0xFFFF, octets({0xEF, 0xBF, 0xBF})},
        {0x10000, octets({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, octets({0xF0, 0x9F, 0x98, 0x80})},
        {0x10FFFF, octets({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x1FFFFF, octets({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x200000, octets({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x3FFFFFF, octets({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x4000000, octets({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, octets({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
    };
    for (const out_case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto w = static_cast<wchar_t>(c.value);
        EXPECT_EQ(encode({w}), c.bytes);
        // And back: every form decodes to its value, surrogates and overlong-free or not.
        const decoded d = decode(c.bytes, 4);
        EXPECT_EQ(d.result, cvt_type::ok);
        EXPECT_EQ(d.consumed, c.bytes.size());
        EXPECT_EQ(d.values, std::vector<wchar_t>{w});
    }
}

TEST_F(Utf8Facet, OutRejectsValuesAbove31Bits) {
    // Where wchar_t is a signed 32-bit type both values turn negative, so a signed comparison
    // against 0x80 would take them for ASCII.
    for (std::uint32_t v : {0x80000000u, 0xFFFFFFFFu}) {
        const wchar_t from[] = {L'A', static_cast<wchar_t>(v), L'B'};
        char to[16];
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        // Starts at the refused value itself, so neither pointer may move; the second call starts
        // one character earlier and must keep the 'A'.
        EXPECT_EQ(cvt.out(state, from + 1, from + 3, from_next, to, to + 16, to_next),
                  cvt_type::error);
        EXPECT_EQ(from_next, from + 1);
        EXPECT_EQ(to_next, to);
        // Characters converted before it stay converted.
        EXPECT_EQ(cvt.out(state, from, from + 3, from_next, to, to + 16, to_next), cvt_type::error);
        EXPECT_EQ(from_next, from + 1);
        EXPECT_EQ(to_next, to + 1);
        EXPECT_EQ(to[0], 'A');
    }
}

TEST_F(Utf8Facet, OutPartialWhenRoomRunsOut) {
    struct room_case {
        int line;
        std::vector<wchar_t> from;
        std::size_t room;
        std::size_t consumed;
        std::string written;
    };
    // With room 3, 'A' takes one octet and the two left cannot hold the three of 0x20AC, so one
    // character is consumed and "A" written. A buffer that is full at a boundary is still partial
    // as long as input remains.
    const room_case cases[] = {
        {__LINE__, {0x20AC}, 0, 0, ""},
        {__LINE__, {0x20AC}, 1, 0, ""},  // octets written for a cut character do not count
        {__LINE__, {0x20AC}, 2, 0, ""},
        {__LINE__, {L'A', 0x20AC}, 3, 1, "A"},
        {__LINE__, {L'A', L'B'}, 1, 1, "A"},  // full exactly at a character boundary
        {__LINE__, {0x7FFFFFFF}, 5, 0, ""},
    };
    for (const room_case& c : cases) {
        SCOPED_TRACE(c.line);
        // The buffer is larger than the room offered, and the written text is read only up to
        // `to_next`, so octets left over from a cut character do not enter the comparison.
        std::string to(8, '\0');
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        EXPECT_EQ(cvt.out(state, c.from.data(), c.from.data() + c.from.size(), from_next, to.data(),
                          to.data() + c.room, to_next),
                  cvt_type::partial);
        EXPECT_EQ(static_cast<std::size_t>(from_next - c.from.data()), c.consumed);
        EXPECT_EQ(std::string(to.data(), to_next), c.written);
    }
}

// ASCII goes out in blocks of characters: a character that is not ASCII stops the block it
// falls in wherever it stands, also one whose lowest octet alone would pass for ASCII.
TEST_F(Utf8Facet, OutAsciiBlocksStopAtAnyOtherCharacter) {
    struct special_case {
        std::uint32_t value;
        std::string bytes;  // empty: refused
    };
    // 0x141, 0x2041, 0xD841, 0x10041 and 0x80000041 all end in the octet 0x41, the letter 'A'.
    // Narrowing before testing the whole value would write them as that letter.
    const special_case specials[] = {
        {0x80, octets({0xC2, 0x80})},
        {0x141, octets({0xC5, 0x81})},
        {0x7FF, octets({0xDF, 0xBF})},
        {0x2041, octets({0xE2, 0x81, 0x81})},
        {0xD841, octets({0xED, 0xA1, 0x81})},
        {0x10041, octets({0xF0, 0x90, 0x81, 0x81})},
        {0x80000041u, ""},
        {0xFFFFFFFFu, ""},
    };
    const std::string ascii = "The quick brown fox jumps over a lazy dog";
    for (const special_case& c : specials) {
        // Moves the special character from before the first letter to after the last, so it meets
        // the block code at different offsets and also falls in the shorter remainder at the end.
        for (std::size_t at = 0; at <= ascii.size(); ++at) {
            SCOPED_TRACE(at);
            SCOPED_TRACE(c.value);
            std::vector<wchar_t> from(ascii.begin(), ascii.end());
            from.insert(from.begin() + static_cast<std::ptrdiff_t>(at),
                        static_cast<wchar_t>(c.value));
            std::string to(from.size() * 6, '\0');
            const wchar_t* from_next = nullptr;
            char* to_next = nullptr;
            const auto r = cvt.out(state, from.data(), from.data() + from.size(), from_next,
                                   to.data(), to.data() + to.size(), to_next);
            const std::string written(to.data(), to_next);
            // A refused value leaves the ASCII before it written and the input pointer on it,
            // although both may lie in the middle of a block.
            if (c.bytes.empty()) {
                EXPECT_EQ(r, cvt_type::error);
                EXPECT_EQ(from_next, from.data() + at);
                EXPECT_EQ(written, ascii.substr(0, at));
            } else {
                EXPECT_EQ(r, cvt_type::ok);
                EXPECT_EQ(written, ascii.substr(0, at) + c.bytes + ascii.substr(at));
            }
        }
    }
}

TEST_F(Utf8Facet, EmptyInputIsOk) {
    const wchar_t wide[1] = {L'A'};
    char narrow[1] = {'A'};
    const wchar_t* wide_next = nullptr;
    char* narrow_next = nullptr;
    // The next pointers start as null, so the checks below show that the facet sets them to the
    // start of each range even when there is nothing to convert.
    EXPECT_EQ(cvt.out(state, wide, wide, wide_next, narrow, narrow + 1, narrow_next), cvt_type::ok);
    EXPECT_EQ(wide_next, wide);
    EXPECT_EQ(narrow_next, narrow);
    EXPECT_EQ(decode("", 4).result, cvt_type::ok);
}

TEST_F(Utf8Facet, InCases) {
    struct in_case {
        int line;
        std::string bytes;
        std::size_t room;
        cvt_type::result result;
        std::size_t consumed;  // where from_next stops
        std::vector<wchar_t> stored;
    };
    // The structural mode computes values without judging them: C0 80 gives 0 and F4 90 80 80
    // gives 0x110000. Room counts wide characters: with one place, 41 C3 A9 stores 0x41 and stops
    // at offset 1 as partial; with two it ends ok at 3.
    const in_case cases[] = {
        {__LINE__, octets({0xC3, 0xA9}), 4, cvt_type::ok, 2, {0xE9}},
        {__LINE__, octets({0xC0, 0x80}), 4, cvt_type::ok, 2, {0}},
        {__LINE__, octets({0xF4, 0x90, 0x80, 0x80}), 4, cvt_type::ok, 4, {0x110000}},
        {__LINE__, octets({0x80}), 4, cvt_type::error, 0, {}},
        {__LINE__, octets({0xBF}), 4, cvt_type::error, 0, {}},
        {__LINE__, octets({0xFE}), 4, cvt_type::error, 0, {}},
        {__LINE__, octets({0xFF}), 4, cvt_type::error, 0, {}},
        {__LINE__, octets({0x41, 0x80}), 4, cvt_type::error, 1, {0x41}},
        {__LINE__, octets({0xC3, 0x41}), 4, cvt_type::error, 1, {}},
        // After decoded characters, a broken sequence ends the call before its lead.
        {__LINE__, octets({0x41, 0xE2, 0x82, 0xC3}), 4, cvt_type::partial, 1, {0x41}},
        {__LINE__, octets({0xE2, 0x82, 0xC3}), 4, cvt_type::error, 2, {}},
        {__LINE__, octets({0x41, 0xE2, 0x82}), 4, cvt_type::partial, 1, {0x41}},
        {__LINE__, octets({0xFC, 0x84, 0x80}), 4, cvt_type::partial, 0, {}},
        {__LINE__, octets({0x41, 0x42}), 0, cvt_type::partial, 0, {}},
        {__LINE__, octets({0x41, 0xC3, 0xA9}), 1, cvt_type::partial, 1, {0x41}},
        {__LINE__, octets({0x41, 0xC3, 0xA9}), 2, cvt_type::ok, 3, {0x41, 0xE9}},
    };
    for (const in_case& c : cases) {
        SCOPED_TRACE(c.line);
        const decoded d = decode(c.bytes, c.room);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.values, c.stored);
    }
}

// A file stream hands the facet its input cut at arbitrary places: whatever a first call
// leaves unconsumed must decode when passed again with the rest.
TEST_F(Utf8Facet, SequenceSplitAcrossTwoCallsDecodes) {
    // One character of each length from one to six octets, then a one-octet end, 22 octets in
    // total; the cuts thus fall at each boundary and inside each sequence.
    const std::vector<wchar_t> text = {L'a', 0xE9, 0x20AC, 0x1F600, 0x200000, 0x7FFFFFFF, L'z'};
    const std::string bytes = encode(text);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Exactly as many places as characters, so the second call must report ok, not partial,
        // when output fills up just as the input ends.
        std::vector<wchar_t> out(text.size());
        const char* from_next = nullptr;
        wchar_t* to_next = nullptr;
        // With a cut of 2, the first call stores 'a' and leaves the lone 0xC3, stopping at offset
        // 1; the second call then begins at that lead and not at the cut.
        const cvt_type::result first = cvt.in(state, bytes.data(), bytes.data() + cut, from_next,
                                              out.data(), out.data() + out.size(), to_next);
        EXPECT_NE(first, cvt_type::error);
        wchar_t* const resume_to = to_next;
        const cvt_type::result second =
            cvt.in(state, from_next, bytes.data() + bytes.size(), from_next, resume_to,
                   out.data() + out.size(), to_next);
        EXPECT_EQ(second, cvt_type::ok);
        EXPECT_EQ(from_next, bytes.data() + bytes.size());
        EXPECT_EQ(to_next, out.data() + out.size());
        EXPECT_EQ(out, text);
    }
}

TEST_F(Utf8Facet, InMatchesReferenceDecoderOnCorruptedInput) {
    std::mt19937 gen(2024);
    const std::vector<wchar_t> text = {L'a',      0xE9,      0x7FF,      0x800,    0x20AC,
                                       0xFFFF,    0x10000,   0x1F600,    0x10FFFF, 0x200000,
                                       0x3FFFFFF, 0x4000000, 0x7FFFFFFF, L'z'};
    const std::string clean = encode(text);
    for (int round = 0; round < 5000; ++round) {
        const std::string s = corrupted(clean, gen);
        const decoded want = reference_decode(s);
        // A character takes at least one octet, so this room cannot run out, which matches the
        // unlimited room of the reference decoder.
        const decoded got = decode(s, s.size());
        ASSERT_EQ(got.result, want.result) << round;
        ASSERT_EQ(got.consumed, want.consumed) << round;
        ASSERT_EQ(got.values, want.values) << round;
    }
}

TEST_F(Utf8Facet, LengthCountsWholeCharactersByTheirLeads) {
    // One character of one octet, one of two, and a three-octet one that lacks its end. A limit of
    // 2 gives 1 + 2 = 3, and higher limits stay at 3 because the incomplete character is not
    // counted.
    const std::string bytes = octets({0x41, 0xC3, 0xA9, 0xE2, 0x82});
    const char* b = bytes.data();
    const char* e = b + bytes.size();
    EXPECT_EQ(cvt.length(state, b, e, 0), 0);
    EXPECT_EQ(cvt.length(state, b, e, 1), 1);
    EXPECT_EQ(cvt.length(state, b, e, 2), 3);
    EXPECT_EQ(cvt.length(state, b, e, 3), 3);
    EXPECT_EQ(cvt.length(state, b, e, 1000), 3);
    // Continuation octets are not examined, and a stray one steps as a 6-octet lead.
    const std::string odd = octets({0xC3, 0x41, 0x80, 1, 2, 3, 4, 5, 0x42});
    EXPECT_EQ(cvt.length(state, odd.data(), odd.data() + odd.size(), 10), 9);
}

TEST(Utf8FacetModes, StructureOnlyUnlessStrictIsAsked) {
    EXPECT_FALSE(utf8_codecvt_facet().is_strict());
    EXPECT_FALSE(utf8_codecvt_facet(1).is_strict());
    EXPECT_TRUE(utf8_codecvt_facet(1, utf8_codecvt_facet::strict).is_strict());
}

TEST_F(Utf8StrictFacet, InTakesOnlyWellFormedUtf8) {
    struct in_case {
        int line;
        std::string bytes;
        cvt_type::result result;
        std::size_t consumed;
        std::vector<wchar_t> stored;
    };
    // A refused form is complete and reported at its lead, hence offset 0: E0 80 BC decodes to
    // 0x3C and is overlong. C3 41 is broken instead and stops at the wrong octet, offset 1. C2 80
    // is the shortest form of 0x80 and so the first two-octet sequence taken.
    const in_case cases[] = {
        // Overlong forms, among them those of '<' (0x3C) in 2, 3 and 4 octets.
        {__LINE__, octets({0xC0, 0x80}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xC0, 0xBC}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xC1, 0xBF}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xE0, 0x80, 0xBC}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xE0, 0x9F, 0xBF}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xF0, 0x80, 0x80, 0xBC}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xF0, 0x8F, 0xBF, 0xBF}), cvt_type::error, 0, {}},
        // Surrogates.
        {__LINE__, octets({0xED, 0xA0, 0x80}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xED, 0xBF, 0xBF}), cvt_type::error, 0, {}},
        // Above U+10FFFF, and the 5- and 6-octet forms.
        {__LINE__, octets({0xF4, 0x90, 0x80, 0x80}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xF7, 0xBF, 0xBF, 0xBF}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xF8, 0x88, 0x80, 0x80, 0x80}), cvt_type::error, 0, {}},
        {__LINE__, octets({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), cvt_type::error, 0, {}},
        // After decoded characters, a refused sequence ends the call before its lead.
        {__LINE__, octets({0x41, 0xC0, 0xBC, 0x42}), cvt_type::partial, 1, {0x41}},
        {__LINE__,
         octets({0x41, 0xC3, 0xA9, 0xED, 0xA0, 0x80}),
         cvt_type::partial,
         3,
         {0x41, 0xE9}},
        // The edges of what is taken.
        {__LINE__, octets({0xC2, 0x80}), cvt_type::ok, 2, {0x80}},
        {__LINE__, octets({0xE0, 0xA0, 0x80}), cvt_type::ok, 3, {0x800}},
        {__LINE__, octets({0xED, 0x9F, 0xBF}), cvt_type::ok, 3, {0xD7FF}},
        {__LINE__, octets({0xEE, 0x80, 0x80}), cvt_type::ok, 3, {0xE000}},
        {__LINE__, octets({0xEF, 0xBF, 0xBF}), cvt_type::ok, 3, {0xFFFF}},
        {__LINE__, octets({0xF0, 0x90, 0x80, 0x80}), cvt_type::ok, 4, {0x10000}},
        {__LINE__, octets({0xF4, 0x8F, 0xBF, 0xBF}), cvt_type::ok, 4, {0x10FFFF}},
        // Broken and incomplete sequences as in the default mode.
        {__LINE__, octets({0xC3, 0x41}), cvt_type::error, 1, {}},
        {__LINE__, octets({0x41, 0xE2, 0x82}), cvt_type::partial, 1, {0x41}},
        {__LINE__, octets({0xFF}), cvt_type::error, 0, {}},
    };
    for (const in_case& c : cases) {
        SCOPED_TRACE(c.line);
        const decoded d = decode(c.bytes, 8);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.values, c.stored);
    }
}

TEST_F(Utf8StrictFacet, InMatchesReferenceDecoderOnCorruptedInput) {
    std::mt19937 gen(77);
    // Holds only values that strict mode encodes, since `encode` uses the same strict facet.
    // 0xD7FF and 0xE000 border the surrogates, so a small change can turn them into one: ED 9F BF
    // becomes a surrogate when 9F is overwritten with A0.
    const std::vector<wchar_t> text = {L'a',   0xE9,    0x7FF,   0x800,    0xD7FF, 0xE000,
                                       0xFFFD, 0x10000, 0x1F600, 0x10FFFF, L'<',   L'z'};
    const std::string clean = encode(text);
    for (int round = 0; round < 5000; ++round) {
        const std::string s = corrupted(clean, gen);
        const decoded want = reference_decode(s, true);
        const decoded got = decode(s, s.size());
        ASSERT_EQ(got.result, want.result) << round;
        ASSERT_EQ(got.consumed, want.consumed) << round;
        ASSERT_EQ(got.values, want.values) << round;
    }
}

TEST_F(Utf8StrictFacet, OutRefusesSurrogatesAndValuesAboveTheLastCodePoint) {
    // The first and last surrogate, the first value past the Unicode range and the largest 31-bit
    // value, which the structural mode would encode. The final check of the test takes the
    // accepted neighbours of these limits.
    for (const std::uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(bad);
        const wchar_t in[] = {L'a', static_cast<wchar_t>(bad), L'b'};
        char out[16];
        const wchar_t* from_next = nullptr;
        char* to_next = nullptr;
        EXPECT_EQ(cvt.out(state, in, in + 3, from_next, out, out + sizeof out, to_next),
                  cvt_type::error);
        EXPECT_EQ(from_next, in + 1);
        EXPECT_EQ(to_next, out + 1);
        EXPECT_EQ(out[0], 'a');
    }
    EXPECT_EQ(encode({0xD7FF, 0xE000, 0x10FFFF}),
              octets({0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}));
}

TEST_F(Utf8StrictFacet, LengthStopsBeforeARefusedSequence) {
    const std::string overlong = octets({0x41, 0xC3, 0xA9, 0xC0, 0xBC, 0x42});
    // 0x41 and C3 A9 make 3 octets; C0 BC is overlong, so counting ends there and the 0x42 behind
    // it is not reached.
    EXPECT_EQ(cvt.length(state, overlong.data(), overlong.data() + overlong.size(), 10), 3);
    const std::string surrogate = octets({0x41, 0xED, 0xA0, 0x80});
    EXPECT_EQ(cvt.length(state, surrogate.data(), surrogate.data() + surrogate.size(), 10), 1);
    const std::string broken = octets({0x41, 0xC3, 0x41});
    // Strict counting looks at continuation octets, so C3 41 is not stepped over as it is in the
    // structural mode.
    EXPECT_EQ(cvt.length(state, broken.data(), broken.data() + broken.size(), 10), 1);
    const std::string good = octets({0x41, 0xF4, 0x8F, 0xBF, 0xBF, 0xE2, 0x82});
    // 1 + 4 octets for two whole characters; the cut E2 82 is left out.
    EXPECT_EQ(cvt.length(state, good.data(), good.data() + good.size(), 10), 5);
}

TEST(Utf8FacetStatic, OctetCountByLead) {
    // Octets that cannot lead a sequence, 0x80 to 0xBF and 0xFF in this table, count as 6, which
    // is what makes a stray one step that far in `length`.
    const std::pair<unsigned char, unsigned int> cases[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, 6}, {0xBF, 6}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
        {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
    for (const auto& [lead, count] : cases) {
        EXPECT_EQ(utf8_codecvt_facet::get_octet_count(lead), count) << int{lead};
    }
    const utf8_codecvt_facet facet(1);
    // Counts only the octets after the lead, one less than the length of the form. The member
    // function and the template instantiated with 4 must agree at both ends of each range.
    const std::pair<std::uint32_t, unsigned int> conts[] = {
        {0x7F, 0},     {0x80, 1},     {0x7FF, 1},     {0x800, 2},     {0xFFFF, 2},    {0x10000, 3},
        {0x1FFFFF, 3}, {0x200000, 4}, {0x3FFFFFF, 4}, {0x4000000, 5}, {0x7FFFFFFF, 5}};
    for (const auto& [value, count] : conts) {
        EXPECT_EQ(facet.get_cont_octet_out_count(static_cast<wchar_t>(value)), count) << value;
        EXPECT_EQ(
            kelvo::archive::detail::get_cont_octet_out_count_impl<4>(static_cast<wchar_t>(value)),
            count);
    }
}

// Fixture for tests through real file streams. They share one path, and opening it for writing
// truncates it, so a test may write the file more than once.
class Utf8File : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time from using one another's file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("kelvo_utf8_facet_" + std::to_string(::getpid()) + ".txt");
    // Runs after the test body has returned, also after a fatal assertion, when the streams local
    // to the body are already closed.
    void TearDown() override { std::filesystem::remove(path); }

    void write_wide(const std::vector<wchar_t>& values) {
        std::wofstream out(path, std::ios::binary);
        // The stream keeps a copy of the locale, which holds the facet alive after the temporary
        // is gone. Writing uses the structural mode, so files for the strict tests do not depend
        // on the strict encoder.
        out.imbue(utf8_locale());
        out.write(values.data(), static_cast<std::streamsize>(values.size()));
        // A fatal assertion in a helper leaves only the helper; the calling test carries on.
        ASSERT_TRUE(out.good());
    }

    std::string file_bytes() const {
        // A narrow stream yields the raw octets, so what was written is compared without passing
        // through the facet again.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Reads the whole file back; a positive `buffer` sets the stream buffer's size in wide
    // characters, so that sequences are cut at many different places.
    std::vector<wchar_t> read_wide(std::size_t buffer = 0) {
        // Declared before the stream so that it is destroyed after it; the stream buffer uses this
        // memory until it is closed.
        std::vector<wchar_t> storage(buffer);
        std::wifstream in;
        // Has to come before `open`, as library implementations may ignore a buffer set on a file
        // that is already open.
        if (buffer != 0)
            in.rdbuf()->pubsetbuf(storage.data(), static_cast<std::streamsize>(buffer));
        in.open(path, std::ios::binary);
        in.imbue(utf8_locale());
        std::vector<wchar_t> back;
        for (std::wint_t c; (c = in.get()) != WEOF;)
            back.push_back(static_cast<wchar_t>(c));
        // Reading past the end sets the eof and fail bits, whereas an exception from the stream
        // buffer sets the bad bit; the pair separates a normal end from a failure.
        EXPECT_TRUE(in.eof());
        EXPECT_FALSE(in.bad());
        return back;
    }
};

TEST_F(Utf8File, EveryUnicodeValueRoundTrips) {
    std::vector<wchar_t> values;
    std::string expected;
    for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
        values.push_back(static_cast<wchar_t>(v));
        expected += reference_utf8(v);
    }
    write_wide(values);
    const std::string bytes = file_bytes();
    // The sizes are compared first because they print readably. The contents go through
    // EXPECT_TRUE, since EXPECT_EQ would try to print both operands, more than four million octets
    // each.
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
    EXPECT_TRUE(read_wide() == values);
}

TEST_F(Utf8File, ValuesUpTo31BitsRoundTrip) {
    std::vector<wchar_t> values;
    std::string expected;
    auto add = [&](std::uint32_t v) {
        values.push_back(static_cast<wchar_t>(v));
        expected += reference_utf8(v);
    };
    // The step is 15 less than 0x20000, so the low hex digit moves on by one each time (0x110000,
    // 0x12FFF1, 0x14FFE2) and the low bits vary as well. The bound leaves space for one more step
    // without 32-bit overflow.
    for (std::uint32_t v = 0x110000; v < 0x7FFF0000u; v += 0x1FFF1)
        add(v);
    for (std::uint32_t edge : {0x1FFFFFu, 0x200000u, 0x3FFFFFFu, 0x4000000u, 0x7FFFFFFFu}) {
        add(edge);
        // A one-octet character after each edge value shows that the sequence ended where it
        // should: a wrong length would swallow the full stop or misread it.
        add(L'.');
    }
    write_wide(values);
    EXPECT_TRUE(file_bytes() == expected);
    EXPECT_TRUE(read_wide() == values);
}

TEST_F(Utf8File, SmallStreamBuffersCutSequencesAnywhere) {
    std::vector<wchar_t> values;
    std::mt19937 gen(11);
    // Exclusive upper bounds, one of which is picked for each value, so that short forms turn up
    // often. Drawn evenly from all 31 bits, about 97 percent of the values would take six octets.
    const std::uint32_t tops[] = {0x80, 0x800, 0x10000, 0x110000, 0x80000000u};
    for (int i = 0; i < 3000; ++i)
        values.push_back(static_cast<wchar_t>(gen() % tops[gen() % 5]));
    write_wide(values);
    for (std::size_t buffer : {2u, 3u, 5u, 7u, 64u}) {
        SCOPED_TRACE(buffer);
        EXPECT_TRUE(read_wide(buffer) == values);
    }
}

TEST_F(Utf8File, StrictModeReadsEveryScalarValueAndStopsAtAnOverlongForm) {
    std::vector<wchar_t> values;
    for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
        // Surrogates are left out because the strict reader would stop at the first one.
        if (v < 0xD800 || v > 0xDFFF) values.push_back(static_cast<wchar_t>(v));
    }
    write_wide(values);
    std::vector<wchar_t> back;
    {
        // The block closes this reader before the same file is written again below.
        std::wifstream in(path, std::ios::binary);
        in.imbue(utf8_locale(utf8_codecvt_facet::strict));
        for (std::wint_t c; (c = in.get()) != WEOF;)
            back.push_back(static_cast<wchar_t>(c));
        EXPECT_FALSE(in.bad());
    }
    EXPECT_TRUE(back == values);

    {
        std::ofstream out(path, std::ios::binary);
        // The literal is split because a hex escape takes in as many hex digits as follow, and 'B'
        // is one: joined, it would read as \xBCB.
        out << "A\xC0\xBC"
            << "B";
    }
    std::wifstream in(path, std::ios::binary);
    in.imbue(utf8_locale(utf8_codecvt_facet::strict));
    // Refers to the very instance the stream converts with, as the refusal record belongs to one
    // facet object. The reference stays valid while the stream holds its locale.
    const auto& facet =
        dynamic_cast<const utf8_codecvt_facet&>(std::use_facet<cvt_type>(in.getloc()));
    // The conversion that yields 'A' ends before the overlong form with partial, so nothing is
    // recorded yet even though the refused octets are already in the file buffer's reach.
    EXPECT_EQ(in.get(), L'A');
    EXPECT_FALSE(facet.has_refused());
    // The file buffer shows the refused octets near the end of a file as the end of the
    // input; the facet tells the two apart.
    EXPECT_EQ(in.get(), WEOF);
    EXPECT_FALSE(in.good());
    EXPECT_TRUE(facet.has_refused());
}

TEST(Utf8FacetRefusals, RecordedOnlyWhenAConversionReturnsError) {
    // A reference count of 1 means that no locale would delete the facet, as suits an object with
    // automatic storage.
    const utf8_codecvt_facet facet(1, utf8_codecvt_facet::strict);
    const cvt_type& cvt = facet;
    std::mbstate_t state{};
    wchar_t out[8];
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    // Characters before a refused sequence come back with `partial`: nothing is refused yet.
    const std::string first = octets({0x41, 0xC0, 0xBC});
    EXPECT_EQ(cvt.in(state, first.data(), first.data() + 3, from_next, out, out + 8, to_next),
              cvt_type::partial);
    // Merely incomplete input is partial too and must not be recorded, since more octets could
    // still complete it.
    const std::string cut = octets({0xE2, 0x82});
    EXPECT_EQ(cvt.in(state, cut.data(), cut.data() + 2, from_next, out, out + 8, to_next),
              cvt_type::partial);
    EXPECT_FALSE(facet.has_refused());
    // The same octets as in the first call, now starting at the refused lead: with nothing decoded
    // before it the result is error, and only this sets the record.
    EXPECT_EQ(cvt.in(state, first.data() + 1, first.data() + 3, from_next, out, out + 8, to_next),
              cvt_type::error);
    EXPECT_TRUE(facet.has_refused());
    // In both modes and both directions.
    const utf8_codecvt_facet lenient(1);
    const cvt_type& lcvt = lenient;
    // One above the largest 31-bit value, so even the structural mode has no form for it.
    const wchar_t wide[] = {static_cast<wchar_t>(0x80000000u)};
    const wchar_t* wide_next = nullptr;
    char narrow[8];
    char* narrow_next = nullptr;
    EXPECT_EQ(lcvt.out(state, wide, wide + 1, wide_next, narrow, narrow + 8, narrow_next),
              cvt_type::error);
    EXPECT_TRUE(lenient.has_refused());
}

TEST_F(Utf8File, MalformedOctetStopsTheStream) {
    {
        std::ofstream out(path, std::ios::binary);
        // Gives 41 C3 A9 80 42: two good characters, a stray continuation octet, and a 'B' that
        // must not be reached.
        out << "A\xC3\xA9" << '\x80' << "B";
    }
    std::wifstream in(path, std::ios::binary);
    in.imbue(utf8_locale());
    EXPECT_EQ(in.get(), L'A');
    EXPECT_EQ(in.get(), 0xE9);
    EXPECT_EQ(in.get(), WEOF);
    // Checks only that the stream is no longer good, which holds for the eof, fail and bad bits
    // alike, so the test does not depend on how the file buffer reports the error.
    EXPECT_FALSE(in.good());
}

}  // namespace
