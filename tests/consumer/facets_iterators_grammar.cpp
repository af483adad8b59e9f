// Every public header (the list is made from the installed tree when the consumer is
// configured), and the parts usable on their own: the two conversion facets, the base64 and
// XML-escaping iterators, the XML grammar and the parser kernel it is written in.
#include "all_public_headers.hpp"
#include "checks.hpp"

#include <cstring>
#include <cwchar>
#include <locale>
#include <sstream>
#include <string>

namespace consumer {

namespace {

namespace it = kelvo::archive::iterators;
using cvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

// Adds the name of a failed check to `out`, with a separator when an earlier failure is already
// there, so two failures read "a, b". A check that holds adds nothing, so an empty string at the
// end means success.
void note(std::string& out, bool ok, const char* what) {
    if (!ok) out.append(out.empty() ? "" : ", ").append(what);
}

// Converts `wide` with the facet's out(): the bytes, or "" when it does not end in ok.
std::string bytes_out(const cvt_type& cvt, const std::wstring& wide) {
    // A value-initialized state is the initial conversion state, so no call depends on an earlier
    // one.
    std::mbstate_t state{};
    // Room for 64 bytes: a longer result would not end in ok and would come back as "".
    char to[64];
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    const auto result = cvt.out(state, wide.data(), wide.data() + wide.size(), from_next, to,
                                to + sizeof to, to_next);
    return result == cvt_type::ok ? std::string(to, to_next) : std::string();
}

// The reverse of bytes_out(). A failure gives the marker "(failed)", which differs from the texts
// the checks expect, so it cannot pass for a result.
std::wstring chars_in(const cvt_type& cvt, const std::string& bytes) {
    std::mbstate_t state{};
    wchar_t to[64];
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    const auto result =
        cvt.in(state, bytes.data(), bytes.data() + bytes.size(), from_next, to, to + 64, to_next);
    return result == cvt_type::ok ? std::wstring(to, to_next) : std::wstring(L"(failed)");
}

void facets(std::string& out) {
    // The reference from use_facet is valid while a locale holds the facet, so the locale must
    // outlive `u`. The same holds for `null` and `n` below.
    const std::locale utf8(std::locale::classic(), new kelvo::archive::detail::utf8_codecvt_facet);
    const auto& u = std::use_facet<cvt_type>(utf8);
    // U+00E9 takes two bytes (C3 A9) and U+1D11E, beyond the 16-bit range, takes four (F0 9D 84
    // 9E).
    note(out, bytes_out(u, L"caf\u00e9\U0001D11E") == "caf\xC3\xA9\xF0\x9D\x84\x9E",
         "UTF-8 facet out");
    note(out, chars_in(u, "\xE2\x82\xAC!") == L"\u20ac!", "UTF-8 facet in");

    const std::locale null(std::locale::classic(), new kelvo::archive::codecvt_null<wchar_t>);
    const auto& n = std::use_facet<cvt_type>(null);
    // Four different byte values, so a swapped or lost byte shows. The expected bytes are copied
    // from the object itself, which keeps the check independent of the machine's byte order.
    const wchar_t one = static_cast<wchar_t>(0x01020304);
    std::string native(sizeof one, '\0');
    std::memcpy(native.data(), &one, sizeof one);
    note(out, bytes_out(n, std::wstring(1, one)) == native, "pass-through facet out");
    note(out, chars_in(n, native) == std::wstring(1, one), "pass-through facet in");
}

void iterators(std::string& out) {
    using bits = it::transform_width<const char*, 6, 8, char>;
    using encoder = it::base64_from_bits<bits, char>;
    // Four bytes are 32 bits: five full groups of six and two bits over, which fill a sixth group
    // with zeros. That gives the six characters TWFuIQ, without '=' padding. The terminator of the
    // array is left out by the `data + 4` end.
    const char data[] = "Man!";
    std::string encoded;
    for (encoder e(bits(data, data + 4)), end(bits(data + 4, data + 4)); e != end; ++e)
        encoded += *e;
    note(out, encoded == "TWFuIQ", "base64 encoding");

    using input = it::istream_iterator<wchar_t>;
    using spaceless = it::remove_whitespace<input>;
    using decoder = it::transform_width<it::binary_from_base64<spaceless, wchar_t>, 8, 6, wchar_t>;
    // The space and the line break lie inside the encoded text and must be skipped before the
    // characters are turned back into bits.
    std::wistringstream is(L"TW Fu\nIQ");
    decoder d{it::binary_from_base64<spaceless, wchar_t>(spaceless(input(is)))};
    std::string decoded;
    // Counts the bytes instead of comparing with an end iterator: six characters carry 36 bits,
    // which is four bytes and four spare bits.
    for (int i = 0; i < 4; ++i) {
        // Advances before each byte but the first, so the decoder is not moved on after the fourth
        // byte.
        if (i != 0) ++d;
        decoded += static_cast<char>(*d);
    }
    note(out, decoded == "Man!", "base64 decoding");

    const std::wstring text = L"a<b&\"c\"";
    std::wstring escaped;
    using escape = it::xml_escape<const wchar_t*>;
    // One input character can give several output characters ('<' gives four), so the loop runs on
    // the escaping iterator and ends when it reaches the end of the source text.
    for (escape e(text.data()), end(text.data() + text.size()); e != end; ++e)
        escaped += *e;
    note(out, escaped == L"a&lt;b&amp;&quot;c&quot;", "XML escaping");

    const char narrow[] = "ab<";
    using widened = it::wchar_from_mb<it::xml_escape<const char*>>;
    std::wstring wide;
    // Stops before the terminator of `narrow`. The widening iterator is given this end as well as
    // its start, and a pair of ends makes the loop's end value.
    const it::xml_escape<const char*> last(narrow + 3);
    for (widened w(it::xml_escape<const char*>(narrow), last), end(last, last); w != end; ++w)
        wide += *w;
    note(out, wide == L"ab&lt;", "multibyte to wide");

    std::string narrowed;
    const std::wstring ascii = L"plain";
    using narrower = it::narrow_from_wide<const wchar_t*>;
    for (narrower c(ascii.data()), end(ascii.data() + ascii.size()); c != end; ++c)
        narrowed += *c;
    note(out, narrowed == "plain", "wide to narrow");

    std::wostringstream os;
    it::put_iterator<wchar_t> put(os);
    *put = L'x';
    ++put;
    *put = L'y';
    // Writes narrow characters to the wide stream after the two put above; the end at `narrow + 2`
    // leaves out the '<', hence "xyab".
    kelvo::archive::save_iterator(os, narrow, narrow + 2);
    note(out, os.str() == L"xyab", "put and save iterators");

    char copied[8];
    kelvo::archive::detail::copy_to_ptr(copied, sizeof copied, L"copy");
    note(out, std::strcmp(copied, "copy") == 0, "copy_to_ptr");
}

void grammar(std::string& out) {
    // One grammar object reads the start tag, the text and the end tag from the same stream, so
    // the three parses must stay in this order. Within a check, && makes sure the results are read
    // after the parse has succeeded.
    kelvo::archive::basic_xml_grammar<wchar_t> g;
    std::wistringstream is(
        L"<item class_id=\"3\" tracking_level=\"1\" version=\"2\">"
        L"a &amp; b</item>");
    note(out,
         g.parse_start_tag(is) && g.results.element_name == L"item" && g.results.class_id == 3 &&
             g.results.tracking && g.results.version == 2,
         "XML grammar start tag");
    std::wstring text;
    note(out, g.parse_string(is, text) && text == L"a & b", "XML grammar text");
    note(out, g.parse_end_tag(is) && g.results.element_name == L"item", "XML grammar end tag");
}

void parser_kernel(std::string& out) {
    using namespace kelvo::quira;
    using scanner_t = scanner<std::wstring::iterator>;
    int sum = 0;
    unsigned int hex = 0;
    std::wstring word;
    // The actions write to the locals through references, so these must still exist when
    // entry.parse() runs.
    const auto add = [&sum](int v) { sum += v; };
    const auto keep_hex = [&hex](unsigned int v) { hex = v; };
    const auto keep_word = [&word](std::wstring::iterator b, std::wstring::iterator e) {
        word.assign(b, e);
    };
    rule<scanner_t> number, list, entry;
    number = int_parser<int, 10, 1, -1>()[add];
    // A number followed by any count of ",number". The action on `number` runs for each one, so
    // "12,-3,1" adds up to 10.
    list = number >> *(ch_p(L',') >> number);
    // The space after "sum" is optional. In the last group >> binds tighter than |, so the choice
    // is between "0x" with hexadecimal digits and a single character of any kind.
    entry = str_p(L"sum") >> !ch_p(L' ') >> L'(' >> list >> L')' >> L';' >>
            (+chset_p(L"a-z"))[keep_word] >> L'=' >>
            (str_p(L"0x") >> uint_parser<unsigned int, 16, 1, -1>()[keep_hex] | anychar_p);
    std::wstring input = L"sum (12,-3,1);total=0x1F";
    auto first = input.begin();
    const scanner_t scan(first, input.end());
    // A match can end before the input does, so the length is compared with the whole input as
    // well as checking what the actions stored.
    const auto length = entry.parse(scan).length();
    note(out,
         length == static_cast<std::ptrdiff_t>(input.size()) && sum == 10 && word == L"total" &&
             hex == 0x1F,
         "parser kernel");
}

}  // namespace

// Runs the four groups on one shared string and returns the names of the failed checks, or an
// empty string when none failed.
std::string facets_iterators_and_grammar() {
    std::string out;
    facets(out);
    iterators(out);
    grammar(out);
    parser_kernel(out);
    return out;
}

}  // namespace consumer
