#ifndef KELVO_ARCHIVE_TEXT_WIARCHIVE_IMPL_HPP
#define KELVO_ARCHIVE_TEXT_WIARCHIVE_IMPL_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cwchar>
#include <istream>
#include <optional>
#include <string>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/basic_archive.hpp>
#include <kelvo/archive/basic_text_iarchive.hpp>
#include <kelvo/archive/basic_text_iprimitive.hpp>
#include <kelvo/archive/detail/checksum_streambuf.hpp>
#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

// The text input archive on a wide stream, instantiated on the concrete archive class. It
// reads what text_woarchive_impl wrote, in the same order.
//
// String items are read in bounded chunks, so a hostile length costs memory only in
// proportion to the characters actually present; a length that cannot be read, a length not
// followed by its one space, and a stream that ends before the stored length is reached
// throw archive_exception(stream_error) at once. Wide characters of every value, the
// end-of-file value included, read back as they were written.
template <class Archive>
class KELVO_WSERIALIZATION_DECL text_wiarchive_impl : public basic_text_iprimitive<std::wistream>,
                                                      public basic_text_iarchive<Archive> {
public:
    // One primitive value.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void load(T& t) {
        this->check_usable();
        basic_text_iprimitive<std::wistream>::load(t);
    }

    void load(std::wstring& s);
    // A raw block, refused like every load once an operation has failed.
    void load_binary(void* address, std::size_t count) {
        this->check_usable();
        basic_text_iprimitive<std::wistream>::load_binary(address, count);
    }
    // A wide character from U+0080 to U+00FF that the stream's locale cannot narrow is read
    // as the byte of that value (the form text_woarchive_impl writes such bytes in); any
    // other character without a narrow form was never written for a byte, and throws
    // archive_exception(stream_error).
    void load(std::string& s);
    // Reads a string into a buffer of `capacity` characters and terminates it. A stored
    // string that does not fit with its terminator throws
    // archive_exception(array_size_too_short) before anything is stored.
    void load(wchar_t* s, std::size_t capacity);
    void load(char* s, std::size_t capacity);

    // Reads a narrow string item unless its stored length exceeds `max_length`; returns false,
    // having read no characters, if it does.
    bool load_at_most(std::string& s, std::size_t max_length);

    // The format has no end mark: the archive ends with its last item, which the writer
    // follows with nothing, or with the line feed that closes a raw block. So nothing but
    // white space (space, tab, line feed, carriage return) may be left: a stream that failed,
    // or any other character after the last item read, throws archive_exception(stream_error).
    // With integrity_check, the white space after the last item comes first, counted, then
    // the 8 digits of the CRC-32C of every character before them; archive_exception(
    // integrity_check_failed) when they are missing or do not match.
    void check_ending();
    // Gives the stream its own buffer back, then as the primitive's.
    void release_stream() noexcept {
        checksum.reset();
        basic_text_iprimitive<std::wistream>::release_stream();
    }

protected:
    // Builds the primitive (which records the stream's state and installs the pass-through
    // facet unless `flags` has no_codecvt), then the core part, then reads the header unless
    // `flags` has no_header.
    text_wiarchive_impl(std::wistream& is, unsigned int flags);
    ~text_wiarchive_impl() override = default;

private:
    void check_checksum();
    std::optional<detail::input_checksum> checksum;

    friend class basic_text_iarchive<Archive>;

    // Reads a string's length and the one space after it; false, with failbit set, if there
    // is no length there or no space after it.
    bool try_load_length(std::size_t& n);
    // The same, throwing archive_exception(stream_error) where that returns false, so that
    // an archive cut off there cannot load as if it ended in an empty string.
    std::size_t load_length();
    // Reads the header's signature item into `s` if its stored length is `expected_length`;
    // false, having read no characters, if the stream does not start with such an item.
    bool load_signature(std::string& s, std::size_t expected_length);
    // Reads `n` characters into `out`, which the caller has room for.
    void read_wide(wchar_t* out, std::size_t n);
    // Reads `n` characters, converts them to bytes and hands them to `sink` in chunks.
    template <class Sink>
    void read_narrow(std::size_t n, Sink sink);
};

}  // namespace kelvo::archive

#endif
