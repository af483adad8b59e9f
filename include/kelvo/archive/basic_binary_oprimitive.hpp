#ifndef KELVO_ARCHIVE_BASIC_BINARY_OPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_OPRIMITIVE_HPP

#include <kelvo/config.hpp>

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
#include <kelvo/archive/detail/gathered_output.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/stream_release.hpp>

namespace kelvo::archive {

// The lowest layer of the binary output archive: writes values as their native memory images
// packed into 4-byte wide-character units, each item zero-padded to a whole unit. For the
// archive's lifetime it installs the pass-through facet on the stream (unless told not to)
// and gives the stream its own locale back at close() or destruction.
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
    void init();

    // Writes `count` bytes from `address` as ceil(count / 4) units; the count is not written.
    void save_binary(const void* address, std::size_t count) {
        check_stream();
        append_bytes(static_cast<const unsigned char*>(address), count);
        if (!operation_open) pending.hand_over();
    }

    // An arithmetic value: its native image.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void save(const T& t) {
        // save_binary(&t, sizeof(T)), with the size known here.
        check_stream();
        constexpr std::size_t units = (sizeof(T) + unit_size - 1) / unit_size;
        unit_type* const to = pending.space(units);
        to[units - 1] = 0;  // the pad bytes are zero
        std::memcpy(to, &t, sizeof(T));
        pending.added(units);
        if (!operation_open) pending.hand_over();
    }

    // A narrow string: its length as a std::size_t item, then its characters 4 to a unit.
    void save(const std::string& s) { save_narrow(s.data(), s.size()); }
    void save(const char* s) { save_narrow(s, std::strlen(s)); }
    // A wide string: its length in characters, then one unit per character.
    void save(const std::wstring& ws) { save_wide(ws.data(), ws.size()); }
    void save(const wchar_t* ws) { save_wide(ws, std::wcslen(ws)); }

    // The units of one top-level operation collect in the archive's own buffer and reach the
    // stream buffer in blocks, the last at the end of the operation, so that between
    // operations the stream holds what it always held. The interface opens and closes each
    // operation; a call made outside any reaches the stream at once.
    void begin_output_operation() noexcept { operation_open = true; }
    // Closes an operation: hands the rest of its units to the stream, and a write that failed
    // there throws archive_exception(stream_error).
    void end_output_operation() {
        operation_open = false;
        pending.hand_over();
        check_stream();
    }
    // Closes an operation that an exception is leaving: what it wrote still reaches the
    // stream, quietly.
    void abandon_output_operation() noexcept {
        operation_open = false;
        try {
            pending.hand_over();
        } catch (...) {
        }
    }

    // Hands the collected units to the stream now.
    void hand_over_collected() { pending.hand_over(); }

protected:
    basic_binary_oprimitive(OStream& os, bool no_codecvt) : stream(os), saved_locale(os) {
        if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, os);
    }

    // Lets go of the stream unless close() did; a failure is dropped here.
    ~basic_binary_oprimitive() { release_stream(); }

public:
    // Hands the collected units and what the stream buffer holds to the buffer's
    // destination, then gives the stream its locale back (see detail/stream_release.hpp for
    // the order). True when every write of the archive succeeded. Only the first call acts.
    bool release_stream() noexcept;

protected:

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
        append_units(ws, length);
        if (!operation_open) pending.hand_over();
    }

    // Adds `count` bytes as whole units, the last one zero-padded.
    void append_bytes(const unsigned char* bytes, std::size_t count) {
        const std::size_t units = (count + unit_size - 1) / unit_size;
        if (units > pending.capacity) {
            pending.hand_over();
            write_units(bytes, count);
            return;
        }
        if (units == 0) return;
        unit_type* const to = pending.space(units);
        to[units - 1] = 0;  // the pad bytes are zero
        std::memcpy(to, bytes, count);
        pending.added(units);
    }

    void append_units(const unit_type* units, std::size_t count) { pending.append(units, count); }

    // `count` bytes straight to the stream: whole units, then the last one zero-padded.
    void write_units(const unsigned char* bytes, std::size_t count);

    void write_whole_units(const unsigned char* bytes, std::size_t count);

    // Every unit reaches the buffer, FF FF FF FF (such as the int -1) included.
    void write_stream(const unit_type* units, std::size_t count) { pending.write(units, count); }

    // The units of the open operation; after a failed hand-over the rest is dropped, and
    // the next save's stream check reports it.
    detail::gathered_output<OStream, 1024> pending{stream};
    bool operation_open = false;
    bool released = false;
};

}  // namespace kelvo::archive

#endif
