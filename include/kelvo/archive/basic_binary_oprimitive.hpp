#ifndef KELVO_ARCHIVE_BASIC_BINARY_OPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_OPRIMITIVE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <ios>
#include <ostream>
#include <string>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_block_io.hpp>

namespace kelvo::archive {

// The lowest layer of the binary output archive: writes values as their native memory images
// packed into 4-byte wide-character units, each item zero-padded to a whole unit. For the
// archive's lifetime it installs the pass-through facet on the stream (unless told not to)
// and gives the stream its own locale back at destruction.
template <class Archive, class OStream>
class basic_binary_oprimitive {
    static_assert(std::is_same_v<typename OStream::char_type, wchar_t> && sizeof(wchar_t) == 4,
                  "the binary layout packs 4 bytes into each wide-character unit");

public:
    using unit_type = wchar_t;
    static constexpr std::size_t unit_size = sizeof(unit_type);

    Archive* This() noexcept { return static_cast<Archive*>(this); }

    // Writes header fields 4 to 8: the sizes of int, long, float and double, then the int 1
    // as a byte-order probe.
    void init() {
        save(static_cast<unsigned char>(sizeof(int)));
        save(static_cast<unsigned char>(sizeof(long)));
        save(static_cast<unsigned char>(sizeof(float)));
        save(static_cast<unsigned char>(sizeof(double)));
        save(int{1});
    }

    // Writes `count` bytes from `address` as ceil(count / 4) units; the count is not written.
    void save_binary(const void* address, std::size_t count) {
        check_stream();
        const auto* bytes = static_cast<const unsigned char*>(address);
        const std::size_t whole = count / unit_size;
        write_units(bytes, whole);
        if (const std::size_t rest = count % unit_size; rest != 0) {
            unit_type last = 0;  // the pad bytes are zero
            std::memcpy(&last, bytes + whole * unit_size, rest);
            write_units(reinterpret_cast<const unsigned char*>(&last), 1);
        }
    }

    // An arithmetic value: its native image.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void save(const T& t) {
        save_binary(&t, sizeof(T));
    }

    // A narrow string: its length as a std::size_t item, then its characters 4 to a unit.
    void save(const std::string& s) { save_narrow(s.data(), s.size()); }
    void save(const char* s) { save_narrow(s, std::strlen(s)); }
    // A wide string: its length in characters, then one unit per character.
    void save(const std::wstring& ws) { save_wide(ws.data(), ws.size()); }
    void save(const wchar_t* ws) { save_wide(ws, std::wcslen(ws)); }

protected:
    basic_binary_oprimitive(OStream& os, bool no_codecvt) : stream(os), saved_locale(os) {
        if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, os);
    }

    // Flushes (a failing flush is dropped); the members then restore the stream's locale.
    ~basic_binary_oprimitive() {
        try {
            stream.flush();
        } catch (...) {
        }
    }

    basic_binary_oprimitive(const basic_binary_oprimitive&) = delete;
    basic_binary_oprimitive& operator=(const basic_binary_oprimitive&) = delete;

    // Throws stream_error when an earlier operation left the stream failed.
    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    OStream& stream;
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    void save_narrow(const char* s, std::size_t length) {
        save(length);
        save_binary(s, length);
    }

    void save_wide(const wchar_t* ws, std::size_t length) {
        save(length);
        check_stream();
        write_stream(ws, length);
    }

    void write_units(const unsigned char* bytes, std::size_t count) {
        if (count == 0) return;
        if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(unit_type) == 0) {
            write_stream(reinterpret_cast<const unit_type*>(bytes), count);
            return;
        }
        // A block that is not aligned for wide characters goes through an aligned buffer.
        unit_type buffer[256];
        while (count != 0) {
            const std::size_t n = count < 256 ? count : 256;
            std::memcpy(buffer, bytes, n * unit_size);
            write_stream(buffer, n);
            bytes += n * unit_size;
            count -= n;
        }
    }

    // Every unit reaches the buffer, FF FF FF FF (such as the int -1) included. Whatever the
    // stream's exception mask, a failing write is reported as archive_exception.
    void write_stream(const unit_type* units, std::size_t count) {
        detail::suspended_exceptions<OStream> suspended(stream);
        detail::write_wide_block(stream, units, count);
        suspended.finish();
    }
};

}  // namespace kelvo::archive

#endif
