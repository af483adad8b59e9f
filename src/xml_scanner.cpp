#include <kelvo/archive/detail/xml_scanner.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/detail/xml_character_classes.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive::detail {

namespace {

using area = get_area<wchar_t, std::char_traits<wchar_t>>;
using traits = std::char_traits<wchar_t>;
using int_type = traits::int_type;

// The XML name classes beyond ASCII, built once for every scanner.
const xml_character_classes& classes() {
    static const xml_character_classes* const sets = [] {
        auto* s = new xml_character_classes;
        s->init_chset();
        return s;
    }();
    return *sets;
}

// The classes of the ASCII characters, one bit each.
enum : unsigned char { space_bit = 1, name_first_bit = 2, name_rest_bit = 4 };

constexpr std::array<unsigned char, 128> ascii_classes() {
    std::array<unsigned char, 128> table{};
    for (const char c : {' ', '\t', '\r', '\n'})
        table[static_cast<unsigned char>(c)] = space_bit;
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[static_cast<std::size_t>(c)] = name_first_bit | name_rest_bit;
        table[static_cast<std::size_t>(c - 'A' + 'a')] = name_first_bit | name_rest_bit;
    }
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = name_rest_bit;
    table['_'] = table[':'] = name_first_bit | name_rest_bit;
    table['.'] = table['-'] = name_rest_bit;
    return table;
}
constexpr std::array<unsigned char, 128> ascii_class = ascii_classes();

inline bool is_ascii(wchar_t c) noexcept {
    return static_cast<std::uint32_t>(c) < 0x80u;
}

// Characters a text holds as they stand on the fast path: what XML allows but '<' and '&'
// (markup and references) and '>' (which may end "]]>", refused off the fast path).
constexpr std::array<bool, 128> plain_ascii_text() {
    std::array<bool, 128> table{};
    for (int c = 0x20; c < 0x80; ++c)
        table[static_cast<std::size_t>(c)] = c != '<' && c != '&' && c != '>';
    table['\t'] = table['\n'] = table['\r'] = true;
    return table;
}
constexpr std::array<bool, 128> plain_ascii = plain_ascii_text();

inline bool is_plain_text_char(wchar_t c) noexcept {
    return static_cast<std::uint32_t>(c) < 0x80u ? plain_ascii[static_cast<std::size_t>(c)]
                                                 : is_xml_char(c);
}

inline bool is_space(wchar_t c) noexcept {
    return is_ascii(c) && (ascii_class[static_cast<std::size_t>(c)] & space_bit) != 0;
}

bool is_name_first(wchar_t c) {
    if (is_ascii(c)) return (ascii_class[static_cast<std::size_t>(c)] & name_first_bit) != 0;
    return classes().letter.test(c);
}

inline bool is_name_rest(wchar_t c) {
    if (is_ascii(c)) return (ascii_class[static_cast<std::size_t>(c)] & name_rest_bit) != 0;
    return classes().name_char.test(c);
}

const wchar_t* skip_space(const wchar_t* p, const wchar_t* last) noexcept {
    while (p != last && is_space(*p))
        ++p;
    return p;
}

// Takes the literal `text` at p.
bool take(const wchar_t*& p, const wchar_t* last, const wchar_t* text) noexcept {
    const wchar_t* q = p;
    for (; *text != L'\0'; ++text, ++q) {
        if (q == last || *q != *text) return false;
    }
    p = q;
    return true;
}

bool take(const wchar_t*& p, const wchar_t* last, wchar_t c) noexcept {
    if (p == last || *p != c) return false;
    ++p;
    return true;
}

// A name: a letter, '_' or ':', then name characters.
bool take_name(const wchar_t*& p, const wchar_t* last) {
    if (p == last || !is_name_first(*p)) return false;
    ++p;
    while (p != last && is_name_rest(*p))
        ++p;
    return true;
}

// '=' with optional white space around it.
bool take_eq(const wchar_t*& p, const wchar_t* last) noexcept {
    const wchar_t* q = skip_space(p, last);
    if (!take(q, last, L'=')) return false;
    p = skip_space(q, last);
    return true;
}

int digit_of(wchar_t c, unsigned radix) noexcept {
    int d = -1;
    if (c >= L'0' && c <= L'9') {
        d = static_cast<int>(c - L'0');
    } else if (c >= L'a' && c <= L'z') {
        d = static_cast<int>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'Z') {
        d = static_cast<int>(c - L'A' + 10);
    }
    return d >= 0 && static_cast<unsigned>(d) < radix ? d : -1;
}

// At least one digit of the radix, the value at most `highest`; a longer value does not
// read.
bool take_magnitude(const wchar_t*& p, const wchar_t* last, unsigned radix, std::uint64_t highest,
                    std::uint64_t& value) noexcept {
    const wchar_t* q = p;
    std::uint64_t v = 0;
    for (; q != last; ++q) {
        const int d = digit_of(*q, radix);
        if (d < 0) break;
        v = v * radix + static_cast<unsigned>(d);
        if (v > highest) return false;
    }
    if (q == p) return false;
    p = q;
    value = v;
    return true;
}

bool take_unsigned(const wchar_t*& p, const wchar_t* last, unsigned radix,
                   std::uint32_t& value) noexcept {
    std::uint64_t v = 0;
    if (!take_magnitude(p, last, radix, 0xFFFFFFFFu, v)) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// An optional sign, then decimal digits, in the range of a 32-bit int.
bool take_signed(const wchar_t*& p, const wchar_t* last, std::int32_t& value) noexcept {
    const wchar_t* q = p;
    bool negative = false;
    if (q != last && (*q == L'-' || *q == L'+')) {
        negative = *q == L'-';
        ++q;
    }
    std::uint64_t v = 0;
    if (!take_magnitude(q, last, 10, negative ? 0x80000000u : 0x7FFFFFFFu, v)) return false;
    p = q;
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v))
                     : static_cast<std::int32_t>(v);
    return true;
}

// One of the five entities, decoded at p; false when none begins there.
bool take_entity(const wchar_t*& p, const wchar_t* last, wchar_t& decoded) noexcept {
    struct entity {
        const wchar_t* text;
        wchar_t value;
    };
    static constexpr entity entities[] = {
        {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&apos;", L'\''}, {L"&quot;", L'"'},
    };
    for (const entity& e : entities) {
        if (take(p, last, e.text)) {
            decoded = e.value;
            return true;
        }
    }
    return false;
}

// An entity or a character reference, decoded at p; false when none begins there. A
// character reference names a character XML allows.
bool take_reference(const wchar_t*& p, const wchar_t* last, wchar_t& decoded) noexcept {
    if (take_entity(p, last, decoded)) return true;
    const wchar_t* q = p;
    if (!take(q, last, L"&#")) return false;
    const unsigned radix = take(q, last, L'x') ? 16 : 10;
    std::uint32_t value = 0;
    if (!take_unsigned(q, last, radix, value)) return false;
    if (!is_xml_char(static_cast<wchar_t>(value))) return false;
    if (!take(q, last, L';')) return false;
    p = q;
    decoded = static_cast<wchar_t>(value);
    return true;
}

// The bookkeeping attributes, in the order of their kinds below.
enum attribute_kind { class_id_kind, object_id_kind, class_name_kind, tracking_kind, version_kind };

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

// How [first, last) compares with an ASCII text: -1 when it does not begin with it, 0 when
// it begins with it, 1 when it is exactly it.
int compare_prefix(const wchar_t* first, const wchar_t* last, const char* text) noexcept {
    for (; *text != '\0'; ++text, ++first) {
        if (first == last || *first != static_cast<wchar_t>(*text)) return -1;
    }
    return first == last ? 1 : 0;
}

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

void check_stream(const std::wistream& is) {
    if (is.fail()) throw archive_exception(archive_exception::stream_error);
}

}  // namespace

xml_scanner::xml_scanner() {
    classes();
}

// ---- taking pieces from the stream buffer

xml_scanner::piece_end xml_scanner::take_piece(std::wistream& is, wchar_t delimiter,
                                               std::size_t limit, bool take_delimiter) {
    const piece_end end = reader.take(is, delimiter, limit, take_delimiter, lt_taken);
    lt_taken = false;
    first = reader.first();
    last = reader.last();
    return end;
}

bool xml_scanner::read_tag(std::wistream& is) {
    check_stream(is);
    return reached_delimiter(is, take_piece(is, L'>', static_cast<std::size_t>(-1), true));
}

void xml_scanner::release_long_text() noexcept {
    results.text.clear();
    if (results.text.capacity() > kept_capacity) std::wstring().swap(results.text);
}

void xml_scanner::note_name(const wchar_t* from, const wchar_t* to) {
    name_first = from;
    name_last = to;
    if (keep_element_names) results.element_name.assign(from, to);
}

bool xml_scanner::element_name_is(const char* name) const noexcept {
    const wchar_t* p = name_first;
    for (; *name != '\0' && static_cast<unsigned char>(*name) < 0x80; ++p, ++name)
        if (p == name_last || *p != static_cast<wchar_t>(*name)) return false;
    if (*name == '\0') return p == name_last;
    return multibyte_name_is(p, name);
}

// The writer converts a name with bytes outside ASCII through the C locale, so the rest of
// the expected name is converted the same way before it is compared.
bool xml_scanner::multibyte_name_is(const wchar_t* p, const char* rest) const noexcept {
    using widened = iterators::wchar_from_mb<const char*>;
    const char* const end = rest + std::strlen(rest);
    try {
        for (widened it(rest, end), stop(end, end); it != stop; ++it, ++p)
            if (p == name_last || *p != *it) return false;
    } catch (const iterators::dataflow_exception&) {
        return false;  // a name the writer could not have written
    }
    return p == name_last;
}

// ---- comments, processing instructions and CDATA sections

namespace {

bool begins_with(const wchar_t* p, const wchar_t* last, const wchar_t* text) noexcept {
    return take(p, last, text);
}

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
    if (p != last && is_space(*p)) {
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

// ---- start tags

xml_scanner::verdict xml_scanner::scan_start_tag() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L'<')) return verdict::unmatched;
    const wchar_t* const name_start = p;
    if (!take_name(p, last)) return verdict::unmatched;
    note_name(name_start, p);
    for (;;) {
        const wchar_t* const before = p;
        if (p == last || !is_space(*p)) break;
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
            wchar_t decoded = 0;
            if (!take_reference(q, last, decoded)) break;
            results.class_name.push_back(decoded);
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
    if (p == end || !is_ascii(*p) ||
        (ascii_class[static_cast<std::size_t>(*p)] & name_first_bit) == 0)
        return false;
    ++p;
    while (p != end && is_ascii(*p) &&
           (ascii_class[static_cast<std::size_t>(*p)] & name_rest_bit) != 0)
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

// ---- end tags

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

// ---- text values

namespace {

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
        wchar_t decoded = 0;
        if (*p != L'&' || !take_reference(p, last, decoded)) return false;
        text.push_back(decoded);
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

// ---- the header and the root end tag

namespace {

// A quotation mark or an apostrophe, then `text` and the same mark.
bool take_quoted(const wchar_t*& p, const wchar_t* last, const wchar_t* text) noexcept {
    const wchar_t* q = p;
    if (q == last || (*q != L'"' && *q != L'\'')) return false;
    const wchar_t quote = *q++;
    if (!take(q, last, text) || !take(q, last, quote)) return false;
    p = q;
    return true;
}

// White space, `name`, '=' and a quoted value the test takes; nothing taken otherwise.
template <class Value>
bool take_pseudo_attribute(const wchar_t*& p, const wchar_t* last, const wchar_t* name,
                           Value value) noexcept {
    const wchar_t* q = p;
    if (q == last || !is_space(*q)) return false;
    q = skip_space(q, last);
    if (!take(q, last, name) || !take_eq(q, last) || !value(q)) return false;
    p = q;
    return true;
}

bool take_utf8_name(const wchar_t*& p, const wchar_t* last) noexcept {
    const wchar_t* q = p;
    if (q == last || (*q != L'"' && *q != L'\'')) return false;
    const wchar_t quote = *q++;
    if (last - q < 5 || (q[0] | 0x20) != L'u' || (q[1] | 0x20) != L't' || (q[2] | 0x20) != L'f' ||
        q[3] != L'-' || q[4] != L'8')
        return false;
    q += 5;
    if (!take(q, last, quote)) return false;
    p = q;
    return true;
}

}  // namespace

// <?xml version="1.0" encoding="UTF-8" standalone="yes" ?>, either quoting, encoding and
// standalone optional.
bool xml_scanner::scan_xml_declaration() {
    const wchar_t* const end = last;
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L"<?xml")) return false;
    if (!take_pseudo_attribute(p, last, L"version", [end](const wchar_t*& q) {
            return take_quoted(q, end, L"1.0");
        }))
        return false;
    take_pseudo_attribute(p, last, L"encoding",
                          [end](const wchar_t*& q) { return take_utf8_name(q, end); });
    take_pseudo_attribute(p, last, L"standalone", [end](const wchar_t*& q) {
        return take_quoted(q, end, L"yes") || take_quoted(q, end, L"no");
    });
    p = skip_space(p, last);
    return take(p, last, L'?') && p == last;
}

// <!DOCTYPE ...>
bool xml_scanner::scan_doctype() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L"<!DOCTYPE")) return false;
    while (p != last && is_xml_char(*p))
        ++p;
    return p == last;
}

// <kelvo_serialization signature="..." version="...">
bool xml_scanner::scan_root_tag() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L"<kelvo_serialization")) return false;
    if (p == last || !is_space(*p)) return false;
    p = skip_space(p, last);
    if (!take(p, last, L"signature") || !take_eq(p, last) || p == last ||
        (*p != L'"' && *p != L'\''))
        return false;
    const wchar_t quote = *p++;
    const wchar_t* const signature = p;
    if (!take_name(p, last)) return false;
    results.class_name.assign(signature, p);
    if (!take(p, last, quote)) return false;
    if (p == last || !is_space(*p)) return false;
    p = skip_space(p, last);
    const wchar_t* const name_start = p;
    if (!take_name(p, last) || compare_prefix(name_start, p, VERSION()) != 1) return false;
    results.carried.version = true;
    if (!scan_value(version_kind, p)) return false;
    return skip_space(p, last) == last;
}

void xml_scanner::init(std::wistream& is) {
    const auto refuse = [] {
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    };
    empty_element = false;
    lt_taken = false;
    check_stream(is);
    // A byte order mark, decoded, is the character U+FEFF.
    if (std::wstreambuf* const sb = is.rdbuf()) {
        bool failed = false;
        if (traits::eq_int_type(xml_piece_reader::peek(*sb, failed), 0xFEFF))
            xml_piece_reader::bump(*sb, failed);
        if (failed) {
            set_state_quietly(is, std::ios_base::badbit);
            refuse();
        }
    }
    if (!read_tag(is)) refuse();
    if (scan_xml_declaration() && !read_tag(is)) refuse();
    if (!skip_misc(is)) refuse();
    if (scan_doctype() && !(read_tag(is) && skip_misc(is))) refuse();
    results.carried = attribute_set();
    if (!scan_root_tag()) refuse();
    release_long_piece();
    const char* const signature = ARCHIVE_SIGNATURE();
    const std::wstring& found = results.class_name;
    if (found.size() != std::strlen(signature) ||
        !std::equal(found.begin(), found.end(), signature, [](wchar_t w, char c) {
            return w == static_cast<wchar_t>(static_cast<signed char>(c));
        }))
        throw archive_exception(archive_exception::invalid_signature);
}

void xml_scanner::windup(std::wistream& is) {
    if (is.fail()) return;
    empty_element = false;
    // Bounded: trailing data without a '>', or a stream without end, is not read through.
    if (take_piece(is, L'>', xml_windup_limit, true) ==
        piece_end::delimiter)
        scan_end_tag();
    release_long_piece();
}

}  // namespace kelvo::archive::detail
