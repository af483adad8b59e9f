#include <kelvo/archive/detail/xml_scanner.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <istream>
#include <streambuf>
#include <string>

#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_reference.hpp>

#include "xml_scanner_support.hpp"

namespace kelvo::archive::detail {

using namespace xml_scan;

namespace {

// Characters a text holds as they stand on the fast path: what XML allows but '<' and '&'
// (markup and references) and '>' (which may end "]]>", refused off the fast path).
constexpr std::array<bool, 128> plain_ascii_text() {
    std::array<bool, 128> table{};
    for (wchar_t c = 0; c < 0x80; ++c)
        table[static_cast<std::size_t>(c)] = is_xml_char(c) && c != L'<' && c != L'&' && c != L'>';
    return table;
}
constexpr std::array<bool, 128> plain_ascii = plain_ascii_text();

inline bool is_plain_text_char(wchar_t c) noexcept {
    return static_cast<std::uint32_t>(c) < 0x80u ? plain_ascii[static_cast<std::size_t>(c)]
                                                 : is_xml_char(c);
}

// Character data may not hold "]]>", the end of a CDATA section.
bool holds_cdata_end(const wchar_t* first, const wchar_t* last) noexcept {
    const wchar_t* gt = first;
    while ((gt = std::wmemchr(gt, L'>', static_cast<std::size_t>(last - gt))) != nullptr) {
        if (gt - first >= 2 && gt[-1] == L']' && gt[-2] == L']') return true;
        ++gt;
    }
    return false;
}

}  // namespace

// Decodes [first, last) into results.text: runs of plain characters whole, references one by
// one. False at an '&' that begins no reference, at a character XML forbids, or at "]]>".
bool xml_scanner::decode_text() {
    std::wstring& text = results.text;
    const wchar_t* p = first;
    while (p != last) {
        const wchar_t* run = p;
        while (run != last && *run != L'&' && is_xml_char(*run))
            ++run;
        if (holds_cdata_end(p, run)) return false;
        text.append(p, run);
        p = run;
        if (p == last) break;
        xml_reference decoded{};
        if (!take_xml_reference(p, last, decoded)) return false;
        text.push_back(decoded.character);
    }
    return true;
}

// A text of plain characters up to the '<' of a tag, held whole by the buffer: taken where
// it lies, the '<' with it, its characters left in [from, to). False, with nothing taken,
// otherwise.
bool xml_scanner::take_held_plain_text(std::wistream& is, const wchar_t*& from,
                                       const wchar_t*& to) {
    if (!input_sentry_idle(is)) return false;
    std::wstreambuf* const sb = is.rdbuf();
    const area::view v = area::held(*sb);
    const wchar_t* p = v.first;
    while (p != v.last && is_plain_text_char(*p))
        ++p;
    if (p == v.last || *p != L'<' || p + 1 == v.last || p[1] == L'!' || p[1] == L'?') return false;
    from = v.first;
    to = p;
    area::consume(*sb, static_cast<std::size_t>(p + 1 - v.first));
    lt_taken = true;
    return true;
}

bool xml_scanner::take_plain_text(std::wistream& is, const wchar_t*& from, const wchar_t*& to) {
    check_stream(is);
    release_long_text();
    if (empty_element || lt_taken) {
        from = to = results.text.data();
        return true;
    }
    return take_held_plain_text(is, from, to);
}

// After a '<' inside a text value: a comment or processing instruction, skipped, or a CDATA
// section, its characters appended.
bool xml_scanner::read_markup_in_text(std::wistream& is) {
    lt_taken = true;
    if (!read_tag(is)) return false;
    const markup kind = markup_of();
    if (kind == markup::other || !complete_markup(is, kind)) return false;
    switch (kind) {
        case markup::comment:
            return scan_comment();
        case markup::processing_instruction:
            return scan_processing_instruction();
        default:
            results.text.reserve(results.text.size() + static_cast<std::size_t>(last - first));
            return scan_cdata();
    }
}

// The pieces of a text value up to the '<' of the next tag.
bool xml_scanner::read_text_pieces(std::wistream& is) {
    for (;;) {
        if (!reached_delimiter(is, take_piece(is, L'<', static_cast<std::size_t>(-1), true)))
            return false;
        // The decoded text is never longer than what was read: reserved per piece, it grows
        // only when markup splits the text.
        results.text.reserve(results.text.size() + static_cast<std::size_t>(last - first));
        lt_taken = true;
        if (!decode_text()) return false;
        // What follows the '<' tells a tag from markup inside the text.
        bool failed = false;
        const int_type next = xml_piece_reader::peek(*is.rdbuf(), failed);
        if (failed) {
            set_state_quietly(is, std::ios_base::badbit);
            return false;
        }
        if (!traits::eq_int_type(next, L'!') && !traits::eq_int_type(next, L'?')) return true;
        if (!read_markup_in_text(is)) return false;
    }
}

bool xml_scanner::parse_text(std::wistream& is) {
    check_stream(is);
    release_long_text();
    if (empty_element || lt_taken) return true;
    const wchar_t* from = nullptr;
    const wchar_t* to = nullptr;
    if (take_held_plain_text(is, from, to)) {
        results.text.assign(from, to);
        return true;
    }
    const bool matched = read_text_pieces(is);
    release_long_piece();
    return matched;
}

bool xml_scanner::parse_string(std::wistream& is, std::wstring& s) {
    const bool matched = parse_text(is);
    if (matched) s = results.text;
    return matched;
}
}  // namespace kelvo::archive::detail
