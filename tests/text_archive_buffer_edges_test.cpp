// The text archive reads numbers and strings where its stream buffer holds them, and reads
// them a character at a time where they run past what the buffer holds or the buffer keeps
// no get area. Wherever a buffer's refills fall, the values, the failures, the stream's
// state and the position it is left at must be the same: each case is read through buffers
// that hand over 1, 2, 3, ... characters per refill, through one without a get area, through
// one holding the whole input, and through a tied stream (which the stream's own extraction
// reads), and each of those reads must give the case's expected trace.

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/text_wiarchive.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <ios>
#include <istream>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "unbuffered_source.hpp"

namespace {

namespace ka = kelvo::archive;

// Hands its text over in windows of `chunk` characters, each window a fresh get area over
// the text itself. Past `fail_at` characters a refill throws, as a file buffer does at a
// character it cannot convert.
class chunked_source : public std::wstreambuf {
public:
    chunked_source(const std::wstring& text, std::size_t chunk, std::size_t fail_at)
        : text_(text), chunk_(chunk), fail_at_(fail_at) {}

protected:
    int_type underflow() override {
        if (gptr() != egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t at = gptr() == nullptr ? 0 : static_cast<std::size_t>(gptr() - base());
        if (at >= text_.size()) return traits_type::eof();
        if (at >= fail_at_) throw std::ios_base::failure("refill refused");
        std::size_t end = at + chunk_ < text_.size() ? at + chunk_ : text_.size();
        if (end > fail_at_) end = fail_at_;
        setg(base(), base() + at, base() + end);
        return traits_type::to_int_type(*gptr());
    }

private:
    wchar_t* base() { return text_.data(); }
    std::wstring text_;
    std::size_t chunk_;
    std::size_t fail_at_;
};

enum class item { i, s, u, ll, ull, uc, b, d, f, str, wstr };

std::string printed(const std::wstring& w) {
    std::string out;
    for (const wchar_t c : w) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + std::to_string(static_cast<unsigned long>(c));
        }
    }
    return out;
}

template <class T>
std::string printed_number(T value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

template <class T>
std::string load_number(ka::text_wiarchive& ia) {
    T t{};
    ia.load(t);
    if constexpr (sizeof(T) == 1) {
        return printed_number(static_cast<int>(t));
    } else {
        return printed_number(t);
    }
}

std::string load_item(ka::text_wiarchive& ia, item what) {
    switch (what) {
        case item::i:
            return load_number<int>(ia);
        case item::s:
            return load_number<short>(ia);
        case item::u:
            return load_number<unsigned int>(ia);
        case item::ll:
            return load_number<long long>(ia);
        case item::ull:
            return load_number<unsigned long long>(ia);
        case item::uc:
            return load_number<unsigned char>(ia);
        case item::b:
            return load_number<bool>(ia);
        case item::d:
            return load_number<double>(ia);
        case item::f:
            return load_number<float>(ia);
        case item::str: {
            std::string s;
            ia.load(s);
            std::wstring bytes;
            for (const char c : s)
                bytes += static_cast<wchar_t>(static_cast<unsigned char>(c));
            return "'" + printed(bytes) + "'";
        }
        case item::wstr: {
            std::wstring s;
            ia.load(s);
            return "'" + printed(s) + "'";
        }
    }
    return "?";
}

// What reading `items` from `is` gives: each value, or the failure that ended the reading,
// then the stream's state bits and what the buffer still holds.
std::string trace(std::wistream& is, const std::vector<item>& items) {
    std::string out;
    try {
        ka::text_wiarchive ia(is, ka::no_header);
        for (const item what : items)
            out += load_item(ia, what) + " ";
    } catch (const ka::archive_exception& e) {
        out += std::string("error:") + e.what() + " ";
    }
    out += "state:";
    out += is.bad() ? "b" : "";
    out += is.fail() ? "f" : "";
    out += is.eof() ? "e" : "";
    std::wstring rest;
    try {
        for (auto c = is.rdbuf()->sbumpc(); c != std::wstreambuf::traits_type::eof();
             c = is.rdbuf()->sbumpc())
            rest += std::wstreambuf::traits_type::to_char_type(c);
        out += " rest:'" + printed(rest) + "'";
    } catch (const std::ios_base::failure&) {
        out += " rest:'" + printed(rest) + "' then refused";
    }
    return out;
}

struct edge_case {
    const wchar_t* text;
    std::vector<item> items;
    const char* expected;
    std::size_t fail_at = std::wstring::npos;
};

// Every way of handing `c.text` over gives c.expected.
void expect_same_everywhere(const edge_case& c) {
    const std::wstring text = c.text;
    const std::string context = "input '" + printed(text) + "'";
    for (std::size_t chunk = 1; chunk <= text.size() + 1; ++chunk) {
        chunked_source buffer(text, chunk, c.fail_at);
        std::wistream is(&buffer);
        EXPECT_EQ(trace(is, c.items), c.expected) << context << ", " << chunk << " per refill";
    }
    if (c.fail_at != std::wstring::npos) return;  // the others cannot fail part-way
    {
        kelvo_test::unbuffered_source buffer(text);
        std::wistream is(&buffer);
        EXPECT_EQ(trace(is, c.items), c.expected) << context << ", no get area";
    }
    {
        std::wistringstream is(text);
        EXPECT_EQ(trace(is, c.items), c.expected) << context << ", whole";
    }
    {
        std::wistringstream is(text);
        std::wostringstream tie_target;
        is.tie(&tie_target);
        EXPECT_EQ(trace(is, c.items), c.expected) << context << ", tied";
    }
}

TEST(TextBufferEdges, NumbersReadAlikeWhereverTheRefillsFall) {
    using I = item;
    const edge_case cases[] = {
        {L"5 -7 123456789012 +42 18446744073709551615",
         {I::i, I::i, I::ll, I::u, I::ull},
         "5 -7 123456789012 42 18446744073709551615 state:e rest:''"},
        {L"\t\n 42\n\r\v\f 7 ", {I::i, I::s}, "42 7 state: rest:' '"},
        {L"2.5 -0.125 1e-300 3.4028235e38 0.1 -0",
         {I::d, I::d, I::d, I::f, I::f, I::d},
         "2.5 -0.125 1e-300 3.4028235e+38 0.1 -0 state:e rest:''"},
        {L"nan -inf INF 1", {I::d, I::d, I::f, I::b}, "nan -inf inf 1 state:e rest:''"},
        // Leading zeros are not kept; digits beyond what a short copy holds still convert.
        {L"000000000000000000000000000000000000000000000000000000000000000000000012.5 "
         L"10000000000000000000000000000000000000000000000000000000000000000000000 x",
         {I::d, I::d},
         "12.5 1e+70 state: rest:' x'"},
        {L"1.5e+3 2E-2 7.", {I::d, I::f, I::d}, "1500 0.02 7 state:e rest:''"},
        // What follows the last number, from a space on, is the caller's.
        {L"5 x", {I::i}, "5 state: rest:' x'"},
        {L"12 0.5\n;", {I::u, I::d}, "12 0.5 state: rest:'\\x10;'"},
    };
    for (const auto& c : cases)
        expect_same_everywhere(c);
}

TEST(TextBufferEdges, BadNumbersFailAtTheirCallWhereverTheRefillsFall) {
    using I = item;
    const edge_case cases[] = {
        {L"", {I::i}, "error:stream error state:fe rest:''"},
        {L"   ", {I::d}, "error:stream error state:fe rest:''"},
        {L"1 2147483648 3", {I::i, I::i}, "1 error:stream error state:f rest:' 3'"},
        {L"-32769 1", {I::s}, "error:stream error state:f rest:' 1'"},
        {L"99999999999999999999 1", {I::ll}, "error:stream error state:f rest:' 1'"},
        {L"-1 2", {I::u}, "error:stream error state:f rest:'-1 2'"},
        {L"256", {I::uc}, "error:stream error state:fe rest:''"},
        {L"2 1", {I::b}, "error:stream error state:f rest:' 1'"},
        // A number runs up to a space, a line feed or the end of the input, the last one of
        // the input too; what else follows it makes it no number. The character stays unread.
        {L"12x 3", {I::i, I::i}, "error:stream error state:f rest:'x 3'"},
        {L"5x", {I::i}, "error:stream error state:f rest:'x'"},
        {L"0x1A", {I::u}, "error:stream error state:f rest:'x1A'"},
        {L"12 0.5;", {I::u, I::d}, "12 error:stream error state:f rest:';'"},
        {L"1.5.2", {I::d}, "error:stream error state:f rest:'.2'"},
        {L"1e5e", {I::f}, "error:stream error state:f rest:'e'"},
        {L"42\t7", {I::i}, "error:stream error state:f rest:'\\x97'"},
        {L"42\r\n", {I::s}, "error:stream error state:f rest:'\\x13\\x10'"},
        {L"nanx", {I::d}, "error:stream error state:f rest:'x'"},
        {L"-inf-", {I::d}, "error:stream error state:f rest:'-'"},
        {L"- 3", {I::i}, "error:stream error state:f rest:' 3'"},
        {L"+", {I::i}, "error:stream error state:fe rest:''"},
        {L"-", {I::d}, "error:stream error state:fe rest:''"},
        {L"1e", {I::d}, "error:stream error state:fe rest:''"},
        {L"1e+ 2", {I::d}, "error:stream error state:f rest:' 2'"},
        {L"1e999 2", {I::d}, "error:stream error state:f rest:' 2'"},
        {L"3.5e38", {I::f}, "error:stream error state:fe rest:''"},
        {L".x", {I::d}, "error:stream error state:f rest:'x'"},
        {L"\x00e9"
         L"5",
         {I::i},
         "error:stream error state:f rest:'\\x2335'"},
    };
    for (const auto& c : cases)
        expect_same_everywhere(c);
}

TEST(TextBufferEdges, StringsReadAlikeWhereverTheRefillsFall) {
    using I = item;
    const edge_case cases[] = {
        {L"3 abc 5 h\x00e9llo 0  7",
         {I::str, I::wstr, I::str, I::i},
         "'abc' 'h\\x233llo' '' 7 state:e rest:''"},
        // A byte the classic locale cannot widen is written as the character of its value.
        {L"2 \x00ff"
         L"a",
         {I::str},
         "'\\x255a' state: rest:''"},
        {L"1 \x0100", {I::str}, "error:stream error state:f rest:''"},
        {L"10 abc", {I::str}, "error:stream error state:fe rest:''"},
        {L"10 abc", {I::wstr}, "error:stream error state:fe rest:''"},
        {L"3abc", {I::wstr}, "error:stream error state:f rest:'abc'"},
    };
    for (const auto& c : cases)
        expect_same_everywhere(c);
}

// A refill that throws ends the load that needed it, with badbit set, wherever it falls.
TEST(TextBufferEdges, ARefillThatThrowsFailsTheLoadThatNeedsIt) {
    using I = item;
    const edge_case cases[] = {
        {L"12 34 56", {I::i, I::i, I::i}, "12 error:stream error state:bf rest:'' then refused", 4},
        {L"12 0.25 56", {I::i, I::d}, "12 error:stream error state:bf rest:'' then refused", 6},
        {L"6 abcdef 1", {I::wstr}, "error:stream error state:bf rest:'' then refused", 6},
        {L"6 abcdef 1", {I::str}, "error:stream error state:bf rest:'' then refused", 6},
    };
    for (const auto& c : cases)
        expect_same_everywhere(c);
}

// Numbers are read from the buffer only while the stream has the archive's own locale, which
// is checked once per top-level load: a locale the caller imbues between two loads is the one
// the next load reads with.
struct comma_point : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
};

TEST(TextBufferEdges, ALocaleImbuedBetweenTwoLoadsReadsTheNextOne) {
    std::wistringstream is(L"1.5 2,5 3.5 ");
    ka::text_wiarchive ia(is, ka::no_header);
    double first = 0;
    double second = 0;
    double third = 0;
    ia >> first;
    const std::locale own = is.getloc();
    is.imbue(std::locale(own, new comma_point));
    ia >> second;
    is.imbue(own);
    ia >> third;
    EXPECT_EQ(first, 1.5);
    EXPECT_EQ(second, 2.5);
    EXPECT_EQ(third, 3.5);
}

}  // namespace
