#ifndef KELVO_FUZZ_HARNESS_XML_SCANNER_VS_GRAMMAR_HPP
#define KELVO_FUZZ_HARNESS_XML_SCANNER_VS_GRAMMAR_HPP

// The XML archive's hand-written scanner against the grammar it stands in for: the same
// document goes through both, call for call, and every call must end alike: the same result
// or the same exception (class and code), the same stream state bits, the same number of
// characters taken from the stream, and the same record (element name, decoded text, every
// bookkeeping value and which attributes the tag carried).
//
// Input: byte 0 chooses the chunk size of the stream buffers (low 7 bits) and whether a bad
// octet sequence ends the input or throws from the buffer as a file stream's does (bit 7).
// Byte 1: bit 0, the header is read first; bit 1, the scanner's stream has a buffer without
// a get area (every character through underflow/uflow); bit 2, both streams throw on every
// state bit; bit 3, the calls follow the document where the characters the grammar's buffer
// holds show what comes next (as the archive's calls follow a document it wrote); the rest
// seeds the order of the other calls (start tag, end tag, text value, wind-up).
// The rest of the input is the document, as UTF-8 read through the facet.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <istream>
#include <locale>
#include <string>
#include <typeinfo>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/detail/xml_scanner.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz::xml_scanner_vs_grammar_detail {

using grammar_t = kelvo::archive::basic_xml_grammar<wchar_t>;
using scanner_t = kelvo::archive::detail::xml_scanner;

inline void check(bool condition, const char* what = "") {
    if (condition) return;
    std::fprintf(stderr, "scanner and grammar differ: %s\n", what);
    std::abort();
}

inline grammar_t& shared_grammar() {
    static grammar_t* g = new grammar_t;
    return *g;
}

// The converting buffer, counting the characters it has handed out.
class counted_wstreambuf : public converting_wstreambuf {
public:
    using converting_wstreambuf::converting_wstreambuf;

    std::size_t taken() const { return delivered - static_cast<std::size_t>(egptr() - gptr()); }

protected:
    int_type underflow() override {
        const bool empty = gptr() == egptr();
        const int_type c = converting_wstreambuf::underflow();
        if (empty && gptr() != egptr()) delivered += static_cast<std::size_t>(egptr() - gptr());
        return c;
    }

private:
    std::size_t delivered = 0;
};

// A buffer without a get area over another: every character through underflow and uflow.
class unbuffered_wstreambuf : public std::wstreambuf {
public:
    explicit unbuffered_wstreambuf(std::wstreambuf& source_) : source(source_) {}

protected:
    int_type underflow() override { return source.sgetc(); }
    int_type uflow() override { return source.sbumpc(); }

private:
    std::wstreambuf& source;
};

// The call the held characters of `b` show next, without reading from it: 0 for a start
// tag, 2 for an end tag, 4 for a text value; -1 when they do not show. After an empty-element
// tag the element's end comes next; after a text value the '<' of the next tag is taken.
inline int call_shown(std::wstreambuf& b, const grammar_t& g) {
    using area = kelvo::archive::detail::get_area<wchar_t, std::char_traits<wchar_t>>;
    if (g.empty_element_open()) return 2;
    const area::view v = area::held(b);
    if (g.tag_opened()) return v.first == v.last ? -1 : *v.first == L'/' ? 2 : 0;
    const wchar_t* p = v.first;
    while (p != v.last && (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n'))
        ++p;
    if (p == v.last || p + 1 == v.last) return -1;
    if (*p != L'<') return 4;
    return p[1] == L'/' ? 2 : 0;
}

// How one call ended.
struct outcome {
    enum kind_t { returned, library_exception, other_exception } kind = returned;
    bool value = false;
    const std::type_info* type = nullptr;
    int code = 0;

    bool operator==(const outcome& o) const {
        return kind == o.kind && value == o.value && code == o.code &&
               (type == nullptr) == (o.type == nullptr) && (type == nullptr || *type == *o.type);
    }
};

template <class Call>
outcome run(Call call) {
    outcome o;
    try {
        o.value = call();
    } catch (const kelvo::archive::archive_exception& e) {
        o.kind = outcome::library_exception;
        o.type = &typeid(e);
        o.code = static_cast<int>(e.code);
    } catch (...) {
        o.kind = outcome::other_exception;
    }
    return o;
}

// Whether the scanner's element name is the one the grammar read, asked as the archive asks
// it: through element_name_is, with the name the writer would write (converted through the C
// locale; a name the locale cannot convert is not compared: the fuzz target runs under UTF-8).
inline bool same_element_name(const std::wstring& name, const scanner_t& s) {
    std::string narrow;
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const wchar_t c : name) {
        const std::size_t n = std::wcrtomb(bytes, c, &state);
        if (n == static_cast<std::size_t>(-1)) return true;
        narrow.append(bytes, n);
    }
    return s.element_name_is(narrow.c_str()) && !s.element_name_is((narrow + "x").c_str()) &&
           (narrow.empty() || !s.element_name_is(narrow.substr(0, narrow.size() - 1).c_str()));
}

// What a start tag that matched recorded: its name, which bookkeeping attributes it carried
// and their values. A piece that does not match leaves partial values behind, in the two
// differently, and the archive never looks at them.
inline bool same_start_tag(const grammar_t::return_values& a, const scanner_t& s) {
    const scanner_t::return_values& b = s.results;
    const auto& x = a.carried;
    const auto& y = b.carried;
    return same_element_name(a.element_name, s) && x.class_id == y.class_id &&
           x.object_id == y.object_id && x.class_name == y.class_name && x.tracking == y.tracking &&
           x.version == y.version && (!x.class_id || a.class_id == b.class_id) &&
           (!x.object_id || a.object_id == b.object_id) &&
           (!x.tracking || a.tracking == b.tracking) && (!x.version || a.version == b.version) &&
           a.class_name == b.class_name;
}

}  // namespace kelvo_fuzz::xml_scanner_vs_grammar_detail

namespace kelvo_fuzz {

inline int run_xml_scanner_vs_grammar(const std::uint8_t* data, std::size_t size) {
    using namespace xml_scanner_vs_grammar_detail;
    if (size < 2) return 0;
    grammar_t& g = shared_grammar();
    g.results = grammar_t::return_values{};
    g.restart();
    scanner_t s;

    const std::string document(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t chunk = chunk_size_from(data[0]);
    const bool file_like_errors = (data[0] & 0x80u) != 0;
    counted_wstreambuf grammar_buf(document, chunk, file_like_errors);
    counted_wstreambuf scanner_buf(document, chunk, file_like_errors);
    unbuffered_wstreambuf unbuffered(scanner_buf);
    std::wistream gis(&grammar_buf);
    std::wistream sis((data[1] & 2u) != 0 ? static_cast<std::wstreambuf*>(&unbuffered)
                                          : &scanner_buf);
    const std::locale utf8(std::locale::classic(),
                           new kelvo::archive::detail::utf8_codecvt_facet(
                               0, kelvo::archive::detail::utf8_codecvt_facet::strict));
    // The buffers are imbued directly: the unbuffered one forwards to its source.
    grammar_buf.pubimbue(utf8);
    scanner_buf.pubimbue(utf8);
    if ((data[1] & 4u) != 0) {
        const auto all = std::ios_base::badbit | std::ios_base::failbit | std::ios_base::eofbit;
        gis.exceptions(all);
        sis.exceptions(all);
    }

    const auto same_state = [&] {
        check(gis.rdstate() == sis.rdstate(), "stream state");
        check(grammar_buf.taken() == scanner_buf.taken(), "characters taken");
        check(g.empty_element_open() == s.empty_element_open(), "empty element open");
        check(g.tag_opened() == s.tag_opened(), "'<' taken");
    };

    if ((data[1] & 1u) != 0) {
        const outcome a = run([&] {
            g.init(gis);
            return true;
        });
        const outcome b = run([&] {
            s.init(sis);
            return true;
        });
        check(a == b, "outcome");
        if (a.kind != outcome::returned) return 0;
        same_state();
        check(g.results.class_name == s.results.class_name, "signature");
        check(g.results.version == s.results.version, "version");
        check(s.results.carried.version, "version carried");
    }

    const bool guided = (data[1] & 8u) != 0;
    std::uint32_t program = (data[1] >> 4) * 2654435761u + 1u;
    const std::size_t max_calls = 2 * size + 16;  // every call reads at least one character
    for (std::size_t call = 0; call < max_calls; ++call) {
        program ^= program << 13;
        program ^= program >> 17;
        program ^= program << 5;
        outcome a;
        outcome b;
        const int shown = guided ? call_shown(grammar_buf, g) : -1;
        switch (shown >= 0 ? static_cast<std::uint32_t>(shown) : program % 7) {
            case 0:
            case 1:
                a = run([&] { return g.parse_start_tag(gis); });
                b = run([&] { return s.parse_start_tag(sis); });
                if (a.kind == outcome::returned && a.value)
                    check(same_start_tag(g.results, s), "start tag record");
                break;
            case 2:
            case 3:
                a = run([&] { return g.parse_end_tag(gis); });
                b = run([&] { return s.parse_end_tag(sis); });
                if (a.kind == outcome::returned && a.value)
                    check(same_element_name(g.results.element_name, s), "end tag name");
                break;
            case 4:
            case 5: {
                // Now and then the way narrow strings are read: a plain text taken where it
                // lies, any other parsed.
                const bool plain_first = ((program >> 8) & 1u) != 0;
                std::wstring gs = L"unchanged";
                std::wstring ss = L"unchanged";
                a = run([&] { return g.parse_string(gis, gs); });
                b = run([&] {
                    const wchar_t* from = nullptr;
                    const wchar_t* to = nullptr;
                    if (plain_first && s.take_plain_text(sis, from, to)) {
                        ss.assign(from, to);
                        return true;
                    }
                    return s.parse_string(sis, ss);
                });
                check(gs == ss, "string");
                if (a.kind == outcome::returned && a.value)
                    check(g.results.text == ss, "text record");
                break;
            }
            default:
                a = run([&] {
                    g.windup(gis);
                    return true;
                });
                b = run([&] {
                    s.windup(sis);
                    return true;
                });
                break;
        }
        check(a == b, "outcome");
        check(a.kind != outcome::other_exception);
        if (a.kind != outcome::returned) break;
        same_state();
    }
    return 0;
}

}  // namespace kelvo_fuzz

#endif
