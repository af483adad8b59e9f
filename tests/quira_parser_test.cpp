#include <kelvo/quira/quira.hpp>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Counts every allocation of the test program, so that a test can show that parsing
// allocates nothing.
namespace {
std::atomic<long> allocation_count{0};
}  // namespace

void* operator new(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace kelvo::quira;
using scanner_t = scanner<std::wstring::iterator>;
using rule_t = rule<scanner_t>;

// One row of a parser table: the rule, the input, the expected match length (-1: no match)
// and how many characters of the input are left after the parse.
struct row {
    int line;
    const rule_t* r;
    const wchar_t* input;
    std::ptrdiff_t length;
    std::ptrdiff_t left;
};

void verify(const row& c) {
    SCOPED_TRACE(c.line);
    std::wstring input = c.input;
    auto first = input.begin();
    const scanner_t scan(first, input.end());
    const match<nil_t> m = c.r->parse(scan);
    EXPECT_EQ(m.length(), c.length);
    EXPECT_EQ(static_cast<bool>(m), c.length >= 0);
    EXPECT_EQ(input.end() - first, c.left);
}

TEST(Primitives, LiteralsAndSets) {
    rule_t wide_char, narrow_char, literal, narrow_literal, empty_literal, set, any, undefined;
    wide_char = ch_p(L'a');
    narrow_char = ch_p('a');
    literal = str_p(L"abc");
    narrow_literal = str_p("abc");
    empty_literal = str_p(L"");
    set = chset_p(L"a-z_");
    any = anychar_p;
    const row rows[] = {
        {__LINE__, &wide_char, L"ab", 1, 1},
        {__LINE__, &wide_char, L"ba", -1, 2},
        {__LINE__, &wide_char, L"", -1, 0},
        {__LINE__, &narrow_char, L"ab", 1, 1},
        {__LINE__, &narrow_char, L"\x161", -1, 1},  // compares the whole value, not its low byte
        {__LINE__, &literal, L"abcd", 3, 1},
        {__LINE__, &literal, L"abc", 3, 0},
        {__LINE__, &literal, L"ab", -1, 0},  // the matched part stays consumed
        {__LINE__, &literal, L"abx", -1, 1},
        {__LINE__, &literal, L"xabc", -1, 4},
        {__LINE__, &narrow_literal, L"abc", 3, 0},
        {__LINE__, &empty_literal, L"abc", 0, 3},
        {__LINE__, &empty_literal, L"", 0, 0},
        {__LINE__, &set, L"q1", 1, 1},
        {__LINE__, &set, L"_", 1, 0},
        {__LINE__, &set, L"A", -1, 1},
        {__LINE__, &set, L"", -1, 0},
        {__LINE__, &any, L"\x10FFFF", 1, 0},
        {__LINE__, &any, L"", -1, 0},
        {__LINE__, &undefined, L"abc", -1, 3},
    };
    for (const row& c : rows)
        verify(c);
}

// A narrow character, in a literal, a pattern or a set operation, stands for its unsigned byte
// (Latin-1: '\xE9' is U+00E9), and meets a wide input character by the whole value: never by
// the wide character's low byte, never as the negative value of a signed char.
TEST(NarrowCharacters, MeetWideInputByTheirWholeValue) {
    const std::wstring minus_23(1, static_cast<wchar_t>(-23));  // the low byte is 0xE9
    const std::wstring cafe_minus_23 = L"caf" + minus_23;
    rule_t lower, not_lt, not_amp_lt, complement, union_wide, minus_wide, wide_or_narrow, high,
        straddle, e_acute, cafe, not_e_acute, bracketed, narrow_alternative;
    lower = chset_p("a-z");
    not_lt = anychar_p - '<';
    not_amp_lt = anychar_p - chset_p("&<");
    complement = ~chset_p("<");
    union_wide = chset_p("a-z") | L'\x161';
    minus_wide = chset_p("a-z") - L'\x161';  // 0x161 is no member, so 'a' stays
    wide_or_narrow = chset_p(L"a-z") | '\xE9';
    high = chset_p("\xE0-\xFF");
    straddle = chset_p("\x7F-\x80");  // two values, 0x7F and 0x80
    e_acute = ch_p('\xE9');
    cafe = str_p("caf\xE9");
    not_e_acute = anychar_p - '\xE9';
    bracketed = L'(' >> ch_p('\xE9') >> ')';
    narrow_alternative = ch_p('\xE9') | '\xFF';
    const row rows[] = {
        {__LINE__, &lower, L"s", 1, 0},
        {__LINE__, &lower, L"\x161", -1, 1},  // U+0161's low byte is 's'
        {__LINE__, &lower, L"\x7A", 1, 0},
        {__LINE__, &lower, L"\x17A", -1, 1},
        {__LINE__, &not_lt, L"\x13C", 1, 0},  // U+013C's low byte is '<'
        {__LINE__, &not_lt, L"<", -1, 1},
        {__LINE__, &not_lt, L"\x10FFFF", 1, 0},
        {__LINE__, &not_lt, minus_23.c_str(), 1, 0},
        {__LINE__, &not_amp_lt, L"\x126", 1, 0},  // low byte '&'
        {__LINE__, &not_amp_lt, L"&", -1, 1},
        {__LINE__, &not_amp_lt, L"\x13C", 1, 0},
        {__LINE__, &complement, L"\x13C", 1, 0},
        {__LINE__, &complement, L"<", -1, 1},
        {__LINE__, &union_wide, L"\x161", 1, 0},
        {__LINE__, &union_wide, L"a", 1, 0},
        {__LINE__, &union_wide, L"\x162", -1, 1},
        {__LINE__, &minus_wide, L"a", 1, 0},
        {__LINE__, &minus_wide, L"\x161", -1, 1},
        {__LINE__, &wide_or_narrow, L"\xE9", 1, 0},
        {__LINE__, &wide_or_narrow, minus_23.c_str(), -1, 1},
        {__LINE__, &high, L"\xE9", 1, 0},
        {__LINE__, &high, L"\xFF", 1, 0},
        {__LINE__, &high, minus_23.c_str(), -1, 1},
        {__LINE__, &high, L"\x1E9", -1, 1},
        {__LINE__, &high, L"a", -1, 1},
        {__LINE__, &straddle, L"\x7F", 1, 0},
        {__LINE__, &straddle, L"\x80", 1, 0},
        {__LINE__, &straddle, L"a", -1, 1},
        {__LINE__, &straddle, L"\x81", -1, 1},
        {__LINE__, &e_acute, L"\xE9", 1, 0},
        {__LINE__, &e_acute, minus_23.c_str(), -1, 1},
        {__LINE__, &e_acute, L"\x1E9", -1, 1},
        {__LINE__, &cafe, L"caf\xE9", 4, 0},
        {__LINE__, &cafe, cafe_minus_23.c_str(), -1, 1},
        {__LINE__, &not_e_acute, minus_23.c_str(), 1, 0},
        {__LINE__, &not_e_acute, L"\xE9", -1, 1},
        {__LINE__, &bracketed, L"(\xE9)", 3, 0},
        {__LINE__, &narrow_alternative, L"\xFF", 1, 0},
        {__LINE__, &narrow_alternative, L"\x1FF", -1, 1},
    };
    for (const row& c : rows)
        verify(c);
}

// Over narrow input the same holds the other way round: a wide literal or set member above
// 0xFF matches no narrow character, and a narrow input character stands for its unsigned byte.
TEST(NarrowCharacters, NarrowInputMeetsWideParsersByTheWholeValue) {
    using narrow_scanner_t = scanner<std::string::iterator>;
    const auto length_left = [](const rule<narrow_scanner_t>& r, std::string input) {
        auto first = input.begin();
        const narrow_scanner_t scan(first, input.end());
        const std::ptrdiff_t length = r.parse(scan).length();
        return std::make_pair(length, input.end() - first);
    };
    using result = std::pair<std::ptrdiff_t, std::ptrdiff_t>;
    rule<narrow_scanner_t> wide_char, wide_set, wide_literal, not_lt;
    wide_char = ch_p(L'\x161');
    wide_set = chset_p(L"\xE9\x161");
    wide_literal = str_p(L"\x161");
    not_lt = anychar_p - L'<';
    EXPECT_EQ(length_left(wide_char, "a"), result(-1, 1));
    EXPECT_EQ(length_left(wide_set, "a"), result(-1, 1));
    EXPECT_EQ(length_left(wide_set, "\xE9"), result(1, 0));
    EXPECT_EQ(length_left(wide_literal, "a"), result(-1, 1));
    EXPECT_EQ(length_left(not_lt, "\xBC"), result(1, 0));
    EXPECT_EQ(length_left(not_lt, "<"), result(-1, 1));
}

TEST(Combinators, SequenceAlternativeRepetitionOptional) {
    rule_t short_first, long_first, seq, seq_or_other, star, plus, opt, opt_then, star_of_empty,
        plus_of_star, star_of_star, chained, char_operands;
    short_first = str_p(L"ab") | str_p(L"abc");
    long_first = str_p(L"abc") | str_p(L"ab");
    seq = str_p(L"ab") >> L'c';
    seq_or_other = (str_p(L"ab") >> L'c') | str_p(L"abx");
    star = *chset_p(L"0-9");
    plus = +chset_p(L"0-9");
    opt = !str_p(L"xy");
    opt_then = !str_p(L"xy") >> L'x';
    star_of_empty = *(!ch_p(L'a'));
    plus_of_star = +(*ch_p(L'a'));
    star_of_star = *(*ch_p(L'a') >> !ch_p(L'b'));
    chained = ch_p(L'a') >> L'b' >> "cd" >> L"e";
    char_operands = L'(' >> *(ch_p(L'x') | 'y') >> ')';
    const row rows[] = {
        // ordered choice: the first alternative that matches wins
        {__LINE__, &short_first, L"abc", 2, 1},
        {__LINE__, &long_first, L"abc", 3, 0},
        {__LINE__, &long_first, L"abd", 2, 1},  // the failed first branch is undone
        {__LINE__, &long_first, L"x", -1, 1},
        // a failed sequence leaves the position after its first part...
        {__LINE__, &seq, L"abc", 3, 0},
        {__LINE__, &seq, L"abx", -1, 1},
        // ...and an alternative around it restores the position for the next branch
        {__LINE__, &seq_or_other, L"abx", 3, 0},
        {__LINE__, &star, L"abc", 0, 3},
        {__LINE__, &star, L"", 0, 0},
        {__LINE__, &star, L"123a", 3, 1},
        {__LINE__, &plus, L"abc", -1, 3},
        {__LINE__, &plus, L"1a", 1, 1},
        {__LINE__, &plus, L"123", 3, 0},
        {__LINE__, &opt, L"xz", 0, 2},
        {__LINE__, &opt, L"xyz", 2, 1},
        {__LINE__, &opt_then, L"xz", 1, 1},
        // repetitions of a subject that matches empty input end instead of looping
        {__LINE__, &star_of_empty, L"b", 0, 1},
        {__LINE__, &star_of_empty, L"aab", 2, 1},
        {__LINE__, &plus_of_star, L"aab", 2, 1},
        {__LINE__, &plus_of_star, L"b", 0, 1},
        {__LINE__, &star_of_star, L"aabab", 5, 0},
        {__LINE__, &chained, L"abcdef", 5, 1},
        {__LINE__, &chained, L"abcx", -1, 1},
        {__LINE__, &char_operands, L"(xyx)", 5, 0},
        {__LINE__, &char_operands, L"(xz)", -1, 2},
    };
    for (const row& c : rows)
        verify(c);
}

// The numeric parsers: rows with the value the parser produced (none when it did not match).
struct number_row {
    int line;
    const rule_t* r;
    const wchar_t* input;
    std::ptrdiff_t length;
    std::ptrdiff_t left;
    std::optional<std::int64_t> value;
};

TEST(Numbers, AcceptAndRefuseAtTheLimits) {
    std::optional<std::int64_t> value;
    const auto store = [&value](auto v) { value = v; };
    rule_t dec, hex, sgn;
    dec = uint_parser<unsigned int, 10, 1, -1>()[store];
    hex = uint_parser<unsigned int, 16, 1, -1>()[store];
    sgn = int_parser<int, 10, 1, -1>()[store];
    const number_row rows[] = {
        {__LINE__, &dec, L"0", 1, 0, 0},
        {__LINE__, &dec, L"4294967295", 10, 0, 4294967295},
        {__LINE__, &dec, L"0004294967295x", 13, 1, 4294967295},
        {__LINE__, &dec, L"4294967296", -1, 1,
         std::nullopt},  // digits before the overflow stay consumed
        {__LINE__, &dec, L"42949672950", -1, 1, std::nullopt},
        {__LINE__, &dec, L"99999999999", -1, 2, std::nullopt},
        {__LINE__, &dec, L"12a", 2, 1, 12},
        {__LINE__, &dec, L"", -1, 0, std::nullopt},
        {__LINE__, &dec, L"a", -1, 1, std::nullopt},
        {__LINE__, &dec, L"+1", -1, 2, std::nullopt},
        {__LINE__, &dec, L"-1", -1, 2, std::nullopt},
        {__LINE__, &dec, L"\x0661", -1, 1, std::nullopt},  // only the ASCII digits count
        {__LINE__, &hex, L"fF", 2, 0, 255},
        {__LINE__, &hex, L"FFFFFFFF", 8, 0, 4294967295},
        {__LINE__, &hex, L"0aB9;", 4, 1, 0xAB9},
        {__LINE__, &hex, L"100000000", -1, 1, std::nullopt},
        {__LINE__, &hex, L"0x1", 1, 2, 0},
        {__LINE__, &hex, L"g", -1, 1, std::nullopt},
        {__LINE__, &sgn, L"-2147483648", 11, 0, -2147483648},
        {__LINE__, &sgn, L"2147483647", 10, 0, 2147483647},
        {__LINE__, &sgn, L"+2147483647", 11, 0, 2147483647},
        {__LINE__, &sgn, L"2147483648", -1, 10, std::nullopt},  // nothing consumed
        {__LINE__, &sgn, L"-2147483649", -1, 11, std::nullopt},
        {__LINE__, &sgn, L"-21474836480", -1, 12, std::nullopt},
        {__LINE__, &sgn, L"-0", 2, 0, 0},
        {__LINE__, &sgn, L"+5,", 2, 1, 5},
        {__LINE__, &sgn, L"+", -1, 1, std::nullopt},
        {__LINE__, &sgn, L"-", -1, 1, std::nullopt},
        {__LINE__, &sgn, L"-x", -1, 2, std::nullopt},
        {__LINE__, &sgn, L"+-1", -1, 3, std::nullopt},
        {__LINE__, &sgn, L"", -1, 0, std::nullopt},
    };
    for (const number_row& c : rows) {
        value.reset();
        verify({c.line, c.r, c.input, c.length, c.left});
        EXPECT_EQ(value, c.value) << "row at line " << c.line;
    }
}

TEST(Numbers, DigitLimits) {
    using two_to_three = uint_parser<unsigned int, 10, 2, 3>;
    rule_t r;
    r = two_to_three();
    const row rows[] = {
        {__LINE__, &r, L"1", -1, 0},
        {__LINE__, &r, L"12", 2, 0},
        {__LINE__, &r, L"1234", 3, 1},
    };
    for (const row& c : rows)
        verify(c);
}

TEST(Actions, ReceiveValueOrMatchedText) {
    std::wstring text;
    std::wstring chars;
    int calls = 0;
    rule_t r;
    r = (str_p(L"ab") >>
         L'c')[([&](std::wstring::const_iterator b, std::wstring::const_iterator e) {
            text.assign(b, e);
            ++calls;
        })] >>
        *chset_p(L"x-z")[([&](wchar_t c) { chars += c; })] >>
        ch_p(L';')[([&](wchar_t c) { chars += c; })];
    verify({__LINE__, &r, L"abcxzy;", 7, 0});
    EXPECT_EQ(text, L"abc");
    EXPECT_EQ(chars, L"xzy;");
    EXPECT_EQ(calls, 1);

    // not called when the subject fails, even if part of it was consumed
    text.clear();
    chars.clear();
    verify({__LINE__, &r, L"abx", -1, 1});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(text.empty());

    // an action on a rule gets the text the rule matched
    rule_t word, tagged;
    word = +chset_p(L"a-z");
    tagged = L'<' >> word[([&](auto b, auto e) { text.assign(b, e); })] >> L'>';
    verify({__LINE__, &tagged, L"<item>", 6, 0});
    EXPECT_EQ(text, L"item");
}

TEST(Actions, ExceptionsPropagateAndLeaveThePosition) {
    rule_t r;
    r = str_p(L"ab")[([](auto, auto) { throw std::runtime_error("action"); })] >> L'c';
    std::wstring input = L"abc";
    auto first = input.begin();
    const scanner_t scan(first, input.end());
    EXPECT_THROW(r.parse(scan), std::runtime_error);
    EXPECT_EQ(input.end() - first, 1);

    // thrown from rules nested in one another, it leaves the scanner's rule bookkeeping as
    // it was, so the scanner parses on as before
    rule_t outer, inner;
    inner = ch_p(L'x')[([](wchar_t) { throw std::runtime_error("action"); })] | L'y';
    outer = L'(' >> inner >> L')';
    std::wstring nested_input = L"(x)(y)";
    auto at = nested_input.begin();
    const scanner_t nested_scan(at, nested_input.end(), 2);
    EXPECT_THROW(outer.parse(nested_scan), std::runtime_error);
    EXPECT_EQ(nested_scan.rules.depth, 0u);
    EXPECT_EQ(nested_scan.rules.innermost, nullptr);
    EXPECT_EQ(at - nested_input.begin(), 2);  // after the x whose action threw
    ++at;
    EXPECT_EQ(outer.parse(nested_scan).length(), 3);  // needs both levels of the limit
}

TEST(Rules, ReassignmentUsesTheNewestDefinitionAndDeletesTheOld) {
    const auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    rule_t r;
    r = str_p(L"old")[([token](auto, auto) {})];
    EXPECT_EQ(watch.use_count(), 2);
    r = str_p(L"new");
    EXPECT_EQ(watch.use_count(), 1);  // the first definition and its action are gone
    verify({__LINE__, &r, L"old", -1, 3});
    verify({__LINE__, &r, L"new", 3, 0});

    // a rule assigned another rule follows that rule's later definitions
    rule_t alias;
    alias = r;
    r = str_p(L"newer");
    verify({__LINE__, &alias, L"newer", 5, 0});
    const rule_t& same = alias;
    alias = same;  // assigning a rule to itself keeps its definition
    verify({__LINE__, &alias, L"newer", 5, 0});

    // a rule used before it is defined
    rule_t early, late;
    early = L'[' >> late >> L']';
    verify({__LINE__, &early, L"[x]", -1, 2});
    late = ch_p(L'x');
    verify({__LINE__, &early, L"[x]", 3, 0});
}

TEST(Rules, ExpressionsCopyTheirSetsDeeply) {
    chset<wchar_t> letters(L"a-c");
    rule_t r;
    r = +letters;
    letters.set(L'x');
    verify({__LINE__, &r, L"abcx", 3, 1});
}

TEST(Scanner, WorksOverConstIterators) {
    using const_scanner_t = scanner<std::wstring::const_iterator>;
    rule<const_scanner_t> r;
    r = str_p(L"<a") >> *chset_p(L" ") >> L'>';
    const std::wstring input = L"<a  >!";
    auto first = input.cbegin();
    const const_scanner_t scan(first, input.cend());
    EXPECT_EQ(r.parse(scan).length(), 5);
    EXPECT_EQ(input.cend() - first, 1);
}

// A grammar of comma-separated signed numbers with white space, where a value may be a
// parenthesised list again: list and value refer to each other, list to itself.
class number_list : public grammar<number_list> {
public:
    number_list() {
        ws = *chset_p(L" \t\r\n");
        number = int_p[([this](int v) { values.push_back(v); })];
        value = ws >> (number | (L'(' >> list >> L')')) >> ws;
        list = value >> !(L',' >> list);
    }

    rule_t ws, number, value, list;
    std::vector<int> values;
};

TEST(Grammar, RulesReferToEachOtherAndThemselves) {
    struct grammar_row {
        int line;
        const wchar_t* input;
        std::ptrdiff_t length;
        std::ptrdiff_t left;
        std::vector<int> values;
    };
    const grammar_row rows[] = {
        {__LINE__, L"1", 1, 0, {1}},
        {__LINE__, L" 1, -2 ,+3\t", 11, 0, {1, -2, 3}},
        {__LINE__, L"(1,(2, 3)),4", 12, 0, {1, 2, 3, 4}},
        {__LINE__, L"-2147483648,2147483647", 22, 0, {-2147483648, 2147483647}},
        {__LINE__, L"1,,2", 1, 3, {1}},
        {__LINE__, L"1 2", 2, 1, {1}},
        {__LINE__, L"(1,2", -1, 0, {1, 2}},  // actions already run stay done
        {__LINE__, L"", -1, 0, {}},
        {__LINE__, L"x", -1, 1, {}},
    };
    for (const grammar_row& c : rows) {
        number_list g;
        verify({c.line, &g.list, c.input, c.length, c.left});
        EXPECT_EQ(g.values, c.values) << "row at line " << c.line;
    }
}

// --- recursion: a nesting limit, and rules entered again where they already run ---

// The outcome of a parse that may end in recursion_error.
struct outcome {
    std::ptrdiff_t length;  // -1: no match; ignored when error is set
    std::optional<recursion_error::recursion_code> error;
    std::ptrdiff_t left;
};

bool operator==(const outcome& a, const outcome& b) {
    return a.error == b.error && (a.error || a.length == b.length) && a.left == b.left;
}

std::ostream& operator<<(std::ostream& os, const outcome& o) {
    if (o.error) return os << "recursion_error " << *o.error << ", " << o.left << " left";
    return os << "length " << o.length << ", " << o.left << " left";
}

outcome parse_with_limit(const rule_t& r, std::wstring input,
                         std::size_t limit = scanner_t::default_nesting_limit) {
    auto first = input.begin();
    const scanner_t scan(first, input.end(), limit);
    outcome result{-1, std::nullopt, 0};
    try {
        result.length = r.parse(scan).length();
    } catch (const recursion_error& e) {
        result.error = e.code;
    }
    result.left = input.end() - first;
    // every way out leaves the scanner's bookkeeping as it found it
    EXPECT_EQ(scan.rules.depth, 0u);
    EXPECT_EQ(scan.rules.innermost, nullptr);
    return result;
}

std::wstring nested(std::size_t levels, const wchar_t* inner = L"") {
    return std::wstring(levels, L'(') + inner + std::wstring(levels, L')');
}

constexpr auto too_deep = recursion_error::nesting_limit_exceeded;
constexpr auto left_recursion = recursion_error::left_recursion;

TEST(Recursion, NestingUpToTheLimitParsesAndDeeperEndsInRecursionError) {
    // One invocation per level, and one more that fails at the innermost ')': input nested
    // n levels deep needs a limit of n + 1.
    rule_t nest;
    nest = L'(' >> !nest >> L')';
    constexpr std::size_t limit = scanner_t::default_nesting_limit;
    EXPECT_EQ(limit, 1000u);
    struct nesting_row {
        int line;
        std::size_t levels;
        std::size_t limit;
        outcome expected;
    };
    const nesting_row rows[] = {
        {__LINE__, limit - 1, limit, {2 * (limit - 1), std::nullopt, 0}},
        // the failing invocation is entered after `limit` opening parentheses
        {__LINE__, limit, limit, {0, too_deep, static_cast<std::ptrdiff_t>(limit)}},
        {__LINE__, 1'000'000, limit, {0, too_deep, 2'000'000 - static_cast<std::ptrdiff_t>(limit)}},
        {__LINE__, 9, 10, {18, std::nullopt, 0}},
        {__LINE__, 10, 10, {0, too_deep, 10}},
        {__LINE__, 1999, 2000, {3998, std::nullopt, 0}},  // a limit above the default
        {__LINE__, 2000, 2000, {0, too_deep, 2000}},
        {__LINE__, 0, 1, {-1, std::nullopt, 0}},
        {__LINE__, 0, 0, {0, too_deep, 0}},
    };
    for (const nesting_row& c : rows) {
        EXPECT_EQ(parse_with_limit(nest, nested(c.levels), c.limit), c.expected)
            << "row at line " << c.line;
    }
}

TEST(Recursion, MutualRecursionIsBoundedAndTheGrammarParsesAgainAfterwards) {
    // list and value call each other, two invocations per level of parentheses, and value
    // calls ws and number one further in: n levels need a limit of 2n + 3
    number_list g;
    EXPECT_EQ(parse_with_limit(g.list, nested(1'000'000, L"1")),
              (outcome{0, too_deep, 2'000'001 - 499}));
    EXPECT_EQ(parse_with_limit(g.list, nested(498, L"1")), (outcome{997, std::nullopt, 0}));
    EXPECT_EQ(parse_with_limit(g.list, nested(499, L"1")), (outcome{0, too_deep, 999 - 499}));
    EXPECT_EQ(parse_with_limit(g.list, nested(1, L"1"), 5), (outcome{3, std::nullopt, 0}));
    EXPECT_EQ(parse_with_limit(g.list, nested(1, L"1"), 4), (outcome{0, too_deep, 2}));
    g.values.clear();
    EXPECT_EQ(parse_with_limit(g.list, L"(1,2),3"), (outcome{7, std::nullopt, 0}));
    EXPECT_EQ(g.values, (std::vector<int>{1, 2, 3}));
}

TEST(Recursion, RuleEnteredAgainWithoutProgressEndsInRecursionError) {
    rule_t direct, indirect, via, alias_a, alias_b, content, text, ref, optional_x, twice, retried,
        nest;
    direct = (direct >> L'x') | L'y';
    indirect = via >> L'x';
    via = !ch_p(L'z') >> indirect;
    alias_a = alias_b;
    alias_b = alias_a;
    // text can match empty input, so content calls itself where it started at a place where
    // neither text nor a reference gets on
    content = L'<' | ((ref | text) >> content);
    text = *(anychar_p - chset_p(L"&<"));
    ref = str_p(L"&amp;");
    // the same rule again at the same position, but after the first call ended: no recursion
    optional_x = !ch_p(L'x');
    twice = optional_x >> optional_x >> optional_x;
    retried = (optional_x >> L'a') | (optional_x >> L'b');
    nest = L'(' >> !nest >> L')';
    struct recursion_row {
        int line;
        const rule_t* r;
        const wchar_t* input;
        outcome expected;
    };
    const recursion_row rows[] = {
        {__LINE__, &direct, L"yxx", {0, left_recursion, 3}},
        {__LINE__, &direct, L"", {0, left_recursion, 0}},
        {__LINE__, &indirect, L"xx", {0, left_recursion, 2}},
        {__LINE__, &indirect, L"zx", {0, left_recursion, 1}},  // entered again after the z
        {__LINE__, &alias_a, L"a", {0, left_recursion, 1}},
        {__LINE__, &content, L"a&amp;b<", {8, std::nullopt, 0}},
        {__LINE__, &content, L"<", {1, std::nullopt, 0}},
        {__LINE__, &content, L"a&b<", {0, left_recursion, 3}},  // stuck at the '&'
        {__LINE__, &content, L"&&amp;<", {0, left_recursion, 7}},
        {__LINE__, &twice, L"y", {0, std::nullopt, 1}},
        {__LINE__, &twice, L"xxy", {2, std::nullopt, 1}},
        {__LINE__, &retried, L"b", {1, std::nullopt, 0}},
        {__LINE__, &retried, L"xb", {2, std::nullopt, 0}},
        {__LINE__, &nest, L"(())", {4, std::nullopt, 0}},
    };
    for (const recursion_row& c : rows) {
        EXPECT_EQ(parse_with_limit(*c.r, c.input), c.expected) << "row at line " << c.line;
    }
}

TEST(Recursion, ErrorCodesAndMessages) {
    const recursion_error deep(recursion_error::nesting_limit_exceeded);
    const recursion_error again(recursion_error::left_recursion);
    EXPECT_EQ(deep.code, 0);
    EXPECT_EQ(again.code, 1);
    EXPECT_STREQ(deep.what(), "rule nesting limit exceeded");
    EXPECT_STREQ(again.what(), "rule re-entered without consuming input");
    const std::exception& base = deep;
    EXPECT_STREQ(base.what(), "rule nesting limit exceeded");
}

// The default limit leaves room: parses nested right up to it fit in half of the usual 8 MB
// main-thread stack, in each build the suite runs in, the sanitizer build included.
TEST(Recursion, DefaultLimitFitsInHalfTheMainThreadStack) {
    struct job {
        number_list g;
        rule_t nest;
        outcome list_result;
        outcome nest_result;
    } work;
    work.nest = L'(' >> !work.nest >> L')';
    const auto run = [](void* p) -> void* {
        auto& w = *static_cast<job*>(p);
        constexpr std::size_t limit = scanner_t::default_nesting_limit;
        w.list_result = parse_with_limit(w.g.list, nested((limit - 3) / 2, L"1"));
        w.nest_result = parse_with_limit(w.nest, nested(limit - 1));
        return nullptr;
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{4} << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    constexpr auto limit = static_cast<std::ptrdiff_t>(scanner_t::default_nesting_limit);
    EXPECT_EQ(work.list_result, (outcome{(limit - 3) / 2 * 2 + 1, std::nullopt, 0}));
    EXPECT_EQ(work.nest_result, (outcome{2 * (limit - 1), std::nullopt, 0}));
}

// The nesting is counted per parse, not per rule: parses of one grammar on several threads,
// each just below the limit, never add up to it.
TEST(Recursion, ParsesOnSeveralThreadsCountTheirOwnNesting) {
    rule_t nest;
    nest = L'(' >> !nest >> L')';
    const std::wstring input = nested(scanner_t::default_nesting_limit - 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const outcome o = parse_with_limit(nest, input);
                if (!(o == outcome{static_cast<std::ptrdiff_t>(input.size()), std::nullopt, 0})) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Grammar, ParsingAllocatesNothing) {
    number_list g;
    std::wstring input;
    for (int i = 0; i < 50; ++i)
        input += L" (12, -3), 4567,";
    input += L"8";
    g.values.reserve(200);  // room for every value, so the action allocates nothing either
    auto first = input.begin();
    const scanner_t scan(first, input.end());
    const long before = allocation_count.load();
    const match<nil_t> m = g.list.parse(scan);
    const long after = allocation_count.load();
    EXPECT_EQ(m.length(), static_cast<std::ptrdiff_t>(input.size()));
    EXPECT_EQ(g.values.size(), 151u);
    EXPECT_EQ(after - before, 0);
}

}  // namespace
