#include <kelvo/archive/basic_xml_grammar.hpp>

#include <cstddef>
#include <istream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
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

// Stores whether the parsed number is not 0.
class assign_level {
public:
    explicit assign_level(bool& target) : t(target) {}
    void operator()(unsigned int value) const { t = value != 0; }

private:
    bool& t;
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
    using quira::anychar_p;
    using quira::chset;
    using quira::hex_p;
    using quira::int_p;
    using quira::str_p;
    using quira::uint_p;

    // Rules copy the sets they use when they are defined, so the classes come first.
    init_chset();

    const chset<wchar_t> text_char = anychar_p - chset<wchar_t>(L"&<");
    const chset<wchar_t> not_quote = anychar_p - L'"';
    const chset<wchar_t> not_quote_or_lt = anychar_p - chset<wchar_t>(L"\"<");
    const chset<wchar_t> not_question_or_gt = anychar_p - chset<wchar_t>(L"?>");
    const chset<wchar_t> not_gt = anychar_p - L'>';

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

    // Tags and attributes.
    STag = !S >> L'<' >> Name[assign_object(results.element_name)] >> Attributes >> !S >> L'>';
    ETag = !S >> str_p(L"</") >> Name[assign_object(results.element_name)] >> !S >> L'>';
    Attributes = *(S >> Attribute);
    Attribute = ClassIdAttr | ObjectIdAttr | ClassNameAttr | TrackingAttr | VersionAttr | OtherAttr;
    ClassIdAttr = str_p(CLASS_ID()) >> NameRestChars >> Eq >> L'"' >>
                  int_p[assign_object(results.class_id)] >> L'"';
    ObjectIdAttr = (str_p(OBJECT_ID()) | str_p(OBJECT_REFERENCE())) >> NameRestChars >> Eq >>
                   L'"' >> L'_' >> uint_p[assign_object(results.object_id)] >> L'"';
    ClassNameAttr = str_p(CLASS_NAME()) >> Eq >> L'"' >> ClassNameText >> L'"';
    ClassNameText = *ClassNameUnit;
    ClassNameUnit = ClassNameAmp | ClassNameLt | ClassNameGt |
                    not_quote[append_char<std::wstring>(results.class_name)];
    ClassNameAmp = str_p(L"&amp;")[append_lit<std::wstring, 38>(results.class_name)];
    ClassNameLt = str_p(L"&lt;")[append_lit<std::wstring, 60>(results.class_name)];
    ClassNameGt = str_p(L"&gt;")[append_lit<std::wstring, 62>(results.class_name)];
    TrackingAttr =
        str_p(TRACKING()) >> Eq >> L'"' >> uint_p[assign_level(results.tracking)] >> L'"';
    VersionAttr = str_p(VERSION()) >> Eq >> L'"' >> uint_p[assign_object(results.version)] >> L'"';
    // A foreign attribute is skipped: its value is matched without any action, so it reaches
    // no field.
    OtherAttr = Name >> Eq >> L'"' >> *not_quote_or_lt >> L'"';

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
    DecCharRef = str_p(L"&#") >> uint_p[append_char<std::wstring>(results.text)] >> L';';
    HexCharRef = str_p(L"&#x") >> hex_p[append_char<std::wstring>(results.text)] >> L';';
}

basic_xml_grammar<wchar_t>::~basic_xml_grammar() = default;

bool basic_xml_grammar<wchar_t>::my_parse(std::wistream& is, const rule_t& rule_,
                                          wchar_t delimiter) {
    check_stream(is);
    // One unformatted extraction up to the delimiter: it reads straight from the stream
    // buffer under a single sentry, where get() per character would build a sentry (and
    // flush a tied stream) for every character. White space is never skipped by it, so the
    // skipws flag does not matter here. The delimiter is consumed but not stored.
    std::getline(is, piece, delimiter);
    if (is.fail() || is.eof()) {
        // The input ended (or failed) before the delimiter: get() would have left failbit
        // set together with eofbit, so the next stream check reports it.
        is.setstate(std::ios_base::failbit);
        return false;
    }
    piece.push_back(delimiter);
    iterator_type first = piece.begin();
    const scanner_t scan(first, piece.end());
    return static_cast<bool>(rule_.parse(scan));
}

void basic_xml_grammar<wchar_t>::init(std::wistream& is) {
    if (!my_parse(is, XMLDecl, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    if (!my_parse(is, DoctypeDecl, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    if (!my_parse(is, RootStartTag, L'>'))
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    if (!equals_narrow(results.class_name, ARCHIVE_SIGNATURE()))
        throw archive_exception(archive_exception::invalid_signature);
}

bool basic_xml_grammar<wchar_t>::parse_start_tag(std::wistream& is) {
    check_stream(is);
    results.class_name.clear();
    return my_parse(is, STag, L'>');
}

bool basic_xml_grammar<wchar_t>::parse_end_tag(std::wistream& is) {
    check_stream(is);
    return my_parse(is, ETag, L'>');
}

bool basic_xml_grammar<wchar_t>::parse_string(std::wistream& is, std::wstring& s) {
    check_stream(is);
    results.text.clear();
    const bool matched = my_parse(is, Content, L'<');
    // The '<' begins the next tag, which is read from it.
    is.putback(L'<');
    if (matched) s = results.text;
    return matched;
}

void basic_xml_grammar<wchar_t>::windup(std::wistream& is) {
    if (is.fail()) return;
    my_parse(is, ETag, L'>');
}

}  // namespace kelvo::archive
