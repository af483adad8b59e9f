/*
 * Parses an XML archive from a wide stream piece by piece: a read gathers characters up to '>' for
 * markup or '<' for text into one reused buffer, and a grammar rule is then matched against it.
 * What callers need is left in `results`. Two flags carry state between calls: lt_taken says that
 * the '<' of the next markup has already been consumed, and empty_element lets text and end tag
 * succeed without reading. init comes first, then tags and text in document order, then windup.
 */
#include <kelvo/archive/basic_xml_grammar.hpp>

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/xml_char_predicates.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive {

namespace {

// Equal when ws has as many characters as s has bytes and each character is the byte taken
// as signed and widened.
bool equals_narrow(const std::wstring& ws, const char* s) {
    const std::size_t n = std::char_traits<char>::length(s);
    if (ws.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (ws[i] != static_cast<wchar_t>(static_cast<signed char>(s[i]))) return false;
    }
    return true;
}

void check_stream(const std::wistream& is) {
    if (is.fail()) throw archive_exception(archive_exception::stream_error);
}

using int_type = std::wistream::int_type;
using traits = std::wistream::traits_type;

}  // namespace

// Replaces `piece` with the next stretch of input. lt_taken holds for one read, so it is cleared
// once the reader has been told. The delimiter is put back at the end of the piece only if it was
// reached, because the rules and the closing-text tests expect to see it.
basic_xml_grammar<wchar_t>::piece_end basic_xml_grammar<wchar_t>::read_piece(std::wistream& is,
                                                                             wchar_t delimiter,
                                                                             std::size_t limit) {
    const piece_end end = reader.take(is, delimiter, limit, true, lt_taken);
    lt_taken = false;
    piece.assign(reader.first(), reader.last());
    if (end == piece_end::delimiter) piece.push_back(delimiter);
    return end;
}

// No rule of this grammar refers to itself, directly or through others, and text is matched
// by a loop: the rules nest a few levels deep whatever the input, far below the scanner's
// nesting limit, so no parse here throws quira::recursion_error.
bool basic_xml_grammar<wchar_t>::match_piece(const rule_t& rule_) {
    // A match of the beginning of the piece is enough; what follows it is ignored.
    iterator_type first = piece.begin();
    const scanner_t scan(first, piece.end());
    return static_cast<bool>(rule_.parse(scan));
}

bool basic_xml_grammar<wchar_t>::match_whole(const rule_t& rule_) {
    iterator_type first = piece.begin();
    const scanner_t scan(first, piece.end());
    // The scan advances `first`, so a rule that succeeds but stops before the end of the piece
    // still counts as a failure.
    const quira::match<quira::nil_t> hit = rule_.parse(scan);
    return hit && first == piece.end();
}

// Call this after matching, since a long piece is emptied. Swapping with a new string gives the
// memory back, which clear() need not do.
void basic_xml_grammar<wchar_t>::release_long_piece() noexcept {
    reader.release_long();
    if (piece.capacity() > detail::xml_piece_reader::kept_capacity) std::wstring().swap(piece);
}

// Throws if the stream has already failed, but returns false if this read ends without the
// delimiter. The largest size_t stands for no limit.
bool basic_xml_grammar<wchar_t>::read_to(std::wistream& is, wchar_t delimiter) {
    check_stream(is);
    return detail::xml_piece_reader::reached_delimiter(
        is, read_piece(is, delimiter, static_cast<std::size_t>(-1)));
}

bool basic_xml_grammar<wchar_t>::my_parse(std::wistream& is, const rule_t& rule_,
                                          wchar_t delimiter) {
    return read_to(is, delimiter) && match_piece(rule_);
}

namespace {

// `at` must not exceed the size of s, or the unsigned difference wraps; markup_start keeps to
// that.
bool begins_with(const std::wstring& s, std::size_t at, const wchar_t* text) {
    const std::size_t n = std::char_traits<wchar_t>::length(text);
    return s.size() - at >= n && s.compare(at, n, text) == 0;
}

// The closing text must lie wholly after `body`. A comment opening followed at once by '>' has 5
// characters, fewer than 4 + 3, so its own dashes cannot serve as the closing ones.
bool ends_after(const std::wstring& s, std::size_t body, const wchar_t* text) {
    const std::size_t n = std::char_traits<wchar_t>::length(text);
    return s.size() >= body + n && s.compare(s.size() - n, n, text) == 0;
}

// Where the markup of a piece begins: after its leading white space.
std::size_t markup_start(const std::wstring& s) {
    std::size_t i = 0;
    while (i < s.size() && detail::is_xml_space(s[i]))
        ++i;
    return i;
}

}  // namespace

// A comment's body ends with "-->", a processing instruction's with "?>", a CDATA section's
// with "]]>", each after its opening text ("<!--", "<?", "<![CDATA[").
bool basic_xml_grammar<wchar_t>::complete_markup(std::wistream& is, markup kind) {
    const std::size_t at = markup_start(piece);
    // The offsets are the lengths of the opening texts: after two spaces, a comment's body starts
    // at 2 + 4 = 6.
    const std::size_t body =
        at + (kind == markup::comment ? 4 : kind == markup::processing_instruction ? 2 : 9);
    const wchar_t* const close = kind == markup::comment                  ? L"-->"
                                 : kind == markup::processing_instruction ? L"?>"
                                                                          : L"]]>";
    // A '>' inside the markup ends a piece too early: a comment holding "a > b" arrives as two
    // pieces, which the loop below joins.
    if (ends_after(piece, body, close)) return true;
    // Gathered apart from the piece buffer, which each read reuses: linear in the length.
    std::wstring whole;
    whole.swap(piece);
    bool complete = false;
    while (!complete) {
        if (!read_to(is, L'>')) break;
        whole.append(piece);
        complete = ends_after(whole, body, close);
    }
    piece.swap(whole);
    return complete;
}

// Expects a piece to be loaded already. On success `piece` holds the first one that begins neither
// a comment nor a processing instruction, ready for the caller to match.
bool basic_xml_grammar<wchar_t>::skip_misc(std::wistream& is) {
    for (;;) {
        const std::size_t at = markup_start(piece);
        markup kind = markup::other;
        if (begins_with(piece, at, L"<!--")) {
            kind = markup::comment;
        } else if (begins_with(piece, at, L"<?")) {
            kind = markup::processing_instruction;
        } else {
            return true;
        }
        if (!complete_markup(is, kind)) return false;
        if (!match_whole(kind == markup::comment ? Comment : PI)) return false;
        if (!read_to(is, L'>')) return false;
    }
}

bool basic_xml_grammar<wchar_t>::read_past_misc(std::wistream& is) {
    return read_to(is, L'>') && skip_misc(is);
}

void basic_xml_grammar<wchar_t>::init(std::wistream& is) {
    const auto refuse = [] {
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    };
    empty_element = false;
    lt_taken = false;
    check_stream(is);
    // A byte order mark, decoded, is the character U+FEFF.
    bool failed = false;
    if (std::wstreambuf* const sb = is.rdbuf()) {
        int_type c = traits::eof();
        // A buffer that throws is reported like a malformed prolog, by the syntax exception, with
        // badbit set on the stream.
        try {
            c = sb->sgetc();
            if (traits::eq_int_type(c, 0xFEFF)) sb->sbumpc();
        } catch (...) {
            failed = true;
        }
        if (failed) {
            detail::set_state_quietly(is, std::ios_base::badbit);
            refuse();
        }
    }
    if (!read_to(is, L'>')) refuse();
    // An optional part reads another piece only if it matched; otherwise the same piece is tried
    // on the next rule. The declaration goes before skip_misc, which would take its "<?" for an
    // ordinary processing instruction.
    if (match_whole(XMLDecl) && !read_to(is, L'>')) refuse();
    if (!skip_misc(is)) refuse();
    if (match_piece(DoctypeDecl) && !(read_to(is, L'>') && skip_misc(is))) refuse();
    results.carried = attribute_set();
    if (!match_piece(RootStartTag)) refuse();
    release_long_piece();
    if (!equals_narrow(results.class_name, ARCHIVE_SIGNATURE()))
        throw archive_exception(archive_exception::invalid_signature);
}

bool basic_xml_grammar<wchar_t>::parse_start_tag(std::wistream& is) {
    check_stream(is);
    // Cleared before the early return, so a failed call leaves no class name or attributes from
    // the tag before.
    results.class_name.clear();
    results.carried = attribute_set();
    attribute_refused = false;
    // The flag stays set here; parse_end_tag clears it.
    if (empty_element) return false;
    const bool matched = read_past_misc(is) && match_piece(STag);
    release_long_piece();
    // Tested whether or not the rule matched, so a refused attribute throws instead of returning
    // false.
    if (attribute_refused)
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    return matched;
}

bool basic_xml_grammar<wchar_t>::parse_end_tag(std::wistream& is) {
    check_stream(is);
    // Stands in for the end tag of an empty element: the stream is not read, and the next call
    // reads a real tag again.
    if (empty_element) {
        empty_element = false;
        return true;
    }
    const bool matched = read_past_misc(is) && match_piece(ETag);
    release_long_piece();
    return matched;
}

bool basic_xml_grammar<wchar_t>::read_markup_in_text(std::wistream& is) {
    lt_taken = true;
    if (!read_to(is, L'>')) return false;
    markup kind = markup::other;
    // The piece starts with the '<' consumed earlier, so the openings are looked for at 0, with no
    // white space skipped. Other markup, such as a document type declaration, is refused inside
    // text.
    if (begins_with(piece, 0, L"<!--")) {
        kind = markup::comment;
    } else if (begins_with(piece, 0, L"<?")) {
        kind = markup::processing_instruction;
    } else if (begins_with(piece, 0, L"<![CDATA[")) {
        kind = markup::cdata;
    } else {
        return false;
    }
    if (!complete_markup(is, kind)) return false;
    if (kind == markup::cdata) results.text.reserve(results.text.size() + piece.size());
    return match_whole(kind == markup::comment                  ? Comment
                       : kind == markup::processing_instruction ? PI
                                                                : CDSect);
}

bool basic_xml_grammar<wchar_t>::parse_text(std::wistream& is) {
    check_stream(is);
    results.text.clear();
    // A long buffer is freed at the next call and not at the end of this one, because the caller
    // still reads the text after the return.
    if (results.text.capacity() > detail::xml_piece_reader::kept_capacity)
        std::wstring().swap(results.text);
    // With the '<' of the next tag already consumed, a repeated call yields empty text and reads
    // nothing.
    if (empty_element || lt_taken) return true;
    bool matched = false;
    // For "ab", a comment, "cd" and an end tag, the first round reads "ab<", sees '!' and passes
    // the comment; the second reads "cd<", sees '/' and stops, leaving the rest of the tag unread.
    for (;;) {
        const piece_end end = read_piece(is, L'<', static_cast<std::size_t>(-1));
        if (end == piece_end::buffer_failed) {
            detail::set_state_quietly(is, std::ios_base::badbit);
            break;
        }
        if (end != piece_end::delimiter) {
            detail::set_state_quietly(is, std::ios_base::eofbit | std::ios_base::failbit);
            break;
        }
        // The decoded text is never longer than what was read: reserved per piece, it grows
        // only when markup splits the text.
        results.text.reserve(results.text.size() + piece.size());
        // Set after the read, which clears it, and before the match, since the '<' is gone from
        // the stream even if the match fails.
        lt_taken = true;
        if (!match_piece(Content)) break;
        // What follows the '<' tells a tag from markup inside the text.
        int_type next = traits::eof();
        bool failed = false;
        try {
            // Peeks without consuming, so the next read still gets this character.
            next = is.rdbuf()->sgetc();
        } catch (...) {
            failed = true;
        }
        if (failed) {
            detail::set_state_quietly(is, std::ios_base::badbit);
            break;
        }
        // The end of the input also counts as a match here; the missing tag shows up when it is
        // read.
        if (!traits::eq_int_type(next, L'!') && !traits::eq_int_type(next, L'?')) {
            matched = true;
            break;
        }
        if (!read_markup_in_text(is)) break;
    }
    release_long_piece();
    return matched;
}

bool basic_xml_grammar<wchar_t>::parse_string(std::wistream& is, std::wstring& s) {
    const bool matched = parse_text(is);
    // On failure s keeps its old value.
    if (matched) s = results.text;
    return matched;
}

// Takes the closing root tag if it is there. A missing or wrong one is not reported, and a stream
// that has already failed is left alone instead of causing a throw.
void basic_xml_grammar<wchar_t>::windup(std::wistream& is) {
    if (is.fail()) return;
    empty_element = false;
    // Bounded: trailing data without a '>', or a stream without end, is not read through.
    if (read_piece(is, L'>', windup_limit) == piece_end::delimiter) match_piece(ETag);
    release_long_piece();
}

}  // namespace kelvo::archive
