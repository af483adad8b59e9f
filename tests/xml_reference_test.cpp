// The one decoder of entity and character references both XML readers use.

#include <kelvo/archive/detail/xml_reference.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using kelvo::archive::detail::take_xml_reference;
using kelvo::archive::detail::xml_reference;
using form = kelvo::archive::detail::xml_reference_form;

// One input with the outcome it must give. `line` holds the row's own source line, which the loop
// puts into its trace so that a failure names the row. In rows where `taken` is -1, `character`
// and `how` are fillers and are not compared.
struct reference_row {
    int line;
    const wchar_t* input;
    std::ptrdiff_t taken;  // -1: not a reference, nothing taken
    wchar_t character;
    form how;
};

TEST(XmlReference, DecodesTheFiveEntitiesAndCharacterReferencesOnly) {
    // The overflow rows are chosen to wrap onto a valid character: 4294967361 is 2^32 + 65 and
    // 0x100000041 is 2^32 + 0x41, so a decoder that kept just the low 32 bits would return 'A'
    // instead of refusing.
    const reference_row rows[] = {
        {__LINE__, L"&amp;x", 5, L'&', form::amp},
        {__LINE__, L"&lt;", 4, L'<', form::lt},
        {__LINE__, L"&gt;", 4, L'>', form::gt},
        {__LINE__, L"&apos;", 6, L'\'', form::apos},
        {__LINE__, L"&quot;", 6, L'"', form::quot},
        {__LINE__, L"&#65;", 5, L'A', form::decimal},
        {__LINE__, L"&#0000065;", 10, L'A', form::decimal},
        {__LINE__, L"&#x4a;", 6, L'J', form::hexadecimal},
        {__LINE__, L"&#x4A;", 6, L'J', form::hexadecimal},
        {__LINE__, L"&#9;", 4, L'\t', form::decimal},
        {__LINE__, L"&#x10FFFF;", 10, static_cast<wchar_t>(0x10FFFF), form::hexadecimal},
        {__LINE__, L"&#xFFFD;", 8, static_cast<wchar_t>(0xFFFD), form::hexadecimal},
        // Refused: unknown names, other spellings, cut off, characters XML forbids, more
        // than 32 bits.
        {__LINE__, L"&nbsp;", -1, 0, form::amp},
        {__LINE__, L"&AMP;", -1, 0, form::amp},
        {__LINE__, L"&amp", -1, 0, form::amp},
        {__LINE__, L"&#X4a;", -1, 0, form::amp},
        {__LINE__, L"&#x;", -1, 0, form::amp},
        {__LINE__, L"&#;", -1, 0, form::amp},
        {__LINE__, L"&#65", -1, 0, form::amp},
        {__LINE__, L"&#6 5;", -1, 0, form::amp},
        {__LINE__, L"&#+65;", -1, 0, form::amp},
        {__LINE__, L"&#0;", -1, 0, form::amp},
        {__LINE__, L"&#x1F;", -1, 0, form::amp},
        {__LINE__, L"&#xD800;", -1, 0, form::amp},
        {__LINE__, L"&#xFFFE;", -1, 0, form::amp},
        {__LINE__, L"&#x110000;", -1, 0, form::amp},
        {__LINE__, L"&#x100000041;", -1, 0, form::amp},
        {__LINE__, L"&#4294967361;", -1, 0, form::amp},
        {__LINE__, L"amp;", -1, 0, form::amp},
        {__LINE__, L"", -1, 0, form::amp},
    };
    for (const reference_row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::wstring input = row.input;
        const wchar_t* const first = input.data();
        const wchar_t* p = first;
        // No row expects '?', so an accepted reference that left the character unwritten would
        // show up below.
        xml_reference decoded{L'?', form::quot};
        const bool taken = take_xml_reference(p, first + input.size(), decoded);
        EXPECT_EQ(taken, row.taken >= 0);
        // The pointer moves past the whole reference on success, for example 10 places for
        // `&#0000065;` with its seven digits, and must stay at the '&' on refusal.
        EXPECT_EQ(p - first, row.taken >= 0 ? row.taken : 0);
        if (taken) {
            EXPECT_EQ(decoded.character, row.character);
            EXPECT_EQ(decoded.form, row.how);
        }
    }
}

// The end of the characters is where the reference must end: nothing past `last` is read.
TEST(XmlReference, StopsAtTheEndItIsGiven) {
    // The first reference fills indexes 0 to 4 and the second 5 to 9. Each call ends its range
    // just before the ';', at 4 and at 9, although the ';' is there in memory, so reading one
    // character too far would turn the refusal into a success.
    const std::wstring input = L"&amp;&#65;";
    const wchar_t* p = input.data();
    xml_reference decoded{};
    EXPECT_FALSE(take_xml_reference(p, input.data() + 4, decoded));
    EXPECT_EQ(p, input.data());
    p = input.data() + 5;
    EXPECT_FALSE(take_xml_reference(p, input.data() + 9, decoded));
    EXPECT_EQ(p, input.data() + 5);
}

}  // namespace
