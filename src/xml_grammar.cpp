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
            if (!data || data.length() == 0) return quira::match<quira::nil_t>();
            length += data.length();
        }
    }

private:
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
    const auto name_of = [this](const char* text) { return exact_name_parser(Name, text); };
    const chset<wchar_t> not_quote_or_lt = document_char - chset<wchar_t>(L"\"<");
    const chset<wchar_t> not_question_or_gt = document_char - chset<wchar_t>(L"?>");
    const chset<wchar_t> not_gt = document_char - L'>';

    // Names and white space.
    S = +xml_space;
    Eq = !S >> L'=' >> !S;
    NameFirstChar = letter | L'_' | L':';
    NameRestChars = *name_char;
    Name = NameFirstChar >> NameRestChars;

    // Document header.
    XMLDecl = !S >> str_p(L"<?xml") >> S >> str_p(L"version") >> Eq >> L'"' >> str_p(L"1.0") >>
              L'"' >> XMLDeclRest >> !S >> str_p(L"?>");
    XMLDeclRest = *not_question_or_gt;
    DoctypeDecl = !S >> str_p(L"<!DOCTYPE") >> DoctypeRest >> L'>';
    DoctypeRest = *not_gt;
    RootStartTag = !S >> str_p(L"<kelvo_serialization") >> S >> SignatureAttr >> S >> VersionAttr >>
                   !S >> L'>';
    SignatureAttr =
        str_p(L"signature") >> Eq >> L'"' >> Name[assign_object(results.class_name)] >> L'"';

    // Tags and attributes. A bookkeeping attribute is known by its exact name and noted as
    // carried as soon as its name matches. Its value must then read; when it does not, the
    // attribute reaches OtherAttr, which refuses the tag for a name that begins with a
    // bookkeeping name.
    STag = !S >> L'<' >> Name[assign_object(results.element_name)] >> Attributes >> !S >> L'>';
    ETag = !S >> str_p(L"</") >> Name[assign_object(results.element_name)] >> !S >> L'>';
    Attributes = *(S >> Attribute);
    Attribute = ClassIdAttr | ObjectIdAttr | ClassNameAttr | TrackingAttr | VersionAttr | OtherAttr;
    ClassIdAttr =
        (name_of(CLASS_ID()) |
         name_of(CLASS_ID_REFERENCE()))[note_attribute(results.carried.class_id, refused)] >>
        Eq >> L'"' >> int_p[assign_object(results.class_id)] >> L'"';
    ObjectIdAttr =
        (name_of(OBJECT_ID()) |
         name_of(OBJECT_REFERENCE()))[note_attribute(results.carried.object_id, refused)] >>
        Eq >> L'"' >> L'_' >> uint_p[assign_object(results.object_id)] >> L'"';
    ClassNameAttr = name_of(CLASS_NAME())[note_attribute(results.carried.class_name, refused)] >>
                    Eq >> L'"' >> ClassNameText >> L'"';
    ClassNameText = *ClassNameUnit;
    ClassNameUnit = ClassNameAmp | ClassNameLt | ClassNameGt | ClassNameQuot | ClassNameApos |
                    ClassNameCharRef |
                    class_name_char[append_char<std::wstring>(results.class_name)];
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
                   L'"' >> tracking_digit[assign_level(results.tracking)] >> L'"';
    VersionAttr = name_of(VERSION())[note_attribute(results.carried.version, refused)] >> Eq >>
                  L'"' >> uint_p[assign_object(results.version)] >> L'"';
    // A foreign attribute is skipped: its value is matched without any action, so it reaches
    // no field.
    OtherAttr = Name[refuse_look_alike(refused)] >> Eq >> L'"' >> *not_quote_or_lt >> L'"';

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

// A piece is read in blocks of this many characters. A piece longer than one block is joined
// once its length is known, so that it is held at its exact size rather than at up to three
// times that while a growing string reallocates.
constexpr std::size_t block_chars = 16384;

// The next character from the buffer, or eof. An exception from the buffer (a file stream's
// buffer throws for octets its conversion facet refuses) sets `failed`.
int_type next_char(std::wstreambuf& sb, bool& failed) noexcept {
    try {
        return sb.sbumpc();
    } catch (...) {
        failed = true;
        return traits::eof();
    }
}

}  // namespace

basic_xml_grammar<wchar_t>::piece_end basic_xml_grammar<wchar_t>::read_piece(std::wistream& is,
                                                                             wchar_t delimiter,
                                                                             std::size_t limit) {
    piece.clear();
    std::wstreambuf* const sb = is.rdbuf();
    if (sb == nullptr) return piece_end::buffer_failed;
    if (std::wostream* const tied = is.tie()) tied->flush();
    if (piece.capacity() < block_chars) piece.reserve(block_chars);
    std::vector<std::wstring> full_blocks;
    std::size_t total = 0;
    piece_end end = piece_end::too_long;
    bool failed = false;
    while (total < limit) {
        const int_type c = next_char(*sb, failed);
        if (traits::eq_int_type(c, traits::eof())) {
            end = failed ? piece_end::buffer_failed : piece_end::end_of_input;
            break;
        }
        if (piece.size() == block_chars) {
            full_blocks.push_back(std::move(piece));
            piece = std::wstring();
            piece.reserve(block_chars);
        }
        piece.push_back(traits::to_char_type(c));
        ++total;
        if (traits::to_char_type(c) == delimiter) {
            end = piece_end::delimiter;
            break;
        }
    }
    if (!full_blocks.empty()) {
        std::wstring joined;
        joined.reserve(total);
        for (std::wstring& block : full_blocks) {
            joined.append(block);
            std::wstring().swap(block);
        }
        joined.append(piece);
        piece.swap(joined);
    }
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

void basic_xml_grammar<wchar_t>::release_long_piece() noexcept {
    if (piece.capacity() > block_chars) std::wstring().swap(piece);
}

bool basic_xml_grammar<wchar_t>::my_parse(std::wistream& is, const rule_t& rule_,
                                          wchar_t delimiter) {
    check_stream(is);
    const piece_end end = read_piece(is, delimiter, static_cast<std::size_t>(-1));
    if (end == piece_end::buffer_failed) {
        detail::set_state_quietly(is, std::ios_base::badbit);
        return false;
    }
    if (end != piece_end::delimiter) {
        detail::set_state_quietly(is, std::ios_base::eofbit | std::ios_base::failbit);
        return false;
    }
    return match_piece(rule_);
}

void basic_xml_grammar<wchar_t>::init(std::wistream& is) {
    if (!my_parse(is, XMLDecl, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    if (!my_parse(is, DoctypeDecl, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    results.carried = attribute_set();
    if (!my_parse(is, RootStartTag, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    if (!equals_narrow(results.class_name, ARCHIVE_SIGNATURE()))
        throw archive_exception(archive_exception::invalid_signature);
}

bool basic_xml_grammar<wchar_t>::parse_start_tag(std::wistream& is) {
    check_stream(is);
    results.class_name.clear();
    results.carried = attribute_set();
    attribute_refused = false;
    const bool matched = my_parse(is, STag, L'>');
    release_long_piece();
    if (attribute_refused)
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    return matched;
}

bool basic_xml_grammar<wchar_t>::parse_end_tag(std::wistream& is) {
    check_stream(is);
    const bool matched = my_parse(is, ETag, L'>');
    release_long_piece();
    return matched;
}

bool basic_xml_grammar<wchar_t>::parse_text(std::wistream& is) {
    check_stream(is);
    results.text.clear();
    if (results.text.capacity() > block_chars) std::wstring().swap(results.text);
    const piece_end end = read_piece(is, L'<', static_cast<std::size_t>(-1));
    bool matched = false;
    if (end == piece_end::delimiter) {
        // The decoded text is never longer than the piece: reserved once, it never grows.
        results.text.reserve(piece.size());
        matched = match_piece(Content);
        // The '<' begins the next tag, which is read from it.
        bool failed = false;
        try {
            failed = traits::eq_int_type(is.rdbuf()->sputbackc(L'<'), traits::eof());
        } catch (...) {
            failed = true;
        }
        if (failed) detail::set_state_quietly(is, std::ios_base::badbit);
    } else if (end == piece_end::buffer_failed) {
        detail::set_state_quietly(is, std::ios_base::badbit);
    } else {
        detail::set_state_quietly(is, std::ios_base::eofbit | std::ios_base::failbit);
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
    // Bounded: trailing data without a '>', or a stream without end, is not read through.
    if (read_piece(is, L'>', windup_limit) == piece_end::delimiter) match_piece(ETag);
    release_long_piece();
}

}  // namespace kelvo::archive
