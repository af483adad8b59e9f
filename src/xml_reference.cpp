/*
 * Decodes one XML reference at p, a named entity or a numeric character reference, and records
 * which spelling it had, so "&amp;" and "&#38;" stay distinguishable though both give '&'.
 */
#include <kelvo/archive/detail/xml_reference.hpp>

#include <cstdint>

#include <kelvo/archive/detail/xml_char.hpp>

#include "xml_scan_primitives.hpp"

namespace kelvo::archive::detail {

namespace {

struct entity {
    const wchar_t* text;
    wchar_t character;
    xml_reference_form form;
};

constexpr entity entities[] = {
    {L"&amp;", L'&', xml_reference_form::amp},    {L"&lt;", L'<', xml_reference_form::lt},
    {L"&gt;", L'>', xml_reference_form::gt},      {L"&apos;", L'\'', xml_reference_form::apos},
    {L"&quot;", L'"', xml_reference_form::quot},
};

bool take_character_reference(const wchar_t*& p, const wchar_t* last,
                              xml_reference& decoded) noexcept {
    // Advances a copy, so a reference that fails late, such as "&#65" without its ';', leaves p at
    // the '&'.
    const wchar_t* q = p;
    if (!xml_scan::take(q, last, L"&#")) return false;
    // Only a lower-case 'x' selects radix 16: "&#x41;" gives 'A', while "&#X41;" fails for want of
    // a decimal digit.
    const bool hexadecimal = xml_scan::take(q, last, L'x');
    std::uint32_t value = 0;
    if (!xml_scan::take_unsigned(q, last, hexadecimal ? 16 : 10, value)) return false;
    // No reference decodes to a character the writer never writes.
    if (!is_xml_char(static_cast<wchar_t>(value))) return false;
    if (!xml_scan::take(q, last, L';')) return false;
    p = q;
    decoded = {static_cast<wchar_t>(value),
               hexadecimal ? xml_reference_form::hexadecimal : xml_reference_form::decimal};
    return true;
}

}  // namespace

bool take_xml_reference(const wchar_t*& p, const wchar_t* last, xml_reference& decoded) noexcept {
    if (p == last || *p != L'&') return false;
    for (const entity& e : entities) {
        // A failed literal leaves p at the '&', ready for the next entity and finally the numeric
        // form.
        if (xml_scan::take(p, last, e.text)) {
            decoded = {e.character, e.form};
            return true;
        }
    }
    return take_character_reference(p, last, decoded);
}

}  // namespace kelvo::archive::detail
