/*
 * Reads the opening of an XML archive up to and including its root tag, and at the end the closing
 * tag. init drives the work: read_tag puts a piece, without its '>', in [first, last), and the
 * scan methods test it in document order. They walk it with a cursor of their own, so a piece that
 * one of them turns down is still whole for the next. The root tag's signature passes through
 * results.class_name, where init compares it with the expected one.
 */
#include <kelvo/archive/detail/xml_scanner.hpp>

#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

#include "xml_scanner_support.hpp"

namespace kelvo::archive::detail {

using namespace xml_scan;

namespace {

// A quotation mark or an apostrophe, then `text` and the same mark.
bool take_quoted(const wchar_t*& p, const wchar_t* last, const wchar_t* text) noexcept {
    // The copy q keeps p unmoved on failure, which lets the standalone test try "yes" and then
    // "no" at the same place.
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
    if (q == last || !is_xml_space(*q)) return false;
    q = skip_space(q, last);
    if (!take(q, last, name) || !take_eq(q, last) || !value(q)) return false;
    p = q;
    return true;
}

bool take_utf8_name(const wchar_t*& p, const wchar_t* last) noexcept {
    const wchar_t* q = p;
    if (q == last || (*q != L'"' && *q != L'\'')) return false;
    const wchar_t quote = *q++;
    // The length test comes first because five characters are then read by index. Or-ing 0x20
    // folds the case: 'U' is 0x55 and becomes 0x75, 'u'.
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
    // The result is ignored because the attribute may be absent. One with another value is left
    // untaken, so the check for '?' below meets its name and fails.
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
    if (p == last || !is_xml_space(*p)) return false;
    p = skip_space(p, last);
    if (!take(p, last, L"signature") || !take_eq(p, last) || p == last ||
        (*p != L'"' && *p != L'\''))
        return false;
    const wchar_t quote = *p++;
    const wchar_t* const signature = p;
    if (!take_name(p, last)) return false;
    // Copied out of the piece, so init can still compare it after release_long_piece.
    results.class_name.assign(signature, p);
    if (!take(p, last, quote)) return false;
    if (p == last || !is_xml_space(*p)) return false;
    p = skip_space(p, last);
    const wchar_t* const name_start = p;
    // Only 1, an exact match, will do: a longer name that merely begins with VERSION() gives 0 and
    // is refused.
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
        // Peeked before it is taken, so an ordinary first character stays for read_tag.
        if (traits::eq_int_type(xml_piece_reader::peek(*sb, failed), 0xFEFF))
            xml_piece_reader::bump(*sb, failed);
        if (failed) {
            set_state_quietly(is, std::ios_base::badbit);
            refuse();
        }
    }
    if (!read_tag(is)) refuse();
    // A next piece is read only when this one was a declaration. A malformed declaration goes on
    // to skip_misc, which refuses it because a processing instruction may not have the target
    // "xml".
    if (scan_xml_declaration() && !read_tag(is)) refuse();
    if (!skip_misc(is)) refuse();
    if (scan_doctype() && !(read_tag(is) && skip_misc(is))) refuse();
    results.carried = attribute_set();
    if (!scan_root_tag()) refuse();
    release_long_piece();
    const char* const signature = ARCHIVE_SIGNATURE();
    const std::wstring& found = results.class_name;
    // Lengths are compared first, since std::equal reads as many characters of the signature as
    // were found.
    if (found.size() != std::strlen(signature) ||
        !std::equal(found.begin(), found.end(), signature, [](wchar_t w, char c) {
            return w == static_cast<wchar_t>(static_cast<signed char>(c));
        }))
        throw archive_exception(archive_exception::invalid_signature);
}

// Reports nothing to the caller: a stream already failed is left unread, and the result of
// scan_end_tag is dropped.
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
