#include <kelvo/archive/basic_xml_grammar.hpp>

#include <algorithm>
#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/xml_char.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>
#include <kelvo/quira/quira.hpp>

namespace kelvo::archive {

namespace {

using grammar_t = basic_xml_grammar<wchar_t>;
using scanner_t = grammar_t::scanner_t;
using rule_t = grammar_t::rule_t;

// Semantic actions. Each is called as soon as its element matches; nothing undoes its
// effect when an enclosing rule fails later.

// Stores what was matched into its target: a string gets the matched characters, a number
// the parsed value.
template <class T>
class assign_impl {
public:
    explicit assign_impl(T& target) : t(target) {}
    void operator()(const T& value) const { t = value; }

private:
    T& t;
};

template <>
class assign_impl<std::wstring> {
public:
    explicit assign_impl(std::wstring& target) : t(target) {}
    template <class Iterator>
    void operator()(Iterator first, Iterator last) const {
        t.clear();
        t.append(first, last);
    }

private:
    std::wstring& t;
};

template <class T>
assign_impl<T> assign_object(T& target) {
    return assign_impl<T>(target);
}

// Stores whether the tracking digit is '1' (the only other one the rule takes is '0').
class assign_level {
public:
    explicit assign_level(bool& target) : t(target) {}
    void operator()(wchar_t digit) const { t = digit == L'1'; }

private:
    bool& t;
};

// Records that the start tag carries a bookkeeping attribute; a second one of the same kind
// refuses the tag.
class note_attribute {
public:
    note_attribute(bool& carried_, bool& refused_) : carried(carried_), refused(refused_) {}
    template <class Iterator>
    void operator()(Iterator, Iterator) const {
        if (carried) refused = true;
        carried = true;
    }

private:
    bool& carried;
    bool& refused;
};

// Records that the start tag is an empty-element tag.
class note_empty_element {
public:
    explicit note_empty_element(bool& target) : t(target) {}
    template <class Iterator>
    void operator()(Iterator, Iterator) const {
        t = true;
    }

private:
    bool& t;
};

std::wstring widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The names of the bookkeeping attributes.
std::vector<std::wstring> bookkeeping_names() {
    return {widen(CLASS_ID()),         widen(CLASS_ID_REFERENCE()), widen(OBJECT_ID()),
            widen(OBJECT_REFERENCE()), widen(CLASS_NAME()),         widen(TRACKING()),
            widen(VERSION())};
}

// Refuses the tag when a foreign attribute's name begins with a bookkeeping name: that is a
// bookkeeping attribute whose value did not read, or a name made to look like one.
class refuse_look_alike {
public:
    explicit refuse_look_alike(bool& refused_) : refused(refused_), names(bookkeeping_names()) {}
    template <class Iterator>
    void operator()(Iterator first, Iterator last) const {
        const auto length = static_cast<std::size_t>(last - first);
        for (const std::wstring& name : names) {
            if (length >= name.size() && std::equal(name.begin(), name.end(), first))
                refused = true;
        }
    }

private:
    bool& refused;
    std::vector<std::wstring> names;
};

// Appends the matched characters to its target.
template <class String, class Iterator>
class append_string {
public:
    explicit append_string(String& target) : t(target) {}
    void operator()(Iterator first, Iterator last) const { t.append(first, last); }

private:
    String& t;
};

// Appends one character: the matched one, or the parsed number taken as a character value
// (all 32 bits, no range check).
template <class String>
class append_char {
public:
    explicit append_char(String& target) : t(target) {}
    void operator()(typename String::value_type c) const { t.push_back(c); }
    void operator()(unsigned int value) const {
        t.push_back(static_cast<typename String::value_type>(value));
    }

private:
    String& t;
};

// Appends the character with the given code, whatever was matched.
template <class String, unsigned int Code>
class append_lit {
public:
    explicit append_lit(String& target) : t(target) {}
    template <class Iterator>
    void operator()(Iterator, Iterator) const {
        t.push_back(static_cast<typename String::value_type>(Code));
    }

private:
    String& t;
};

// Content: '<' | (Reference | CharData) Content, matched by a loop rather than by
// recursion, so that the depth does not grow with the number of references in a text. At
// a place where neither a reference nor any character data matches (an '&' that begins no
// known reference, or the end of the piece without its '<') the recursive form would call
// itself without progress for ever; the loop fails the match there instead.
class content_parser : public quira::parser<content_parser> {
public:
    content_parser(const rule_t& reference_, const rule_t& char_data_)
        : reference(reference_), char_data(char_data_) {}

    quira::match<quira::nil_t> parse(const scanner_t& scan) const {
        std::ptrdiff_t length = 0;
        for (;;) {
            if (scan.at_end()) return quira::match<quira::nil_t>();
            if (*scan.first == L'<') {
                ++scan.first;
                return quira::match<quira::nil_t>(length + 1);
            }
            const grammar_t::iterator_type save = scan.first;
            const quira::match<quira::nil_t> ref = reference.parse(scan);
            if (ref) {
                length += ref.length();
                continue;
            }
            scan.first = save;
            const quira::match<quira::nil_t> data = char_data.parse(scan);
            if (!data || data.length() == 0 || holds_cdata_end(save, scan.first))
                return quira::match<quira::nil_t>();
            length += data.length();
        }
    }

private:
    // Character data may not hold "]]>", the end of a CDATA section.
    static bool holds_cdata_end(grammar_t::iterator_type first, grammar_t::iterator_type last) {
        static const wchar_t end[] = L"]]>";
        return std::search(first, last, end, end + 3) != last;
    }

    const rule_t& reference;
    const rule_t& char_data;
};

// The characters XML 1.0 allows in a document: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD
// and U+10000-U+10FFFF. Text, attribute values and the header's free parts take no other;
// the writer never produces one.
quira::chset<wchar_t> document_chars() {
    quira::chset<wchar_t> chars;
    chars.set(L'\t', L'\n');
    chars.set(L'\r');
    chars.set(L'\x20', L'\xD7FF');
    chars.set(L'\xE000', L'\xFFFD');
    chars.set(static_cast<wchar_t>(0x10000), static_cast<wchar_t>(0x10FFFF));
    return chars;
}

// The number of a character reference, in the radix of `Digits`; matches only when it names
// a character XML allows, so that no reference decodes to one the writer never writes.
template <class Digits>
class char_ref_value_parser : public quira::parser<char_ref_value_parser<Digits>> {
public:
    char_ref_value_parser() noexcept {}

    quira::match<unsigned int> parse(const scanner_t& scan) const {
        const grammar_t::iterator_type start = scan.first;
        const quira::match<unsigned int> value = Digits().parse(scan);
        if (value && detail::is_xml_char(static_cast<wchar_t>(value.value()))) return value;
        scan.first = start;
        return quira::match<unsigned int>();
    }
};
const char_ref_value_parser<quira::uint_parser<unsigned int, 10, 1, -1>> decimal_char_ref_p{};
const char_ref_value_parser<quira::uint_parser<unsigned int, 16, 1, -1>> hex_char_ref_p{};

// An attribute name that is exactly `text`: a longer name that merely begins with it does
// not match.
class exact_name_parser : public quira::parser<exact_name_parser> {
public:
    exact_name_parser(const rule_t& name_rule_, const char* text_)
        : name_rule(name_rule_), text(widen(text_)) {}

    quira::match<quira::nil_t> parse(const scanner_t& scan) const {
        const grammar_t::iterator_type start = scan.first;
        const quira::match<quira::nil_t> name = name_rule.parse(scan);
        if (name && std::equal(start, scan.first, text.begin(), text.end())) return name;
        scan.first = start;
        return quira::match<quira::nil_t>();
    }

private:
    const rule_t& name_rule;
    std::wstring text;
};

// Characters of `allowed` up to the first place where `stop` begins (or up to the end of
// the input): the body of a comment, a processing instruction or a CDATA section.
class until_parser : public quira::parser<until_parser> {
public:
    until_parser(const wchar_t* stop_, const quira::chset<wchar_t>& allowed_)
        : stop(stop_), allowed(allowed_) {}

    quira::match<quira::nil_t> parse(const scanner_t& scan) const {
        std::ptrdiff_t length = 0;
        while (!scan.at_end() && !at_stop(scan) && allowed.test(*scan.first)) {
            ++scan.first;
            ++length;
        }
        return quira::match<quira::nil_t>(length);
    }

private:
    bool at_stop(const scanner_t& scan) const {
        grammar_t::iterator_type p = scan.first;
        for (const wchar_t* s = stop.c_str(); *s != L'\0'; ++s, ++p)
            if (p == scan.last || *p != *s) return false;
        return true;
    }

    std::wstring stop;
    quira::chset<wchar_t> allowed;
};

// The target of a processing instruction: a name other than "xml" in any case, which only
// the XML declaration may use.
class pi_target_parser : public quira::parser<pi_target_parser> {
public:
    explicit pi_target_parser(const rule_t& name_rule_) : name_rule(name_rule_) {}

    quira::match<quira::nil_t> parse(const scanner_t& scan) const {
        const grammar_t::iterator_type start = scan.first;
        const quira::match<quira::nil_t> name = name_rule.parse(scan);
        if (name && !is_xml(start, scan.first)) return name;
        scan.first = start;
        return quira::match<quira::nil_t>();
    }

private:
    static bool is_xml(grammar_t::iterator_type first, grammar_t::iterator_type last) {
        if (last - first != 3) return false;
        return (first[0] == L'x' || first[0] == L'X') && (first[1] == L'm' || first[1] == L'M') &&
               (first[2] == L'l' || first[2] == L'L');
    }

    const rule_t& name_rule;
};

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

}  // namespace

basic_xml_grammar<wchar_t>::basic_xml_grammar() {
    using quira::chset;
    using quira::int_p;
    using quira::str_p;
    using quira::uint_p;

    // Rules copy the sets they use when they are defined, so the classes come first.
    init_chset();

    const chset<wchar_t> document_char = document_chars();
    const chset<wchar_t> text_char = document_char - chset<wchar_t>(L"&<");
    // The writer escapes '&', '<' and the quotation mark.
    const chset<wchar_t> class_name_char = document_char - chset<wchar_t>(L"\"&<");
    const chset<wchar_t> tracking_digit(L"01");
    bool& refused = attribute_refused;
    const auto quote = quira::ch_p(L'"');
    const auto apos = quira::ch_p(L'\'');
    const auto name_of = [this](const char* text) { return exact_name_parser(Name, text); };
    const chset<wchar_t> class_name_char_apos = document_char - chset<wchar_t>(L"'&<");
    const chset<wchar_t> not_quote_or_lt = document_char - chset<wchar_t>(L"\"<");
    const chset<wchar_t> not_apos_or_lt = document_char - chset<wchar_t>(L"'<");
    const chset<wchar_t> not_gt = document_char - L'>';

    // Names and white space.
    S = +xml_space;
    Eq = !S >> L'=' >> !S;
    NameFirstChar = letter | L'_' | L':';
    NameRestChars = *name_char;
    Name = NameFirstChar >> NameRestChars;

    // Document header. The archive decodes UTF-8, so a declaration may name no other
    // encoding.
    XMLDecl = !S >> str_p(L"<?xml") >> S >> VersionInfo >> XMLDeclRest >> !S >> str_p(L"?>");
    VersionInfo = str_p(L"version") >> Eq >>
                  ((quote >> str_p(L"1.0") >> L'"') | (apos >> str_p(L"1.0") >> L'\''));
    XMLDeclRest = !EncodingDecl >> !SDDecl;
    EncodingDecl = S >> str_p(L"encoding") >> Eq >> ((quote >> EncName >> L'"') |
                                                     (apos >> EncName >> L'\''));
    EncName = chset<wchar_t>(L"Uu") >> chset<wchar_t>(L"Tt") >> chset<wchar_t>(L"Ff") >> L'-' >>
              L'8';
    SDDecl = S >> str_p(L"standalone") >> Eq >> ((quote >> YesNo >> L'"') |
                                                 (apos >> YesNo >> L'\''));
    YesNo = str_p(L"yes") | str_p(L"no");
    DoctypeDecl = !S >> str_p(L"<!DOCTYPE") >> DoctypeRest >> L'>';
    DoctypeRest = *not_gt;
    RootStartTag = !S >> str_p(L"<kelvo_serialization") >> S >> SignatureAttr >> S >> VersionAttr >>
                   !S >> L'>';
    SignatureAttr = str_p(L"signature") >> Eq >>
                    ((quote >> Name[assign_object(results.class_name)] >> L'"') |
                     (apos >> Name[assign_object(results.class_name)] >> L'\''));

    // Comments and processing instructions, where a piece holds one whole. The body of
    // each ends at the first closing text, which the piece then ends with.
    Comment = !S >> str_p(L"<!--") >> until_parser(L"--", document_char) >> str_p(L"-->");
    PI = !S >> str_p(L"<?") >> PITarget >> !(S >> until_parser(L"?>", document_char)) >>
         str_p(L"?>");
    PITarget = pi_target_parser(Name);
    CDSect = str_p(L"<![CDATA[") >>
             until_parser(L"]]>", document_char)[append_string<std::wstring,
                                                               std::wstring::const_iterator>(
                 results.text)] >>
             str_p(L"]]>");

    // Tags and attributes. A bookkeeping attribute is known by its exact name and noted as
    // carried as soon as its name matches. Its value must then read; when it does not, the
    // attribute reaches OtherAttr, which refuses the tag for a name that begins with a
    // bookkeeping name.
    STag = !S >> L'<' >> Name[assign_object(results.element_name)] >> Attributes >> !S >> TagEnd;
    TagEnd = str_p(L"/>")[note_empty_element(empty_element)] | L'>';
    ETag = !S >> str_p(L"</") >> Name[assign_object(results.element_name)] >> !S >> L'>';
    Attributes = *(S >> Attribute);
    Attribute = ClassIdAttr | ObjectIdAttr | ClassNameAttr | TrackingAttr | VersionAttr | OtherAttr;
    ClassIdAttr =
        (name_of(CLASS_ID()) |
         name_of(CLASS_ID_REFERENCE()))[note_attribute(results.carried.class_id, refused)] >>
        Eq >> ((quote >> int_p[assign_object(results.class_id)] >> L'"') |
               (apos >> int_p[assign_object(results.class_id)] >> L'\''));
    ObjectIdAttr =
        (name_of(OBJECT_ID()) |
         name_of(OBJECT_REFERENCE()))[note_attribute(results.carried.object_id, refused)] >>
        Eq >> ((quote >> L'_' >> uint_p[assign_object(results.object_id)] >> L'"') |
               (apos >> L'_' >> uint_p[assign_object(results.object_id)] >> L'\''));
    ClassNameAttr = name_of(CLASS_NAME())[note_attribute(results.carried.class_name, refused)] >>
                    Eq >> ((quote >> ClassNameText >> L'"') | (apos >> ClassNameTextApos >> L'\''));
    ClassNameText = *ClassNameUnit;
    ClassNameTextApos = *ClassNameUnitApos;
    ClassNameUnit = ClassNameRef | class_name_char[append_char<std::wstring>(results.class_name)];
    ClassNameUnitApos =
        ClassNameRef | class_name_char_apos[append_char<std::wstring>(results.class_name)];
    ClassNameRef = ClassNameAmp | ClassNameLt | ClassNameGt | ClassNameQuot | ClassNameApos |
                   ClassNameCharRef;
    ClassNameAmp = str_p(L"&amp;")[append_lit<std::wstring, 38>(results.class_name)];
    ClassNameLt = str_p(L"&lt;")[append_lit<std::wstring, 60>(results.class_name)];
    ClassNameGt = str_p(L"&gt;")[append_lit<std::wstring, 62>(results.class_name)];
    ClassNameQuot = str_p(L"&quot;")[append_lit<std::wstring, 34>(results.class_name)];
    ClassNameApos = str_p(L"&apos;")[append_lit<std::wstring, 39>(results.class_name)];
    // The writer gives tab, line feed and carriage return as references, which a parser
    // would otherwise read as spaces.
    ClassNameCharRef =
        (str_p(L"&#") >> decimal_char_ref_p[append_char<std::wstring>(results.class_name)] >>
         L';') |
        (str_p(L"&#x") >> hex_char_ref_p[append_char<std::wstring>(results.class_name)] >> L';');
    TrackingAttr = name_of(TRACKING())[note_attribute(results.carried.tracking, refused)] >> Eq >>
                   ((quote >> tracking_digit[assign_level(results.tracking)] >> L'"') |
                    (apos >> tracking_digit[assign_level(results.tracking)] >> L'\''));
    VersionAttr = name_of(VERSION())[note_attribute(results.carried.version, refused)] >> Eq >>
                  ((quote >> uint_p[assign_object(results.version)] >> L'"') |
                   (apos >> uint_p[assign_object(results.version)] >> L'\''));
    // A foreign attribute is skipped: its value is matched without any action, so it reaches
    // no field.
    OtherAttr = Name[refuse_look_alike(refused)] >> Eq >>
                ((quote >> *not_quote_or_lt >> L'"') | (apos >> *not_apos_or_lt >> L'\''));

    // Text values.
    Content = content_parser(Reference, CharData);
    CharData = TextChars[append_string<std::wstring, std::wstring::const_iterator>(results.text)];
    TextChars = *text_char;
    Reference = AmpEntity | LtEntity | GtEntity | AposEntity | QuotEntity | CharRef;
    AmpEntity = str_p(L"&amp;")[append_lit<std::wstring, 38>(results.text)];
    LtEntity = str_p(L"&lt;")[append_lit<std::wstring, 60>(results.text)];
    GtEntity = str_p(L"&gt;")[append_lit<std::wstring, 62>(results.text)];
    AposEntity = str_p(L"&apos;")[append_lit<std::wstring, 39>(results.text)];
    QuotEntity = str_p(L"&quot;")[append_lit<std::wstring, 34>(results.text)];
    CharRef = DecCharRef | HexCharRef;
    DecCharRef =
        str_p(L"&#") >> decimal_char_ref_p[append_char<std::wstring>(results.text)] >> L';';
    HexCharRef = str_p(L"&#x") >> hex_char_ref_p[append_char<std::wstring>(results.text)] >> L';';
}

basic_xml_grammar<wchar_t>::~basic_xml_grammar() = default;

namespace {
using int_type = std::wistream::int_type;
using traits = std::wistream::traits_type;
}  // namespace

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
    iterator_type first = piece.begin();
    const scanner_t scan(first, piece.end());
    return static_cast<bool>(rule_.parse(scan));
}

bool basic_xml_grammar<wchar_t>::match_whole(const rule_t& rule_) {
    iterator_type first = piece.begin();
    const scanner_t scan(first, piece.end());
    const quira::match<quira::nil_t> hit = rule_.parse(scan);
    return hit && first == piece.end();
}

void basic_xml_grammar<wchar_t>::release_long_piece() noexcept {
    reader.release_long();
    if (piece.capacity() > detail::xml_piece_reader::kept_capacity) std::wstring().swap(piece);
}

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

bool begins_with(const std::wstring& s, std::size_t at, const wchar_t* text) {
    const std::size_t n = std::char_traits<wchar_t>::length(text);
    return s.size() - at >= n && s.compare(at, n, text) == 0;
}

bool ends_after(const std::wstring& s, std::size_t body, const wchar_t* text) {
    const std::size_t n = std::char_traits<wchar_t>::length(text);
    return s.size() >= body + n && s.compare(s.size() - n, n, text) == 0;
}

// Where the markup of a piece begins: after its leading white space.
std::size_t markup_start(const std::wstring& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\r' || s[i] == L'\n'))
        ++i;
    return i;
}

}  // namespace

// A comment's body ends with "-->", a processing instruction's with "?>", a CDATA section's
// with "]]>", each after its opening text ("<!--", "<?", "<![CDATA[").
bool basic_xml_grammar<wchar_t>::complete_markup(std::wistream& is, markup kind) {
    const std::size_t at = markup_start(piece);
    const std::size_t body =
        at + (kind == markup::comment ? 4 : kind == markup::processing_instruction ? 2 : 9);
    const wchar_t* const close = kind == markup::comment                  ? L"-->"
                                 : kind == markup::processing_instruction ? L"?>"
                                                                          : L"]]>";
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
    return true;
}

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
    results.class_name.clear();
    results.carried = attribute_set();
    attribute_refused = false;
    if (empty_element) return false;
    const bool matched = read_past_misc(is) && match_piece(STag);
    release_long_piece();
    if (attribute_refused)
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    return matched;
}

bool basic_xml_grammar<wchar_t>::parse_end_tag(std::wistream& is) {
    check_stream(is);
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
    if (results.text.capacity() > detail::xml_piece_reader::kept_capacity)
        std::wstring().swap(results.text);
    if (empty_element || lt_taken) return true;
    bool matched = false;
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
        lt_taken = true;
        if (!match_piece(Content)) break;
        // What follows the '<' tells a tag from markup inside the text.
        int_type next = traits::eof();
        bool failed = false;
        try {
            next = is.rdbuf()->sgetc();
        } catch (...) {
            failed = true;
        }
        if (failed) {
            detail::set_state_quietly(is, std::ios_base::badbit);
            break;
        }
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
    if (matched) s = results.text;
    return matched;
}

void basic_xml_grammar<wchar_t>::windup(std::wistream& is) {
    if (is.fail()) return;
    empty_element = false;
    // Bounded: trailing data without a '>', or a stream without end, is not read through.
    if (read_piece(is, L'>', windup_limit) == piece_end::delimiter) match_piece(ETag);
    release_long_piece();
}

}  // namespace kelvo::archive
