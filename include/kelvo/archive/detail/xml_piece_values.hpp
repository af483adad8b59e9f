#ifndef KELVO_ARCHIVE_DETAIL_XML_PIECE_VALUES_HPP
#define KELVO_ARCHIVE_DETAIL_XML_PIECE_VALUES_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo::archive::detail {

// The bookkeeping attributes a start tag carried.
struct xml_attribute_set {
    bool class_id = false;   // class id or class id reference
    bool object_id = false;  // object id or object reference
    bool class_name = false;
    bool tracking = false;
    bool version = false;
};

// What the last pieces of an XML archive document recognised, as the grammar and the scanner
// both report it. Each parse overwrites only the fields it matched.
struct xml_piece_values {
    std::wstring element_name;    // name of the last start or end tag
    std::wstring text;            // decoded text of the last text value
    std::int32_t class_id = 0;    // last class id or class id reference attribute
    std::uint32_t object_id = 0;  // last object id or object reference attribute
    std::uint32_t version = 0;    // last version attribute (the root's after the header)
    bool tracking = false;        // last tracking attribute: 0 or 1
    std::wstring class_name;      // class name attribute, or the root's signature
    xml_attribute_set carried;    // the attributes of the last start tag (or root tag)
};

// The most characters the wind-up reads: room for the root end tag and white space.
inline constexpr std::size_t xml_windup_limit = 1024;

}  // namespace kelvo::archive::detail

#endif
