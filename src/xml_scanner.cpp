#include <kelvo/archive/detail/xml_scanner.hpp>

#include <cstring>
#include <istream>
#include <string>

#include <kelvo/archive/detail/xml_char_predicates.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>

#include "xml_scanner_support.hpp"

namespace kelvo::archive::detail {

using namespace xml_scan;

xml_scanner::xml_scanner() {
    // Built here, so that no scan has to build them (and fail to allocate) mid-document.
    prepare_xml_char_classes();
}

xml_scanner::piece_end xml_scanner::take_piece(std::wistream& is, wchar_t delimiter,
                                               std::size_t limit, bool take_delimiter) {
    const piece_end end = reader.take(is, delimiter, limit, take_delimiter, lt_taken);
    lt_taken = false;
    first = reader.first();
    last = reader.last();
    return end;
}

bool xml_scanner::read_tag(std::wistream& is) {
    check_stream(is);
    return reached_delimiter(is, take_piece(is, L'>', static_cast<std::size_t>(-1), true));
}

void xml_scanner::release_long_text() noexcept {
    results.text.clear();
    if (results.text.capacity() > kept_capacity) std::wstring().swap(results.text);
}

void xml_scanner::note_name(const wchar_t* from, const wchar_t* to) {
    name_first = from;
    name_last = to;
}

bool xml_scanner::element_name_is(const char* name) const noexcept {
    const wchar_t* p = name_first;
    for (; *name != '\0' && static_cast<unsigned char>(*name) < 0x80; ++p, ++name)
        if (p == name_last || *p != static_cast<wchar_t>(*name)) return false;
    if (*name == '\0') return p == name_last;
    return multibyte_name_is(p, name);
}

// The writer converts a name with bytes outside ASCII through the C locale, so the rest of
// the expected name is converted the same way before it is compared.
bool xml_scanner::multibyte_name_is(const wchar_t* p, const char* rest) const noexcept {
    using widened = iterators::wchar_from_mb<const char*>;
    const char* const end = rest + std::strlen(rest);
    try {
        for (widened it(rest, end), stop(end, end); it != stop; ++it, ++p)
            if (p == name_last || *p != *it) return false;
    } catch (const iterators::dataflow_exception&) {
        return false;  // a name the writer could not have written
    }
    return p == name_last;
}

}  // namespace kelvo::archive::detail
