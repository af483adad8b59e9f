#include <kelvo/archive/detail/xml_scanner.hpp>

#include <cstddef>
#include <cwchar>
#include <istream>
#include <string>

#include <kelvo/archive/detail/xml_char.hpp>

#include "xml_scanner_support.hpp"

namespace kelvo::archive::detail {

using namespace xml_scan;

namespace {

// Whether [first, last), a piece without its '>', ends the markup whose body begins at
// `body`: the body ends with the closing text but its '>'.
bool closes(const wchar_t* body, const wchar_t* first, const wchar_t* last,
            const wchar_t* close) noexcept {
    const std::size_t n = std::wcslen(close);
    const auto length = static_cast<std::ptrdiff_t>(n);
    if (last - body < length || last - first < length) return false;
    return std::wmemcmp(last - n, close, n) == 0;
}

struct markup_form {
    const wchar_t* open;
    const wchar_t* close;  // without its '>'
};

}  // namespace

xml_scanner::markup xml_scanner::markup_of() const noexcept {
    const wchar_t* const p = skip_space(first, last);
    if (begins_with(p, last, L"<!--")) return markup::comment;
    if (begins_with(p, last, L"<?")) return markup::processing_instruction;
    if (begins_with(p, last, L"<![CDATA[")) return markup::cdata;
    return markup::other;
}

bool xml_scanner::complete_markup(std::wistream& is, markup kind) {
    static constexpr markup_form forms[] = {{L"<!--", L"--"}, {L"<?", L"?"}, {L"<![CDATA[", L"]]"}};
    const markup_form& form = forms[static_cast<int>(kind)];
    const std::size_t body = static_cast<std::size_t>(skip_space(first, last) - first) +
                             std::wcslen(form.open);
    if (closes(first + body, first, last, form.close)) return true;
    // Gathered apart from the piece, which each read reuses: linear in the length.
    markup_text.assign(first, last);
    for (;;) {
        markup_text.push_back(L'>');
        if (!read_tag(is)) return false;
        markup_text.append(first, last);
        const wchar_t* const whole = markup_text.data();
        if (closes(whole + body, whole, whole + markup_text.size(), form.close)) break;
    }
    first = markup_text.data();
    last = first + markup_text.size();
    return true;
}

// Every character XML allows up to the first "--", which must begin the closing "-->".
bool xml_scanner::scan_comment() const {
    const wchar_t* p = skip_space(first, last) + 4;
    while (p != last && is_xml_char(*p) && !(*p == L'-' && p + 1 != last && p[1] == L'-'))
        ++p;
    return last - p == 2 && p[0] == L'-' && p[1] == L'-';
}

// A target other than "xml" in any case, then white space and any characters XML allows, or
// nothing; then the closing "?>".
bool xml_scanner::scan_processing_instruction() const {
    const wchar_t* p = skip_space(first, last) + 2;
    const wchar_t* const target = p;
    if (!take_name(p, last)) return false;
    if (p - target == 3 && (target[0] | 0x20) == L'x' && (target[1] | 0x20) == L'm' &&
        (target[2] | 0x20) == L'l')
        return false;
    if (p != last && is_xml_space(*p)) {
        while (p != last && is_xml_char(*p) && !(*p == L'?' && p + 1 == last))
            ++p;
    }
    return last - p == 1 && *p == L'?';
}

// Every character XML allows up to the closing "]]>", appended to the text.
bool xml_scanner::scan_cdata() {
    const wchar_t* const from = first + 9;
    const wchar_t* p = from;
    while (p != last && is_xml_char(*p) && !(*p == L']' && last - p == 2 && p[1] == L']'))
        ++p;
    if (last - p != 2 || p[0] != L']' || p[1] != L']') return false;
    results.text.append(from, p);
    return true;
}

bool xml_scanner::skip_misc(std::wistream& is) {
    for (;;) {
        const markup kind = markup_of();
        if (kind != markup::comment && kind != markup::processing_instruction) return true;
        if (!complete_markup(is, kind)) return false;
        if (!(kind == markup::comment ? scan_comment() : scan_processing_instruction()))
            return false;
        if (!read_tag(is)) return false;
    }
}

bool xml_scanner::read_past_misc(std::wistream& is) {
    return read_tag(is) && skip_misc(is);
}
}  // namespace kelvo::archive::detail
