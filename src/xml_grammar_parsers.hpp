#ifndef KELVO_SRC_XML_GRAMMAR_PARSERS_HPP
#define KELVO_SRC_XML_GRAMMAR_PARSERS_HPP

// The semantic actions and the parsers of their own that the XML grammar's rules are built
// from.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_xml_grammar.hpp>
#include <kelvo/archive/detail/xml_reference.hpp>
#include <kelvo/quira/quira.hpp>

namespace kelvo::archive::xml_grammar_parts {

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

inline std::wstring widen(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// The names of the bookkeeping attributes.
inline std::vector<std::wstring> bookkeeping_names() {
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

// Appends the matched character.
template <class String>
class append_char {
public:
    explicit append_char(String& target) : t(target) {}
    void operator()(typename String::value_type c) const { t.push_back(c); }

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

// An entity or character reference, decoded by the readers' one decoder and appended to
// the target, in the forms of the `forms` mask only (one bit per xml_reference_form).
constexpr unsigned reference_form_bit(detail::xml_reference_form form) noexcept {
    return 1u << static_cast<unsigned>(form);
}
constexpr unsigned character_reference_forms =
    reference_form_bit(detail::xml_reference_form::decimal) |
    reference_form_bit(detail::xml_reference_form::hexadecimal);
constexpr unsigned all_reference_forms = 0x7Fu;

class reference_parser : public quira::parser<reference_parser> {
public:
    reference_parser(std::wstring& target_, unsigned forms_) : target(target_), forms(forms_) {}

    quira::match<quira::nil_t> parse(const scanner_t& scan) const {
        if (scan.at_end()) return quira::match<quira::nil_t>();
        const wchar_t* const from = &*scan.first;
        const wchar_t* p = from;
        detail::xml_reference decoded{};
        if (!detail::take_xml_reference(p, from + (scan.last - scan.first), decoded) ||
            (forms & reference_form_bit(decoded.form)) == 0)
            return quira::match<quira::nil_t>();
        target.push_back(decoded.character);
        const std::ptrdiff_t length = p - from;
        scan.first += length;
        return quira::match<quira::nil_t>(length);
    }

private:
    std::wstring& target;
    unsigned forms;
};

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

}  // namespace kelvo::archive::xml_grammar_parts

#endif
