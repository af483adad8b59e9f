#ifndef KELVO_FUZZ_HARNESS_XML_GRAMMAR_HPP
#define KELVO_FUZZ_HARNESS_XML_GRAMMAR_HPP

// The XML grammar's entry points alone, on UTF-8 input read through the UTF-8 facet.
//
// Input: byte 0 chooses the chunk size of the stream buffer (low 7 bits) and whether a bad
// octet sequence ends the input or throws from the buffer as a file stream's does (bit 7).
// Byte 1 seeds the order of the calls: bit 0 says whether the header is read first, the rest
// drives a small generator that picks start tag, end tag, text value or wind-up for each
// call. The rest of the input is the document.
//
// A parse that does not match is a result; the grammar may raise only the library's
// exceptions. Any other exception escapes and is reported by the fuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <locale>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include "chunked_wstreambuf.hpp"

namespace kelvo_fuzz::xml_grammar_detail {

using grammar_t = kelvo::archive::basic_xml_grammar<wchar_t>;

inline void check(bool condition) {
    if (!condition) std::abort();
}

// Building the grammar takes far longer than one parse; one object serves every input, with
// its record reset in between.
inline grammar_t& shared_grammar() {
    static grammar_t* g = new grammar_t;
    return *g;
}

inline bool name_start(wchar_t c) {
    return c == L'_' || c == L':' || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
           c > 0x7F;
}

}  // namespace kelvo_fuzz::xml_grammar_detail

namespace kelvo_fuzz {

// One run of the harness on one input.
inline int run_xml_grammar(const std::uint8_t* data, std::size_t size) {
    using namespace xml_grammar_detail;
    if (size < 2) return 0;
    grammar_t& g = shared_grammar();
    g.results = grammar_t::return_values{};
    g.restart();

    kelvo_fuzz::converting_wstreambuf buf(
        std::string(reinterpret_cast<const char*>(data) + 2, size - 2),
        kelvo_fuzz::chunk_size_from(data[0]), (data[0] & 0x80u) != 0);
    std::wistream is(&buf);
    is.imbue(std::locale(std::locale::classic(), new kelvo::archive::detail::utf8_codecvt_facet));

    std::uint32_t program = data[1] * 2654435761u + 1u;
    const std::size_t max_calls = 2 * size + 16;  // every call reads at least one character
    try {
        if (data[1] & 1u) g.init(is);
        for (std::size_t call = 0; call < max_calls; ++call) {
            program ^= program << 13;
            program ^= program >> 17;
            program ^= program << 5;
            switch (program % 7) {
                case 0:
                case 1:
                    if (g.parse_start_tag(is)) {
                        check(!g.results.element_name.empty());
                        check(name_start(g.results.element_name[0]));
                    }
                    break;
                case 2:
                case 3:
                    if (g.parse_end_tag(is)) check(!g.results.element_name.empty());
                    break;
                case 4:
                case 5: {
                    std::wstring s = L"unchanged";
                    if (g.parse_string(is, s)) {
                        check(s == g.results.text);
                        // The '<' of the next tag is taken with the text, unless the text is
                        // that of an empty element.
                        check(is.good() && (g.tag_opened() || g.empty_element_open()));
                    } else {
                        check(s == L"unchanged");
                    }
                    break;
                }
                default:
                    g.windup(is);
                    break;
            }
        }
    } catch (const kelvo::archive::archive_exception&) {
        // Includes xml_archive_exception: a failed stream or a bad header.
    }
    return 0;
}

}  // namespace kelvo_fuzz

#endif
