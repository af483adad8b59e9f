#ifndef KELVO_ARCHIVE_DETAIL_XML_TEXT_ENTITIES_HPP
#define KELVO_ARCHIVE_DETAIL_XML_TEXT_ENTITIES_HPP

// The character references the XML writer puts in place of characters that would not read
// back as themselves in text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kelvo::archive::detail {

// Whether a character of text is written as a reference: one of the five XML escapes ('"',
// '&', '\'', '<', '>'), or a carriage return, which a parser's end-of-line handling would
// turn into a line feed if it stood raw. All lie below 0x40, so one bit of a word answers.
constexpr bool escaped_in_xml_text(std::uint32_t code) noexcept {
    constexpr std::uint64_t specials = (1ull << '"') | (1ull << '&') | (1ull << '\'') |
                                       (1ull << '<') | (1ull << '>') | (1ull << '\r');
    return code < 64 && ((specials >> code) & 1u) != 0;
}

// Whether a narrow byte is ASCII other than zero and the characters text escapes.
inline bool plain_xml_ascii(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte != 0 && byte < 0x80 && !escaped_in_xml_text(byte);
}

// The longest reference put_xml_entity writes.
constexpr std::size_t longest_xml_entity = 6;

// Writes the reference of such a character at `out` and returns its end.
inline wchar_t* put_xml_entity(wchar_t* out, std::uint32_t code) noexcept {
    switch (code) {
        case '"':
            return std::copy_n(L"&quot;", 6, out);
        case '&':
            return std::copy_n(L"&amp;", 5, out);
        case '\'':
            return std::copy_n(L"&apos;", 6, out);
        case '<':
            return std::copy_n(L"&lt;", 4, out);
        case '\r':
            return std::copy_n(L"&#13;", 5, out);
        default:
            return std::copy_n(L"&gt;", 4, out);
    }
}

// Writes an escaped character of text to `out` (a writer or a check).
template <class Out>
void write_xml_entity(Out& out, std::uint32_t code) {
    wchar_t entity[longest_xml_entity];
    out.write(entity, put_xml_entity(entity, code));
}

// Writes one character of an attribute value to `out`: the characters that would end or
// break the value as entities, and the white space characters a parser normalises to spaces
// there as references, so that they come back as they were.
template <class Out>
void write_attribute_value_char(Out& out, wchar_t c) {
    switch (c) {
        case L'&':
            out.write(std::begin(L"&amp;"), std::end(L"&amp;") - 1);
            break;
        case L'<':
            out.write(std::begin(L"&lt;"), std::end(L"&lt;") - 1);
            break;
        case L'>':
            out.write(std::begin(L"&gt;"), std::end(L"&gt;") - 1);
            break;
        case L'"':
            out.write(std::begin(L"&quot;"), std::end(L"&quot;") - 1);
            break;
        case L'\t':
            out.write(std::begin(L"&#9;"), std::end(L"&#9;") - 1);
            break;
        case L'\n':
            out.write(std::begin(L"&#10;"), std::end(L"&#10;") - 1);
            break;
        case L'\r':
            out.write(std::begin(L"&#13;"), std::end(L"&#13;") - 1);
            break;
        default:
            out.put(c);
    }
}

}  // namespace kelvo::archive::detail

#endif
