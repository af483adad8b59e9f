#include <kelvo/archive/detail/xml_name.hpp>

#include <kelvo/archive/detail/xml_char_predicates.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>

namespace kelvo::archive::detail {

namespace {

// ASCII characters go by the writer's own table, which leaves out the ':' the reader would
// take; the others by the reader's classes.
bool accepted(wchar_t c, bool first) {
    if (c >= 0 && c < 0x80) {
        const char ascii = static_cast<char>(c);
        return first ? XML_name<const char>::accepts_first(ascii)
                     : XML_name<const char>::accepts(ascii);
    }
    return first ? is_xml_letter_beyond_ascii(c) : is_xml_name_char_beyond_ascii(c);
}

}  // namespace

void check_multibyte_xml_name(const char* first, const char* last) {
    using widened = iterators::wchar_from_mb<const char*>;
    const widened end(last, last);
    bool at_first = true;
    for (widened it(first, last); it != end; ++it) {
        if (!accepted(*it, at_first))
            throw xml_archive_exception(xml_archive_exception::invalid_xml_tag_name);
        at_first = false;
    }
}

}  // namespace kelvo::archive::detail
