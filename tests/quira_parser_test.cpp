#include <kelvo/quira/quira.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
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
    alias = same;  // self-assignment keeps its definition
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
