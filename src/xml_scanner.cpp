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

// A piece is copied in blocks of this many characters and joined once its length is known,
// so that a long one is held at its exact size rather than at up to three times that while
// a growing string reallocates.
constexpr std::size_t block_chars = xml_scanner::kept_capacity;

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

// The buffer's next character, not taken, or eof. A refill that throws (a file stream's
// buffer does for octets its facet refuses) sets `failed`.
int_type peek(std::wstreambuf& sb, bool& failed) noexcept {
    try {
        return sb.sgetc();
    } catch (...) {
        failed = true;
        return traits::eof();
    }
}

// Takes the character peek() returned.
void bump(std::wstreambuf& sb, bool& failed) noexcept {
    try {
        sb.sbumpc();
    } catch (...) {
        failed = true;
    }
}

}  // namespace

xml_scanner::xml_scanner() {
    classes();
}

// ---- taking pieces from the stream buffer

xml_scanner::piece_end xml_scanner::take_piece(std::wistream& is, wchar_t delimiter,
                                               std::size_t limit, bool take_delimiter) {
    std::wstreambuf* const sb = is.rdbuf();
    if (sb == nullptr) return piece_end::buffer_failed;
    if (std::wostream* const tied = is.tie()) tied->flush();
    area::view v = area::held(*sb);
    if (v.empty()) {
        bool failed = false;
        if (traits::eq_int_type(peek(*sb, failed), traits::eof()))
            return failed ? piece_end::buffer_failed : piece_end::end_of_input;
        v = area::held(*sb);
    }
    if (!v.empty()) {
        const std::size_t scan = std::min(v.size(), limit);
        const wchar_t* const at = std::wmemchr(v.first, delimiter, scan);
        if (at != nullptr) {
            first = v.first;
            last = at;
            const auto n = static_cast<std::size_t>(at - v.first);
            area::consume(*sb, take_delimiter ? n + 1 : n);
            return piece_end::delimiter;
        }
    }
    return copy_piece(*sb, delimiter, limit, take_delimiter);
}

xml_scanner::piece_end xml_scanner::copy_piece(std::wstreambuf& sb, wchar_t delimiter,
                                               std::size_t limit, bool take_delimiter) {
    piece.clear();
    if (piece.capacity() < block_chars) piece.reserve(block_chars);
    std::vector<std::wstring> full_blocks;
    std::size_t total = 0;
    bool found = false;
    bool failed = false;
    piece_end end = piece_end::too_long;
    const auto append = [&](const wchar_t* from, std::size_t n) {
        while (n > 0) {
            if (piece.size() == block_chars) {
                full_blocks.push_back(std::move(piece));
                piece = std::wstring();
                piece.reserve(block_chars);
            }
            const std::size_t step = std::min(n, block_chars - piece.size());
            piece.append(from, step);
            from += step;
            n -= step;
        }
    };
    while (total < limit) {
        area::view v = area::held(sb);
        if (v.empty()) {
            const int_type c = peek(sb, failed);
            if (traits::eq_int_type(c, traits::eof())) {
                end = failed ? piece_end::buffer_failed : piece_end::end_of_input;
                break;
            }
            v = area::held(sb);
            if (v.empty()) {
                // A buffer without a get area: one character at a time.
                const wchar_t ch = traits::to_char_type(c);
                ++total;
                if (ch != delimiter || take_delimiter) bump(sb, failed);
                if (failed) {
                    end = piece_end::buffer_failed;
                    break;
                }
                if (ch == delimiter) {
                    found = true;
                    break;
                }
                append(&ch, 1);
                continue;
            }
        }
        const std::size_t scan = std::min(v.size(), limit - total);
        const wchar_t* const at = std::wmemchr(v.first, delimiter, scan);
        const std::size_t n = at != nullptr ? static_cast<std::size_t>(at - v.first) : scan;
        append(v.first, n);
        total += n;
        if (at != nullptr) {
            area::consume(sb, take_delimiter ? n + 1 : n);
            ++total;
            found = true;
            break;
        }
        area::consume(sb, n);
    }
    if (!full_blocks.empty()) {
        std::wstring joined;
        joined.reserve(total);
        for (std::wstring& b : full_blocks) {
            joined.append(b);
            std::wstring().swap(b);
        }
        joined.append(piece);
        piece.swap(joined);
    }
    if (found) end = piece_end::delimiter;
    first = piece.data();
    last = piece.data() + piece.size();
    return end;
}

bool xml_scanner::read_tag(std::wistream& is) {
    check_stream(is);
    const piece_end end = take_piece(is, L'>', static_cast<std::size_t>(-1), true);
    if (end == piece_end::buffer_failed) {
        set_state_quietly(is, std::ios_base::badbit);
        return false;
    }
    if (end != piece_end::delimiter) {
        set_state_quietly(is, std::ios_base::eofbit | std::ios_base::failbit);
        return false;
    }
    return true;
}

void xml_scanner::release_long_text() noexcept {
    results.text.clear();
    if (results.text.capacity() > block_chars) std::wstring().swap(results.text);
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
    return skip_space(p, last) == last ? verdict::matched : verdict::unmatched;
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
    if (!take_eq(p, last) || !take(p, last, L'"')) return verdict::unmatched;
    while (p != last && *p != L'"' && *p != L'<' && is_xml_char(*p))
        ++p;
    return take(p, last, L'"') ? verdict::matched : verdict::unmatched;
}

bool xml_scanner::scan_value(int kind, const wchar_t*& p) {
    const wchar_t* q = p;
    if (!take_eq(q, last) || !take(q, last, L'"')) return false;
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
            if (!scan_class_name(q)) return false;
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
    if (!take(q, last, L'"')) return false;
    p = q;
    return true;
}

// A class name's characters up to its closing quotation mark: the five entities, character
// references, or any character XML allows other than '"', '&' and '<'.
bool xml_scanner::scan_class_name(const wchar_t*& p) {
    const wchar_t* q = p;
    while (q != last) {
        const wchar_t c = *q;
        if (c == L'&') {
            wchar_t decoded = 0;
            if (!take_reference(q, last, decoded)) break;
            results.class_name.push_back(decoded);
            continue;
        }
        if (c == L'"' || c == L'<' || !is_xml_char(c)) break;
        results.class_name.push_back(c);
        ++q;
    }
    p = q;
    return true;
}

// The common forms of a tag, white space then '<' name '>' or '</' name S? '>' with an ASCII
// name, read where they lie. False, with nothing taken, when the characters the buffer
// holds do not show one whole: the general path then reads the piece.
bool xml_scanner::quick_tag(std::wistream& is, bool end_tag) {
    std::wstreambuf* const sb = is.rdbuf();
    if (sb == nullptr || is.tie() != nullptr) return false;
    const area::view v = area::held(*sb);
    const wchar_t* p = skip_space(v.first, v.last);
    const wchar_t* const end = v.last;
    if (!take(p, end, L'<')) return false;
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
    area::consume(*sb, static_cast<std::size_t>(p + 1 - v.first));
    return true;
}

bool xml_scanner::parse_start_tag(std::wistream& is) {
    check_stream(is);
    results.class_name.clear();
    results.carried = attribute_set();
    if (quick_tag(is, false)) return true;
    name_first = name_last = nullptr;
    if (!read_tag(is)) {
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
    if (quick_tag(is, true)) return true;
    name_first = name_last = nullptr;
    const bool matched = read_tag(is) && scan_end_tag();
    release_long_piece();
    return matched;
}

// ---- text values

// Decodes [first, last) into results.text: runs of plain characters whole, references one by
// one. False at an '&' that begins no reference, or at a character XML forbids.
bool xml_scanner::decode_text() {
    std::wstring& text = results.text;
    const wchar_t* p = first;
    while (p != last) {
        const wchar_t* run = p;
        while (run != last && *run != L'&' && is_xml_char(*run))
            ++run;
        text.append(p, run);
        p = run;
        if (p == last) break;
        wchar_t decoded = 0;
        if (*p != L'&' || !take_reference(p, last, decoded)) return false;
        text.push_back(decoded);
    }
    return true;
}

// A text of plain characters up to its '<', held whole by the buffer: taken where it lies,
// its characters left in [from, to). False, with nothing taken, otherwise.
bool xml_scanner::take_held_plain_text(std::wistream& is, const wchar_t*& from,
                                       const wchar_t*& to) {
    std::wstreambuf* const sb = is.rdbuf();
    if (sb == nullptr || is.tie() != nullptr) return false;
    const area::view v = area::held(*sb);
    const wchar_t* p = v.first;
    while (p != v.last && *p != L'<' && *p != L'&' && is_xml_char(*p))
        ++p;
    if (p == v.last || *p != L'<') return false;
    from = v.first;
    to = p;
    area::consume(*sb, static_cast<std::size_t>(p - v.first));
    return true;
}

bool xml_scanner::take_plain_text(std::wistream& is, const wchar_t*& from, const wchar_t*& to) {
    check_stream(is);
    release_long_text();
    return take_held_plain_text(is, from, to);
}

bool xml_scanner::parse_text(std::wistream& is) {
    check_stream(is);
    release_long_text();
    const wchar_t* from = nullptr;
    const wchar_t* to = nullptr;
    if (take_held_plain_text(is, from, to)) {
        results.text.assign(from, to);
        return true;
    }
    const piece_end end = take_piece(is, L'<', static_cast<std::size_t>(-1), false);
    bool matched = false;
    if (end == piece_end::delimiter) {
        // The decoded text is never longer than the piece: reserved once, it never grows.
        results.text.reserve(static_cast<std::size_t>(last - first));
        matched = decode_text();
    } else if (end == piece_end::buffer_failed) {
        set_state_quietly(is, std::ios_base::badbit);
    } else {
        set_state_quietly(is, std::ios_base::eofbit | std::ios_base::failbit);
    }
    release_long_piece();
    return matched;
}

bool xml_scanner::parse_string(std::wistream& is, std::wstring& s) {
    const bool matched = parse_text(is);
    if (matched) s = results.text;
    return matched;
}

// ---- the header and the root end tag

// <?xml version="1.0" ... ?>
bool xml_scanner::scan_xml_declaration() {
    const wchar_t* p = skip_space(first, last);
    if (!take(p, last, L"<?xml")) return false;
    if (p == last || !is_space(*p)) return false;
    p = skip_space(p, last);
    if (!take(p, last, L"version") || !take_eq(p, last) || !take(p, last, L"\"1.0\"")) return false;
    // The rest is any characters XML allows but '?', then "?>".
    while (p != last && *p != L'?' && is_xml_char(*p))
        ++p;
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
    if (!take(p, last, L"signature") || !take_eq(p, last) || !take(p, last, L'"')) return false;
    const wchar_t* const signature = p;
    if (!take_name(p, last)) return false;
    results.class_name.assign(signature, p);
    if (!take(p, last, L'"')) return false;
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
    if (!read_tag(is) || !scan_xml_declaration()) refuse();
    if (!read_tag(is) || !scan_doctype()) refuse();
    results.carried = attribute_set();
    if (!read_tag(is) || !scan_root_tag()) refuse();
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
    // Bounded: trailing data without a '>', or a stream without end, is not read through.
    if (take_piece(is, L'>', basic_xml_grammar<wchar_t>::windup_limit, true) ==
        piece_end::delimiter)
        scan_end_tag();
    release_long_piece();
}

}  // namespace kelvo::archive::detail
