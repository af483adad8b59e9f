#ifndef KELVO_ARCHIVE_TEXT_WOARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_TEXT_WOARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>

#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_oarchive.hpp>
#include <kelvo/archive/basic_text_oprimitive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

// The text output archive on a wide stream, instantiated on the concrete archive class:
// values as decimal text, strings as their length, one space and their characters, raw
// blocks as base64 on lines of their own.
template <class Archive>
class KELVO_WSERIALIZATION_DECL text_woarchive_impl : public basic_text_oprimitive<std::wostream>,
                                                      public basic_text_oarchive<Archive> {
public:
    // One primitive value, after its separator.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void save(const T& t) {
        this->check_usable();
        this->newtoken();
        basic_text_oprimitive<std::wostream>::save(t);
    }

    // A string item: its length in characters, one space, then its characters unchanged.
    void save(const std::wstring& s) { save_wide(s.data(), s.size()); }
    void save(const wchar_t* s) { save_wide(s, std::wcslen(s)); }
    // Narrow characters are widened by the stream's locale; a byte that the locale cannot
    // widen (0x80 to 0xFF under the classic locale) is written as the wide character of its
    // unsigned value, so that every byte reads back as itself.
    void save(const std::string& s) { save_narrow(s.data(), s.size()); }
    void save(const char* s) { save_narrow(s, std::strlen(s)); }

    // A raw block: a line feed, the base64 block, a line feed; the next item starts the line
    // after it without a separator.
    void save_binary(const void* address, std::size_t count);

    // The last step of close(): the format ends with its last item, so this hands everything
    // written to the stream's destination and gives the stream its configuration back; a
    // write that failed throws archive_exception(stream_error).
    void finish_output() {
        try {
            write_checksum();
        } catch (...) {
            release_stream();
            throw;
        }
        if (!release_stream()) throw archive_exception(archive_exception::stream_error);
    }
    // Gives the stream its own buffer back, then as the primitive's.
    bool release_stream() noexcept {
        checksum.reset();
        return basic_text_oprimitive<std::wostream>::release_stream();
    }

protected:
    // Builds the primitive (which records the stream's state and installs the pass-through
    // facet unless `flags` has no_codecvt), then the core part, then writes the header
    // unless `flags` has no_header.
    text_woarchive_impl(std::wostream& os, unsigned int flags);
    // Without close(), the checksum of an archive that did not fail is written here, quietly.
    ~text_woarchive_impl() override;

private:
    // With integrity_check: a line feed, counted; then the stream gets its own buffer back
    // and, uncounted, the CRC-32C of every character before the digits and a line feed.
    void write_checksum();
    std::optional<detail::output_checksum> checksum;

    void save_length(std::size_t n);
    void save_wide(const wchar_t* s, std::size_t n);
    void save_narrow(const char* s, std::size_t n);
};

}  // namespace kelvo::archive

#endif
