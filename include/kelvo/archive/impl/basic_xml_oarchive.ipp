#ifndef KELVO_ARCHIVE_IMPL_BASIC_XML_OARCHIVE_IPP
#define KELVO_ARCHIVE_IMPL_BASIC_XML_OARCHIVE_IPP

// The bodies of basic_xml_oarchive's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/basic_xml_oarchive.hpp>

namespace kelvo::archive {

template <class Archive>
basic_xml_oarchive<Archive>::basic_xml_oarchive(unsigned int flags)
    : detail::common_oarchive<Archive>(flags),
      nesting_depth(0),
      end_tag_on_new_line(false),
      start_tag_open(false),
      header_written(false),
      element_written(false) {}

template <class Archive>
basic_xml_oarchive<Archive>::~basic_xml_oarchive() = default;

template <class Archive>
void basic_xml_oarchive<Archive>::init() {
    write_header(static_cast<xml_woarchive_impl<Archive>&>(*this));
}

template <class Archive>
template <class Writer>
void basic_xml_oarchive<Archive>::write_header(Writer& out) {
    if (header_written || element_written)
        throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n");
    header_written = true;
    out.put("<!DOCTYPE kelvo_serialization>\n");
    out.put("<kelvo_serialization");
    // The signature is a constant of the library, checked like any attribute value.
    put_attribute(out, "signature", ARCHIVE_SIGNATURE());
    // The library version is an 8-bit value; readers look at nothing more.
    put_attribute(out, "version", ARCHIVE_VERSION() & 0xFFu, detail::plain_separator);
    out.put(">\n");
}

template <class Archive>
template <class Writer>
void basic_xml_oarchive<Archive>::write_trailer(Writer& out) noexcept {
    // An unfinished document (a save failed, or an element is still open) gets no root end
    // tag, so that no reader takes it for a complete one.
    if (!header_written || this->failed() || nesting_depth != 0) return;
    try {
        out.put("</kelvo_serialization>\n");
    } catch (...) {
    }
}

template <class Archive>
template <class Writer>
void basic_xml_oarchive<Archive>::write_root_end(Writer& out) {
    if (nesting_depth != 0) throw xml_archive_exception(xml_archive_exception::xml_tag_mismatch);
    if (header_written) out.put("</kelvo_serialization>\n");
}

template <class Archive>
template <class Writer, class Number>
void basic_xml_oarchive<Archive>::put_attribute(Writer& out, const char* attribute_name, Number t,
                                                const char* conjunction) {
    out.put(' ');
    out.put(attribute_name);
    out.put(conjunction);
    out.save(t);
    out.put('"');
}

template <class Archive>
template <class Writer>
void basic_xml_oarchive<Archive>::put_attribute(Writer& out, const char* attribute_name,
                                                const char* value) {
    out.put(' ');
    out.put(attribute_name);
    out.put(detail::plain_separator);
    out.save_attribute_value(value);
    out.put('"');
}

template <class Archive>
void basic_xml_oarchive<Archive>::check_conjunction(const char* conjunction) {
    const bool opens_value = conjunction[0] == '=' && conjunction[1] == '"';
    const auto plain = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && detail::XML_name<const char>::accepts(c);
    };
    if (!opens_value ||
        !std::all_of(conjunction + 2, conjunction + std::strlen(conjunction), plain))
        throw xml_archive_exception(xml_archive_exception::invalid_xml_character);
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(const char* attribute_name, int t,
                                                  const char* conjunction) {
    detail::check_ascii_xml_name(attribute_name);
    check_conjunction(conjunction);
    claim_attribute_name(attribute_name);
    put_attribute(*this->This(), attribute_name, t, conjunction);
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(const char* attribute_name, unsigned int t,
                                                  const char* conjunction) {
    detail::check_ascii_xml_name(attribute_name);
    check_conjunction(conjunction);
    claim_attribute_name(attribute_name);
    put_attribute(*this->This(), attribute_name, t, conjunction);
}

template <class Archive>
void basic_xml_oarchive<Archive>::write_attribute(const char* attribute_name, const char* value) {
    detail::check_ascii_xml_name(attribute_name);
    this->This()->check_attribute_value(value);
    claim_attribute_name(attribute_name);
    put_attribute(*this->This(), attribute_name, value);
}

template <class Archive>
void basic_xml_oarchive<Archive>::end_preamble() {
    this->check_usable();
    if (!start_tag_open) return;
    if constexpr (detail::writes_tag_blocks<Archive>::value) {
        if (wchar_t* const at = this->This()->tag_space(1)) {
            *at = L'>';
            this->This()->tag_written(at + 1);
            start_tag_open = false;
            return;
        }
    }
    this->This()->put('>');
    start_tag_open = false;
}

template <class Archive>
void basic_xml_oarchive<Archive>::indent() {
    for (std::size_t i = indentation(nesting_depth); i != 0; --i)
        this->This()->put('\t');
}

template <class Archive>
inline bool basic_xml_oarchive<Archive>::put_tag_in_place(const known_name& known, bool end,
                                                          std::int32_t depth, bool indented,
                                                          bool line_after) {
    if constexpr (detail::writes_tag_blocks<Archive>::value) {
        if (!this->This()->writes_ascii_names_as_is()) return false;
        const std::size_t tabs = indented ? indentation(depth) : 0;
        // "</name>" as it is stored, or "<" and "name" from its third character.
        const wchar_t* const tag = end ? known.end_tag : known.end_tag + 2;
        const std::size_t tag_length = end ? known.length + 3 : known.length;
        if (tabs + tag_length + 3 > tag_block_capacity) return false;
        const bool closes = start_tag_open;
        const std::size_t length = (closes ? 1 : 0) + (indented ? 1 + tabs : 0) + (end ? 0 : 1) +
                                   tag_length + (line_after ? 1 : 0);
        constexpr std::size_t slack = 3;  // what the copies by fours may write after the block
        wchar_t* p = this->This()->tag_space(length + slack);
        if (p == nullptr) return false;
        if (closes) {
            *p++ = L'>';
            start_tag_open = false;
        }
        p = detail::fill_tag_block(p, tag, tag_length, !end, indented, tabs, line_after);
        this->This()->tag_written(p);
        return true;
    } else {
        static_cast<void>(known);
        static_cast<void>(end);
        static_cast<void>(depth);
        static_cast<void>(indented);
        static_cast<void>(line_after);
        return false;
    }
}

template <class Archive>
bool basic_xml_oarchive<Archive>::put_tag_block(const known_name& known, bool end, bool indented,
                                                bool line_after) {
    if constexpr (detail::writes_tag_blocks<Archive>::value) {
        if (!this->This()->writes_ascii_names_as_is()) return false;
        const std::size_t tabs = indented ? indentation(nesting_depth) : 0;
        const wchar_t* const tag = end ? known.end_tag : known.end_tag + 2;
        const std::size_t tag_length = end ? known.length + 3 : known.length;
        if (tabs + tag_length + 3 > tag_block_capacity) return false;
        wchar_t block[tag_block_capacity + 3];
        const wchar_t* const block_end =
            detail::fill_tag_block(block, tag, tag_length, !end, indented, tabs, line_after);
        this->This()->put_block(block, static_cast<std::size_t>(block_end - block));
        return true;
    } else {
        static_cast<void>(known);
        static_cast<void>(end);
        static_cast<void>(indented);
        static_cast<void>(line_after);
        return false;
    }
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_start(const char* name) {
    this->check_usable();
    if (name == nullptr) return;
    const known_name* const known = checked_name(name);
    // Collected, an open start tag is closed in the same block.
    if (known == nullptr ||
        !put_tag_in_place(*known, false, nesting_depth, nesting_depth > 0, false)) {
        end_preamble();
        element_written = true;
        if (known == nullptr || !put_tag_block(*known, false, nesting_depth > 0, false)) {
            put_start_tag(name);
            return;
        }
    }
    element_written = true;
    ++nesting_depth;
    open_start_tag();
}

template <class Archive>
void basic_xml_oarchive<Archive>::put_start_tag(const char* name) {
    if (nesting_depth > 0) {
        this->This()->put('\n');
        indent();
    }
    ++nesting_depth;
    this->This()->put('<');
    this->This()->save(name);
    open_start_tag();
}

template <class Archive>
void basic_xml_oarchive<Archive>::open_start_tag() {
    tag_attributes.clear();
    start_tag_open = true;
    end_tag_on_new_line = false;
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_end(const char* name) {
    this->check_usable();
    if (name == nullptr) return;
    const known_name* const known = checked_name(name);
    const std::int32_t depth = nesting_depth - 1;
    if (known != nullptr &&
        put_tag_in_place(*known, true, depth, end_tag_on_new_line, depth == 0)) {
        nesting_depth = depth;
        end_tag_on_new_line = true;
        return;
    }
    end_preamble();
    --nesting_depth;
    if (known != nullptr && put_tag_block(*known, true, end_tag_on_new_line, nesting_depth == 0)) {
        end_tag_on_new_line = true;
        return;
    }
    if (end_tag_on_new_line) {
        this->This()->put('\n');
        indent();
    }
    end_tag_on_new_line = true;
    this->This()->put("</");
    this->This()->save(name);
    this->This()->put('>');
    if (nesting_depth == 0) this->This()->put('\n');
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const version_type& t, int) {
    claim_token_attribute(token_bits::version_bit);
    put_attribute(*this->This(), VERSION(), t.value(), detail::plain_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const object_id_type& t, int) {
    claim_token_attribute(token_bits::object_id_bit);
    put_attribute(*this->This(), OBJECT_ID(), t.value(), detail::underscore_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const object_reference_type& t, int) {
    claim_token_attribute(token_bits::object_reference_bit);
    put_attribute(*this->This(), OBJECT_REFERENCE(), t.value(), detail::underscore_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const class_id_type& t, int) {
    claim_token_attribute(token_bits::class_id_bit);
    put_attribute(*this->This(), CLASS_ID(), t.value(), detail::plain_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const class_id_optional_type& t, int) {
    claim_token_attribute(token_bits::class_id_bit);
    put_attribute(*this->This(), CLASS_ID(), t.value(), detail::plain_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const class_id_reference_type& t, int) {
    claim_token_attribute(token_bits::class_id_reference_bit);
    put_attribute(*this->This(), CLASS_ID_REFERENCE(), t.value(), detail::plain_separator);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const class_name_type& t, int) {
    const char* const name = t;
    if (name == nullptr) return;
    this->This()->check_attribute_value(name);
    claim_token_attribute(token_bits::class_name_bit);
    put_attribute(*this->This(), CLASS_NAME(), name);
}

template <class Archive>
void basic_xml_oarchive<Archive>::save_override(const tracking_type& t, int) {
    claim_token_attribute(token_bits::tracking_bit);
    put_attribute(*this->This(), TRACKING(), t.value() ? 1 : 0, detail::plain_separator);
}

}  // namespace kelvo::archive

#endif
