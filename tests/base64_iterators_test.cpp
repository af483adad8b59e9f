/*
 * Checks a base64 codec made of stacked iterator adaptors. Encoding regroups 8-bit chars into
 * 6-bit values and maps them to the alphabet; decoding pulls wide characters from a stream, skips
 * white space, maps characters back to 6-bit values and regroups those into bytes. The text
 * carries no '=' padding and the decoder is given no end position, so callers of decode must state
 * how many bytes they expect. Later tests drive the adaptors directly, because when they read
 * ahead decides where the stream is left.
 */
#include <kelvo/archive/iterators/base64_from_bits.hpp>
#include <kelvo/archive/iterators/binary_from_base64.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/istream_iterator.hpp>
#include <kelvo/archive/iterators/remove_whitespace.hpp>
#include <kelvo/archive/iterators/transform_width.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace it = kelvo::archive::iterators;
using it::dataflow_exception;

using encoder = it::base64_from_bits<it::transform_width<const char*, 6, 8, char>, char>;
using input = it::istream_iterator<wchar_t>;
using decoder = it::transform_width<it::binary_from_base64<it::remove_whitespace<input>, wchar_t>,
                                    8, 6, wchar_t>;

// A last group with too few bits is filled with zeros, and no padding follows: "M" is 01001101,
// which gives 010011 (19, 'T') and 010000 (16, 'Q').
std::string encode(const std::string& bytes) {
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    using bits = it::transform_width<const char*, 6, 8, char>;
    std::string out;
    // Both iterators are built with the end of the range, so an incomplete last group can be
    // produced without reading *end. Empty input makes them equal at once and the loop does not
    // run.
    for (encoder e(bits(begin, end)), last(bits(end, end)); e != last; ++e)
        out += *e;
    return out;
}

// Decodes `count` bytes from the wide text, never stepping past the last byte.
std::string decode(std::wistream& is, std::size_t count) {
    std::string out;
    // Braces are needed here: with parentheses this would declare a function. Building the
    // iterator already takes one character from the stream, even for a count of 0.
    decoder d{it::binary_from_base64<it::remove_whitespace<input>, wchar_t>(
        it::remove_whitespace<input>(input(is)))};
    for (std::size_t i = 0; i < count; ++i) {
        // Stepping before a byte, and not after it, leaves the stream right behind the last
        // character used: three bytes take two increments.
        if (i != 0) ++d;
        out += static_cast<char>(*d);
    }
    return out;
}

std::string decode(const std::wstring& text, std::size_t count) {
    std::wistringstream is(text);
    return decode(is, count);
}

// Makes one wchar_t from one char, which is right for the ASCII text used here but would not
// decode a multibyte encoding.
std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Pairs unpadded text with its bytes. The bytes are a std::string because some rows hold zeros, at
// which a plain C string would end.
struct known_answer {
    const char* text;
    std::string bytes;
};

// The rows cover the three tail lengths (1, 2 or 3 bytes give 2, 3 or 4 characters) and both
// symbols: FB FF splits into 111110, 111111 and 111100, that is 62, 63 and 60, or "+/8".
const known_answer known_answers[] = {
    {"", ""},
    {"TQ", "M"},
    {"TWE", "Ma"},
    {"TWFu", "Man"},
    {"AAAA", std::string(3, '\0')},
    {"////", std::string(3, '\xFF')},
    {"+/8", "\xFB\xFF"},
    {"AA", std::string(1, '\0')},
    {"/w", "\xFF"},
    {"SGVsbG8sIHdvcmxkIQ", "Hello, world!"},
    {"AAECAwQFBgcICQ", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)},
};

TEST(Base64Encode, KnownAnswers) {
    for (const auto& c : known_answers) {
        EXPECT_EQ(encode(c.bytes), c.text) << "bytes of \"" << c.text << '"';
    }
}

TEST(Base64Decode, KnownAnswers) {
    for (const auto& c : known_answers) {
        EXPECT_EQ(decode(widen(c.text), c.bytes.size()), c.bytes) << c.text;
    }
}

TEST(Base64Encode, AlphabetInOrder) {
    // 48 bytes whose 6-bit groups are 0, 1, ..., 63.
    std::string bytes;
    for (unsigned int group = 0; group < 64; group += 4) {
        // Four neighbouring groups fill 24 bits, which are then cut into three bytes. Group 0
        // packs 0, 1, 2 and 3 into 0x001083, giving 00 10 83.
        const unsigned int bits =
            (group << 18) | ((group + 1) << 12) | ((group + 2) << 6) | (group + 3);
        bytes += static_cast<char>(bits >> 16);
        bytes += static_cast<char>((bits >> 8) & 0xFF);
        bytes += static_cast<char>(bits & 0xFF);
    }
    EXPECT_EQ(encode(bytes), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, RoundTripOfEveryByteAtEveryLength) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (std::size_t n = 0; n <= all.size(); ++n) {
        // Shift the window so that every byte value sits at every position of a group.
        for (std::size_t shift = 0; shift < 3 && shift + n <= all.size(); ++shift) {
            const std::string bytes = all.substr(shift, n);
            const std::string text = encode(bytes);
            // Six bits go to a character, rounded up: 1, 2 and 3 bytes give 13/6 = 2, 21/6 = 3 and
            // 29/6 = 4 characters.
            ASSERT_EQ(text.size(), (8 * n + 5) / 6) << n;
            ASSERT_EQ(decode(widen(text), n), bytes) << n << ' ' << shift;
        }
    }
}

TEST(Base64Encode, NeverReadsAtTheEndPointer) {
    // The byte after the range would change the last character if it were read.
    const char buffer[] = {'M', 'a', '\xFF'};
    using bits = it::transform_width<const char*, 6, 8, char>;
    std::string out;
    for (encoder e(bits(buffer, buffer + 2)), last(bits(buffer + 2, buffer + 2)); e != last; ++e)
        out += *e;
    // The last group is the low four bits of 'a', 0001, plus two zero bits: 000100 is 4, 'E'. Had
    // 0xFF been read, it would be 000111, 'H'.
    EXPECT_EQ(out, "TWE");
}

TEST(Base64Decode, WhiteSpaceAnywhereIsSkipped) {
    const wchar_t spaces[] = {L' ', L'\n', L'\t', L'\r', L'\v', L'\f'};
    const std::wstring text = L"TWFu";
    for (wchar_t space : spaces) {
        // Position 4 is behind the last character, so trailing blanks are covered as well as
        // leading and inner ones.
        for (std::size_t pos = 0; pos <= text.size(); ++pos) {
            std::wstring spaced = text;
            spaced.insert(pos, 3, space);
            EXPECT_EQ(decode(spaced, 3), "Man") << "at " << pos << " char " << int(space);
        }
    }
}

// 'R' is 010001 and 'Q' is 010000, but one byte takes just their top two bits, 01. In "TWH" the
// second byte takes the top four bits of 'H' (000111), which are the same as those of 'E'
// (000100).
TEST(Base64Decode, LowBitsOfTheLastCharacterAreIgnored) {
    EXPECT_EQ(decode(L"TR", 1), "M");
    EXPECT_EQ(decode(L"TQ", 1), "M");
    EXPECT_EQ(decode(L"TWH", 2), "Ma");
}

TEST(Base64Decode, StopsAtTheRequestedCount) {
    std::wistringstream is(L"TWFuXYZ");
    EXPECT_EQ(decode(is, 3), "Man");
    // The last character used is the last one taken from the stream.
    EXPECT_EQ(is.get(), L'X');
}

TEST(Base64Decode, CharactersOutsideTheAlphabetThrow) {
    // '-' and '_' belong to the URL-safe alphabet, not to this one. The values from 0x80 up and -1
    // lie outside ASCII, so a lookup indexed by character has to check the range first.
    const wchar_t bad[] = {L'=',
                           L'-',
                           L'_',
                           L'.',
                           L'*',
                           L'\0',
                           L'\x01',
                           L'\x7F',
                           L'\x80',
                           L'\xE9',
                           static_cast<wchar_t>(0x10FFFF),
                           -1};
    for (wchar_t c : bad) {
        // Three bytes use all 24 bits of the four characters, so a bad one is reached wherever it
        // stands.
        for (std::size_t pos = 0; pos < 4; ++pos) {
            std::wstring text = L"TWFu";
            text[pos] = c;
            try {
                decode(text, 3);
                ADD_FAILURE() << "no exception for " << static_cast<long>(c) << " at " << pos;
            } catch (const dataflow_exception& e) {
                EXPECT_EQ(e.code, dataflow_exception::not_base64_character);
                EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
            }
        }
    }
}

TEST(Base64Decode, BlockCutShortThrows) {
    // The texts have too few bits for their counts: 0 or 6 for one byte, 12 for two, 18 for three.
    // An exhausted stream yields the eof value, which is no base64 character, hence the same code
    // as for a bad one.
    const struct {
        const wchar_t* text;
        std::size_t count;
    } cases[] = {{L"", 1}, {L"T", 1}, {L"TW", 2}, {L"TWF", 3}, {L"TWF \n ", 3}};
    for (const auto& c : cases) {
        try {
            decode(c.text, c.count);
            ADD_FAILURE() << "no exception";
        } catch (const dataflow_exception& e) {
            EXPECT_EQ(e.code, dataflow_exception::not_base64_character);
        }
    }
}

TEST(Base64Decode, CharacterAfterTheNeededOnesIsNotChecked) {
    // One byte needs two characters; the '=' after them is never decoded.
    EXPECT_EQ(decode(L"TQ=", 1), "M");
}

TEST(Base64Decode, DereferenceTwiceReadsNothingMore) {
    std::wistringstream is(L"TWFu");
    decoder d{it::binary_from_base64<it::remove_whitespace<input>, wchar_t>(
        it::remove_whitespace<input>(input(is)))};
    // 0x4D needs six bits of 'T' and two of 'W'. The second dereference must return the byte
    // already built; reading again would use up 'F'.
    EXPECT_EQ(*d, 0x4D);
    EXPECT_EQ(*d, 0x4D);
    EXPECT_EQ(is.get(), L'F');
}

TEST(Base64Encode, DereferenceTwiceGivesTheSameValue) {
    const std::string bytes = "Man";
    using bits = it::transform_width<const char*, 6, 8, char>;
    encoder e(bits(bytes.data(), bytes.data() + 3));
    EXPECT_EQ(*e, 'T');
    EXPECT_EQ(*e, 'T');
    ++e;
    EXPECT_EQ(*e, 'W');
}

TEST(Base64Encode, ValueAboveSixBitsThrows) {
    const char values[] = {0, 63, 64};
    // Fed straight from chars, without transform_width, so that a value over 63 can get this far.
    // The increments stand outside the try block: the exception must come from the dereference.
    it::base64_from_bits<const char*, char> e(values);
    EXPECT_EQ(*e, 'A');
    ++e;
    EXPECT_EQ(*e, '/');
    ++e;
    try {
        (void)*e;
        ADD_FAILURE() << "no exception";
    } catch (const dataflow_exception& ex) {
        EXPECT_EQ(ex.code, dataflow_exception::value_exceeds_6_bits);
    }
}

TEST(IstreamIterator, ReadsAheadAndStopsAtTheEnd) {
    std::wistringstream is(L"ab");
    input i(is);
    // The constructor has already taken 'a'; the dereference below returns that stored character.
    EXPECT_EQ(is.tellg(), 1);
    EXPECT_EQ(*i, L'a');
    ++i;
    EXPECT_EQ(*i, L'b');
    EXPECT_NE(i, input());
    ++i;
    EXPECT_EQ(i, input());
    // At the end the iterator can still be read and stepped, and gives eof again. The decoder
    // leans on this when text is cut short, since it has no end to compare with.
    EXPECT_EQ(*i, std::char_traits<wchar_t>::eof());
    ++i;
    EXPECT_EQ(*i, std::char_traits<wchar_t>::eof());
}

TEST(RemoveWhitespace, SkipsOnlyAtDereference) {
    std::wistringstream is(L"a  b");
    it::remove_whitespace<input> r{input(is)};
    EXPECT_EQ(*r, L'a');
    ++r;
    // Nothing skipped yet: the increment consumed one character only.
    EXPECT_EQ(is.tellg(), 2);
    // This dereference passes the blank already held and the second one, then stops at 'b'.
    EXPECT_EQ(*r, L'b');
}

// The adaptors are input iterators the standard library can use: the iterator traits, a
// range built from two of them, and a postfix increment that returns the old position.
TEST(IteratorAdaptors, WorkAsStandardInputIterators) {
    using bits = it::transform_width<const char*, 6, 8, char>;
    static_assert(std::is_same_v<std::iterator_traits<encoder>::iterator_category,
                                 std::input_iterator_tag>);
    static_assert(std::is_same_v<std::iterator_traits<encoder>::value_type, char>);
    // wint_t is the integer type of wide streams, which has to represent eof as well as
    // characters.
    static_assert(std::is_same_v<std::iterator_traits<input>::value_type, std::wint_t>);
    const char bytes[] = "Man";
    EXPECT_EQ(std::string(encoder(bits(bytes, bytes + 3)), encoder(bits(bytes + 3, bytes + 3))),
              "TWFu");

    std::wistringstream is(L"a b");
    it::remove_whitespace<input> r{input(is)};
    // The old copy must hold 'a' itself, as the stream has moved on and will not deliver it again.
    const auto old = r++;
    EXPECT_EQ(*old, L'a');
    EXPECT_EQ(*r, L'b');
    EXPECT_TRUE(r != it::remove_whitespace<input>(input()));
}

}  // namespace
