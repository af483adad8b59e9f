#include <kelvo/archive/detail/xml_scanner.hpp>

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_reference.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include "xml_scanner_support.hpp"

namespace kelvo::archive::detail {

using namespace xml_scan;

namespace {

// The bookkeeping attributes by name.
struct bookkeeping_name {
    const char* (*text)() noexcept;
    attribute_kind kind;
};

constexpr bookkeeping_name bookkeeping_names[] = {
    {CLASS_ID, class_id_kind},     {CLASS_ID_REFERENCE, class_id_kind},
    {OBJECT_ID, object_id_kind},   {OBJECT_REFERENCE, object_id_kind},
    {CLASS_NAME, class_name_kind}, {TRACKING, tracking_kind},
    {VERSION, version_kind},
};

bool* carried_flag(xml_scanner::attribute_set& carried, attribute_kind kind) noexcept {
    switch (kind) {
        case class_id_kind:
            return &carried.class_id;
        case object_id_kind:
            return &carried.object_id;
        case class_name_kind:
            return &carried.class_name;
        case tracking_kind:
            return &carried.tracking;
        case version_kind:
            return &carried.version;
    }
    return nullptr;
}

}  // namespace

xml_scanner::verdict xml_scanner::scan_start_tag() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L'<')) return verdict::unmatched;
    const wchar_t* const name_start = p;
    if (!take_name(p, last)) return verdict::unmatched;
    note_name(name_start, p);
    for (;;) {
        const wchar_t* const before = p;
        if (p == last || !is_xml_space(*p)) break;
        p = skip_space(p, last);
        const verdict v = scan_attribute(p);
        if (v == verdict::refused) return v;
        if (v == verdict::unmatched) {
            p = before;
            break;
        }
    }
    p = skip_space(p, last);
    if (p == last) return verdict::matched;
    if (last - p != 1 || *p != L'/') return verdict::unmatched;
    // An empty-element tag: its end is taken without reading, under the same name.
    empty_element = true;
    empty_name.assign(name_first, name_last);
    return verdict::matched;
}

// One attribute at p. A bookkeeping attribute is known by its exact name; when one comes a
// second time, when its value does not read as the writer writes it, or when a foreign name
// begins with a bookkeeping name, the tag is refused.
xml_scanner::verdict xml_scanner::scan_attribute(const wchar_t*& p) {
    const wchar_t* const name_start = p;
    if (!take_name(p, last)) return verdict::unmatched;
    for (const bookkeeping_name& b : bookkeeping_names) {
        if (compare_prefix(name_start, p, b.text()) != 1) continue;
        bool& carried = *carried_flag(results.carried, b.kind);
        if (carried) return verdict::refused;
        carried = true;
        return scan_value(b.kind, p) ? verdict::matched : verdict::refused;
    }
    for (const bookkeeping_name& b : bookkeeping_names) {
        if (compare_prefix(name_start, p, b.text()) == 0) return verdict::refused;
    }
    // A foreign attribute: its value is skipped.
    if (!take_eq(p, last) || p == last || (*p != L'"' && *p != L'\'')) return verdict::unmatched;
    const wchar_t quote = *p++;
    while (p != last && *p != quote && *p != L'<' && is_xml_char(*p))
        ++p;
    return take(p, last, quote) ? verdict::matched : verdict::unmatched;
}

bool xml_scanner::scan_value(int kind, const wchar_t*& p) {
    const wchar_t* q = p;
    if (!take_eq(q, last) || q == last || (*q != L'"' && *q != L'\'')) return false;
    const wchar_t quote = *q++;
    switch (kind) {
        case class_id_kind: {
            std::int32_t value = 0;
            if (!take_signed(q, last, value)) return false;
            results.class_id = value;
            break;
        }
        case object_id_kind: {
            std::uint32_t value = 0;
            if (!take(q, last, L'_') || !take_unsigned(q, last, 10, value)) return false;
            results.object_id = value;
            break;
        }
        case class_name_kind:
            scan_class_name(q, quote);
            break;
        case tracking_kind:
            if (q == last || (*q != L'0' && *q != L'1')) return false;
            results.tracking = *q == L'1';
            ++q;
            break;
        default: {
            std::uint32_t value = 0;
            if (!take_unsigned(q, last, 10, value)) return false;
            results.version = value;
            break;
        }
    }
    if (!take(q, last, quote)) return false;
    p = q;
    return true;
}

// A class name's characters up to its closing quotation mark or apostrophe: the five
// entities, character references, or any character XML allows other than the quote, '&' and
// '<'.
void xml_scanner::scan_class_name(const wchar_t*& p, wchar_t quote) {
    const wchar_t* q = p;
    while (q != last) {
        const wchar_t c = *q;
        if (c == L'&') {
            xml_reference decoded{};
            if (!take_xml_reference(q, last, decoded)) break;
            results.class_name.push_back(decoded.character);
            continue;
        }
        if (c == quote || c == L'<' || !is_xml_char(c)) break;
        results.class_name.push_back(c);
        ++q;
    }
    p = q;
}

// The common forms of a tag, white space then '<' name '>' or '</' name S? '>' with an ASCII
// name, read where they lie. False, with nothing taken, when the characters the buffer
// holds do not show one whole: the general path then reads the piece.
bool xml_scanner::quick_tag(std::wistream& is, bool end_tag) {
    if (!input_sentry_idle(is)) return false;
    std::wstreambuf* const sb = is.rdbuf();
    const area::view v = area::held(*sb);
    const wchar_t* p = skip_space(v.first, v.last);
    if (!take(p, v.last, L'<')) return false;
    return quick_tag_rest(*sb, v.first, p, v.last, end_tag);
}

// The end tag after a text value, whose '<' the text took: '/' name S? '>'.
bool xml_scanner::quick_end_tag_after_text(std::wistream& is) {
    if (!input_sentry_idle(is)) return false;
    std::wstreambuf* const sb = is.rdbuf();
    const area::view v = area::held(*sb);
    if (!quick_tag_rest(*sb, v.first, v.first, v.last, true)) return false;
    lt_taken = false;
    return true;
}

// What follows the '<' of a quick tag, at p in the held characters [held, end).
bool xml_scanner::quick_tag_rest(std::wstreambuf& sb, const wchar_t* held, const wchar_t* p,
                                 const wchar_t* end, bool end_tag) {
    if (end_tag && !take(p, end, L'/')) return false;
    const wchar_t* const name_start = p;
    if (p == end || !is_ascii_char(*p) || !ascii_in_class(*p, xml_name_first_class))
        return false;
    ++p;
    while (p != end && is_ascii_char(*p) && ascii_in_class(*p, xml_name_class))
        ++p;
    const wchar_t* const name_end = p;
    if (end_tag) p = skip_space(p, end);
    if (p == end || *p != L'>') return false;
    note_name(name_start, name_end);
    area::consume(sb, static_cast<std::size_t>(p + 1 - held));
    return true;
}

bool xml_scanner::parse_start_tag(std::wistream& is) {
    check_stream(is);
    results.class_name.clear();
    results.carried = attribute_set();
    if (empty_element) return false;
    if (!lt_taken && quick_tag(is, false)) return true;
    name_first = name_last = nullptr;
    if (!read_past_misc(is)) {
        release_long_piece();
        return false;
    }
    const verdict v = scan_start_tag();
    release_long_piece();
    if (v == verdict::refused)
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    return v == verdict::matched;
}

bool xml_scanner::scan_end_tag() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L"</")) return false;
    const wchar_t* const name_start = p;
    if (!take_name(p, last)) return false;
    note_name(name_start, p);
    return skip_space(p, last) == last;
}

bool xml_scanner::parse_end_tag(std::wistream& is) {
    check_stream(is);
    if (empty_element) {
        empty_element = false;
        name_first = empty_name.data();
        name_last = name_first + empty_name.size();
        return true;
    }
    if (lt_taken ? quick_end_tag_after_text(is) : quick_tag(is, true)) return true;
    name_first = name_last = nullptr;
    const bool matched = read_past_misc(is) && scan_end_tag();
    release_long_piece();
    return matched;
}
}  // namespace kelvo::archive::detail
