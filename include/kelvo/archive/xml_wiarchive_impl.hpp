#ifndef KELVO_ARCHIVE_XML_WIARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_XML_WIARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <istream>
#include <locale>
#include <memory>
#include <optional>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_iprimitive.hpp>
#include <kelvo/archive/basic_xml_iarchive.hpp>
#include <kelvo/archive/detail/stream_at_start.hpp>
#include <kelvo/archive/detail/checksum_field.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/copy_to_ptr.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/detail/xml_document_end.hpp>
#include <kelvo/archive/detail/xml_scanner.hpp>
#include <kelvo/archive/iterators/narrow_from_wide.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>
#include <kelvo/archive/xml_archive_exception.hpp>

namespace kelvo::archive {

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
    bool utf8_refused() const noexcept { return utf8 != nullptr && utf8->has_refused(); }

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

template <class Archive>
xml_wiarchive_impl<Archive>::xml_wiarchive_impl(std::wistream& is, unsigned int flags)
    : basic_text_iprimitive<std::wistream>(is, true), basic_xml_iarchive<Archive>(flags) {
    this->note_stream(this->stream, true);
    if ((flags & no_codecvt) == 0) {
        // Strict: XML is well-formed UTF-8, and an overlong form of '<' must not read as one.
        detail::install_facet<detail::utf8_codecvt_facet>(this->installed_locale, is,
                                                          detail::utf8_codecvt_facet::strict);
        utf8 = &dynamic_cast<const detail::utf8_codecvt_facet&>(
            std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(*this->installed_locale));
    }
    detail::refuse_failed_stream(is);
    if ((flags & integrity_check) != 0) checksum.emplace(is);
    this->begin_archive(*this);
}

template <class Archive>
xml_wiarchive_impl<Archive>::~xml_wiarchive_impl() {
    if ((this->get_flags() & no_header) != 0 || this->closed()) return;
    try {
        xml_scan.windup(get_is());
    } catch (...) {
    }
}

template <class Archive>
void xml_wiarchive_impl<Archive>::check_ending() {
    this->check_stream();
    std::wistream& is = get_is();
    const auto refuse = [this](xml_archive_exception::exception_code code) {
        if (utf8_refused())
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::invalid_multibyte_conversion);
        throw xml_archive_exception(code);
    };
    if ((this->get_flags() & no_header) == 0) {
        if (!xml_scan.parse_end_tag(is)) refuse(xml_archive_exception::unrecognized_xml_syntax);
        if (!xml_scan.element_name_is("kelvo_serialization"))
            refuse(xml_archive_exception::xml_tag_mismatch);
    }
    if (checksum) check_checksum();
    if (is.rdbuf() == nullptr || !detail::only_misc_left(*is.rdbuf()))
        refuse(xml_archive_exception::unrecognized_xml_syntax);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::check_checksum() {
    bool matched = false;
    try {
        detail::skip_space(*this->stream.rdbuf());
        // The field is read on through the counting buffer, which may hold its first '<'.
        const std::uint32_t crc = checksum->counted();
        std::wstreambuf& buffer = *this->stream.rdbuf();
        std::uint32_t stored = 0;
        matched = detail::take_text(buffer, L"<?kelvo_crc32c ") &&
                  detail::take_checksum(buffer, stored) && detail::take_text(buffer, L"?>") &&
                  stored == crc;
    } catch (...) {
    }
    if (!matched) throw archive_exception(archive_exception::integrity_check_failed);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::init() {
    try {
        xml_scan.init(get_is());
    } catch (const xml_archive_exception&) {
        // Called from the constructor, where the concrete archive does not exist yet.
        if (utf8_refused())
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::invalid_multibyte_conversion);
        throw;
    }
    const unsigned int version = xml_scan.results.version;
    this->set_library_version(version);
    if (ARCHIVE_VERSION() % 256 < version)
        throw archive_exception(archive_exception::unsupported_version);
}

template <class Archive>
std::wstring& xml_wiarchive_impl<Archive>::read_text() {
    if (!xml_scan.parse_text(get_is()))
        this->refuse_piece(xml_archive_exception(xml_archive_exception::unrecognized_xml_syntax));
    return xml_scan.results.text;
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(std::wstring& ws) {
    this->check_usable();
    // Taken from the scanner's record rather than copied: a long text is held once.
    // The record keeps the storage `ws` had, for the next value, unless it is long.
    std::wstring& text = read_text();
    ws.swap(text);
    xml_scan.release_long_text();
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(wchar_t* ws, std::size_t capacity) {
    this->check_usable();
    std::wstring& text = read_text();
    if (text.size() >= capacity) throw archive_exception(archive_exception::array_size_too_short);
    std::wmemcpy(ws, text.data(), text.size());
    ws[text.size()] = L'\0';
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(std::string& s) {
    this->check_usable();
    // A plain text is narrowed where it lies in the stream buffer; any other is decoded first.
    const wchar_t* first = nullptr;
    const wchar_t* last = nullptr;
    if (!xml_scan.take_plain_text(get_is(), first, last)) {
        const std::wstring& text = read_text();
        first = text.data();
        last = first + text.size();
    }
    // Narrowed in full before the target changes, so a character with no narrow form leaves
    // it as it was. Where ASCII narrows to itself, ASCII characters need no wctomb.
    std::string& narrow = narrow_text;
    narrow.clear();
    narrow.reserve(static_cast<std::size_t>(last - first));
    if (iterators::wchar_from_mb<const char*>::ascii_is_identity()) {
        for (; first != last && *first > 0 && *first < 0x80; ++first)
            narrow.push_back(static_cast<char>(*first));
    }
    using narrowed = iterators::narrow_from_wide<const wchar_t*>;
    const narrowed end(last);
    for (narrowed it(first); it != end; ++it)
        narrow.push_back(*it);
    xml_scan.release_long_text();
    // `narrow` keeps the storage `s` had, for the next value, unless it is long.
    s.swap(narrow);
    narrow.clear();
    if (narrow.capacity() > detail::xml_scanner::kept_capacity) std::string().swap(narrow);
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load(char* s, std::size_t capacity) {
    this->check_usable();
    detail::copy_to_ptr(s, capacity, read_text());
}

template <class Archive>
void xml_wiarchive_impl<Archive>::load_override(class_name_type& t, int) {
    this->require(xml_scan.results.carried.class_name);
    const std::wstring& name = xml_scan.results.class_name;
    if (name.size() > class_name_type::max_length)
        throw archive_exception(archive_exception::class_name_too_long);
    // The narrow copy below ends at the first zero, so a name with a NUL inside would load as
    // the name before it; no class has such a name.
    if (name.find(L'\0') != std::wstring::npos)
        throw archive_exception(archive_exception::unregistered_class);
    // Narrowed into a buffer of our own first, so that the token stays unchanged when the
    // narrow form does not fit.
    char buffer[class_name_type::buffer_size] = {};
    try {
        detail::copy_to_ptr(buffer, sizeof buffer, name);
    } catch (const archive_exception& e) {
        if (e.code != archive_exception::array_size_too_short) throw;
        throw archive_exception(archive_exception::class_name_too_long);
    }
    std::memcpy(t.t, buffer, std::strlen(buffer) + 1);
}

}  // namespace kelvo::archive

#endif
