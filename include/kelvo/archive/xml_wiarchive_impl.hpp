#ifndef KELVO_ARCHIVE_XML_WIARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_XML_WIARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_iprimitive.hpp>
#include <kelvo/archive/basic_xml_iarchive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/xml_scanner.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive {

namespace detail {
class utf8_codecvt_facet;
}  // namespace detail

// The XML input archive on a wide stream, over any concrete class `Archive` derived from it:
// the text primitive first (built first, destroyed last), then the element layer. Numbers and
// binary data are read by the primitive straight from the element's text; tags and strings
// by the archive's scanner, which decodes the entities.
template <class Archive>
class xml_wiarchive_impl : public basic_text_iprimitive<std::wistream>,
                           public basic_xml_iarchive<Archive> {
    friend class basic_xml_iarchive<Archive>;

public:
    // Numbers and raw blocks go to the primitive; like every load, they are refused once an
    // operation has failed.
    // An empty element (`<count/>`) holds no number, and no bytes.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void load(T& t) {
        this->check_usable();
        refuse_empty_element();
        basic_text_iprimitive<std::wistream>::load(t);
    }
    void load_binary(void* address, std::size_t count) {
        this->check_usable();
        if (count == 0 && xml_scan.empty_element_open()) return;
        refuse_empty_element();
        basic_text_iprimitive<std::wistream>::load_binary(address, count);
    }
    using basic_xml_iarchive<Archive>::load_override;

    std::wistream& get_is() noexcept { return this->stream; }

    // Reads and checks the header: xml_archive_exception(unrecognized_xml_syntax) when it
    // does not parse, archive_exception(invalid_signature) for another signature, and
    // archive_exception(unsupported_version) for a document newer than this library (its
    // version has reached the core part by then).
    void init();

    // Text values. Each reads everything up to the next '<' and decodes it; a value that does
    // not parse throws xml_archive_exception(unrecognized_xml_syntax) and leaves the
    // destination as it was.
    void load(std::wstring& ws);
    // Into a caller's buffer of `capacity` characters, terminator included. Text that does
    // not fit throws archive_exception(array_size_too_short) and nothing is written.
    void load(wchar_t* ws, std::size_t capacity);
    // Narrowed in the current global C locale. A character with no narrow form throws
    // iterators::dataflow_exception(invalid_multibyte_conversion); `s` is then unchanged.
    void load(std::string& s);
    // Narrowed into a caller's buffer of `capacity` bytes, terminator included. Text that
    // does not fit throws archive_exception(array_size_too_short); nothing is written past
    // the buffer.
    void load(char* s, std::size_t capacity);

    // The class name of the last start tag, narrowed into the token's buffer. A name longer
    // than class_name_type::max_length characters, or whose narrow form does not fit the
    // buffer, throws archive_exception(class_name_too_long) and leaves the token unchanged.
    void load_override(class_name_type& t, int);

    // close()'s check of the document's end: the root end tag (unless no_header), then
    // nothing but white space, comments and processing instructions up to the end of the
    // input. A stream that failed throws archive_exception(stream_error); another end tag, or
    // none, xml_archive_exception(xml_tag_mismatch); one that is not well-formed, or
    // anything else after it, xml_archive_exception(unrecognized_xml_syntax); octets the
    // UTF-8 facet refused, iterators::dataflow_exception(invalid_multibyte_conversion).
    void check_ending();
    // Gives the stream its own buffer back, then as the primitive's.
    void release_stream() noexcept {
        checksum.reset();
        basic_text_iprimitive<std::wistream>::release_stream();
    }

protected:
    // `flags`: no_header means there is no header to read and no root end tag to consume,
    // no_codecvt suppresses the UTF-8 facet, tag_checking makes load_end compare the names
    // of nested end tags; the whole word goes to the core part.
    xml_wiarchive_impl(std::wistream& is, unsigned int flags);
    // Consumes the root end tag (unless no_header), never throwing; then the primitive gives
    // the stream its locale and format back.
    ~xml_wiarchive_impl() override;

    detail::xml_scanner xml_scan;

    // Whether the UTF-8 facet this archive installed has refused octets of the document.
    bool utf8_refused() const noexcept;

private:
    // The narrow form of the last narrow string value, built before the target changes.
    std::string narrow_text;

    // The facet in installed_locale, which owns it; null with the no_codecvt flag.
    const detail::utf8_codecvt_facet* utf8 = nullptr;

    // Reads a text value into the scanner's record and returns it there; a value that does
    // not read throws.
    std::wstring& read_text();
    // With integrity_check, after the root end tag: the white space after it, counted, then
    // "<?kelvo_crc32c DIGITS?>" with the CRC-32C of every character before it;
    // archive_exception(integrity_check_failed) when it is missing or does not match.
    void check_checksum();
    std::optional<detail::input_checksum> checksum;
    void refuse_empty_element() const {
        if (xml_scan.empty_element_open())
            throw xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax);
    }
};

}  // namespace kelvo::archive

#endif
