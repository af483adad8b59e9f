#ifndef KELVO_SRC_XML_SCANNER_SUPPORT_HPP
#define KELVO_SRC_XML_SCANNER_SUPPORT_HPP

// What the parts of the XML scanner share beside the scanning primitives.

#include <istream>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/get_area.hpp>

#include "xml_scan_primitives.hpp"

namespace kelvo::archive::detail::xml_scan {

using area = get_area<wchar_t, std::char_traits<wchar_t>>;
using traits = std::char_traits<wchar_t>;
using int_type = traits::int_type;

// The bookkeeping attributes, in the order of their kinds.
enum attribute_kind { class_id_kind, object_id_kind, class_name_kind, tracking_kind, version_kind };

// How [first, last) compares with an ASCII text: -1 when it does not begin with it, 0 when
// it begins with it, 1 when it is exactly it.
inline int compare_prefix(const wchar_t* first, const wchar_t* last, const char* text) noexcept {
    for (; *text != '\0'; ++text, ++first) {
        if (first == last || *first != static_cast<wchar_t>(*text)) return -1;
    }
    return first == last ? 1 : 0;
}

inline void check_stream(const std::wistream& is) {
    if (is.fail()) throw archive_exception(archive_exception::stream_error);
}

}  // namespace kelvo::archive::detail::xml_scan

#endif
