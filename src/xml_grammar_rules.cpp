#include <kelvo/archive/basic_xml_grammar.hpp>

#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/detail/xml_character_classes.hpp>
#include <kelvo/archive/detail/xml_reference.hpp>
#include <kelvo/quira/quira.hpp>

#include "xml_grammar_parsers.hpp"

namespace kelvo::archive {

using namespace xml_grammar_parts;

basic_xml_grammar<wchar_t>::basic_xml_grammar() {
    using quira::chset;
    using quira::int_p;
    using quira::str_p;
    using quira::uint_p;
    using form = detail::xml_reference_form;
    constexpr auto form_bit = reference_form_bit;

    // Rules copy the sets they use when they are defined, so the classes come first.
    init_chset();

    const chset<wchar_t> document_char = detail::xml_document_chars();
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
    NameFirstChar = detail::xml_name_first_chars(*this);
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
    // The writer gives tab, line feed and carriage return as references, which a parser
    // would otherwise read as spaces.
    ClassNameRef = reference_parser(results.class_name, all_reference_forms);
    ClassNameAmp = reference_parser(results.class_name, form_bit(form::amp));
    ClassNameLt = reference_parser(results.class_name, form_bit(form::lt));
    ClassNameGt = reference_parser(results.class_name, form_bit(form::gt));
    ClassNameQuot = reference_parser(results.class_name, form_bit(form::quot));
    ClassNameApos = reference_parser(results.class_name, form_bit(form::apos));
    ClassNameCharRef =
        reference_parser(results.class_name, character_reference_forms);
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
    Reference = reference_parser(results.text, all_reference_forms);
    AmpEntity = reference_parser(results.text, form_bit(form::amp));
    LtEntity = reference_parser(results.text, form_bit(form::lt));
    GtEntity = reference_parser(results.text, form_bit(form::gt));
    AposEntity = reference_parser(results.text, form_bit(form::apos));
    QuotEntity = reference_parser(results.text, form_bit(form::quot));
    CharRef = reference_parser(results.text, character_reference_forms);
    DecCharRef = reference_parser(results.text, form_bit(form::decimal));
    HexCharRef = reference_parser(results.text, form_bit(form::hexadecimal));
}

basic_xml_grammar<wchar_t>::~basic_xml_grammar() = default;

}  // namespace kelvo::archive
