#ifndef KELVO_ARCHIVE_DETAIL_XML_TAG_ATTRIBUTES_HPP
#define KELVO_ARCHIVE_DETAIL_XML_TAG_ATTRIBUTES_HPP

// The attribute names of the start tag being written. XML allows each attribute once in a
// tag: a second attribute of the same name is refused with
// xml_archive_exception(unrecognized_xml_syntax) before it is written. The bookkeeping
// tokens' attributes are noted as bits, any other name as text.

#include <cstddef>
#include <cstring>
#include <string>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive::detail {

class xml_tag_attributes {
public:
    enum token_bits : unsigned int {
        class_id_bit = 1u << 0,
        class_id_reference_bit = 1u << 1,
        class_name_bit = 1u << 2,
        tracking_bit = 1u << 3,
        version_bit = 1u << 4,
        object_id_bit = 1u << 5,
        object_reference_bit = 1u << 6,
    };

    // A new start tag, without attributes.
    void clear() noexcept {
        tokens_ = 0;
        names_.clear();
    }

    void claim_token(unsigned int token_bit) {
        if ((tokens_ & token_bit) != 0)
            throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
        tokens_ |= token_bit;
    }

    void claim(const char* attribute_name) {
        const unsigned int token_bit = token_bit_of(attribute_name);
        if (token_bit != 0) {
            claim_token(token_bit);
            return;
        }
        const char* const names = names_.c_str();
        for (std::size_t at = 0; at < names_.size(); at += std::strlen(names + at) + 1) {
            if (std::strcmp(names + at, attribute_name) == 0)
                throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
        }
        names_.append(attribute_name, std::strlen(attribute_name) + 1);
    }

private:
    static unsigned int token_bit_of(const char* attribute_name) {
        const struct {
            const char* name;
            unsigned int bit;
        } tokens[] = {
            {CLASS_ID(), class_id_bit},
            {CLASS_ID_REFERENCE(), class_id_reference_bit},
            {CLASS_NAME(), class_name_bit},
            {TRACKING(), tracking_bit},
            {VERSION(), version_bit},
            {OBJECT_ID(), object_id_bit},
            {OBJECT_REFERENCE(), object_reference_bit},
        };
        for (const auto& token : tokens) {
            if (std::strcmp(token.name, attribute_name) == 0) return token.bit;
        }
        return 0;
    }

    // The token attributes in the tag.
    unsigned int tokens_ = 0;
    // The other attribute names in the tag, each ended by a zero byte.
    std::string names_;
};

}  // namespace kelvo::archive::detail

#endif
