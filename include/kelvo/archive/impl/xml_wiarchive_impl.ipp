#ifndef KELVO_ARCHIVE_IMPL_XML_WIARCHIVE_IMPL_IPP
#define KELVO_ARCHIVE_IMPL_XML_WIARCHIVE_IMPL_IPP

// The bodies of xml_wiarchive_impl's member functions. The library compiles them once for its own
// archives, and the archive headers do not include this file; an archive of one's own
// derived from an implementation template includes it (docs/archive-concept.md).

#include <kelvo/archive/xml_wiarchive_impl.hpp>

#include <cstring>
#include <cwchar>
#include <locale>
#include <memory>

#include <kelvo/archive/detail/checksum_field.hpp>
#include <kelvo/archive/detail/copy_to_ptr.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/stream_at_start.hpp>
#include <kelvo/archive/detail/utf8_codecvt_facet.hpp>
#include <kelvo/archive/detail/xml_document_end.hpp>
#include <kelvo/archive/impl/basic_xml_iarchive.ipp>
#include <kelvo/archive/iterators/narrow_from_wide.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>

namespace kelvo::archive {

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
bool xml_wiarchive_impl<Archive>::utf8_refused() const noexcept {
    return utf8 != nullptr && utf8->has_refused();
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
