#ifndef KELVO_ARCHIVE_BASIC_BINARY_IPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_BINARY_IPRIMITIVE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <istream>
#include <optional>
#include <string>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/serialization/detail/inlining.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_input.hpp>

namespace kelvo::archive {

// The lowest layer of the binary input archive: reads back the units the binary output
// primitive wrote. Input is hostile: lengths taken from the stream never commit more memory
// than the data that actually arrives, and pointer-form strings are bounded by the caller's
// capacity. Bytes a short read did not deliver are zero; the next stream check reports it.
template <class Archive, class IStream>
class basic_binary_iprimitive {
    static_assert(std::is_same_v<typename IStream::char_type, wchar_t> && sizeof(wchar_t) == 4,
                  "the binary layout packs 4 bytes into each wide-character unit");

public:
    using unit_type = wchar_t;
    static constexpr std::size_t unit_size = sizeof(unit_type);
    // Long strings are read this many characters at a time, so a lying length costs no more
    // memory than the data behind it.
    static constexpr std::size_t string_chunk = std::size_t{1} << 16;

    Archive* This() noexcept { return static_cast<Archive*>(this); }

    // Reads and checks header fields 4 to 8: the writer's sizes of int, long, float and
    // double, and the byte-order probe.
    void init();

    // Reads a block of `count` bytes into `address`: count / 4 whole units, then the front
    // bytes of one more unit.
    void load_binary(void* address, std::size_t count) {
        check_stream();
        if (take_held(address, count)) return;
        auto* bytes = static_cast<unsigned char*>(address);
        const std::size_t whole = count / unit_size;
        read_units(bytes, whole);
        const std::size_t rest = count % unit_size;
        if (rest == 0) return;
        check_stream();
        unit_type last = 0;
        read_stream(&last, 1);
        std::memcpy(bytes + whole * unit_size, &last, rest);
    }

    // An arithmetic value: its native image. The held units are tried here first, where the
    // size is known and their copy is a single move.
    template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    void load(T& t) {
        if constexpr (std::is_same_v<T, bool>) {
            // Any byte but 0 is true; copying a stray byte into a bool would not be a bool.
            unsigned char b = 0;
            if (!take_held(&b, 1)) load_binary(&b, 1);
            t = b != 0;
        } else if (!take_held(&t, sizeof(T))) {
            load_binary(&t, sizeof(T));
        }
    }

    // A length prefix: one std::size_t item.
    std::size_t load_length() {
        std::size_t length = 0;
        load(length);
        return length;
    }

    void load(std::string& s) { load_string(s, load_length()); }
    void load(std::wstring& ws) { load_string(ws, load_length()); }

    // A narrow string into the caller's buffer of `capacity` characters, terminator included.
    // Throws array_size_too_short, writing nothing, when the stored string does not fit.
    void load(char* s, std::size_t capacity) {
        const std::size_t length = load_length();
        if (length >= capacity) throw archive_exception(archive_exception::array_size_too_short);
        load_binary(s, length);
        s[length] = '\0';
    }

    // A wide string into the caller's buffer of `capacity` characters, terminator included.
    void load(wchar_t* ws, std::size_t capacity) {
        const std::size_t length = load_length();
        if (length >= capacity) throw archive_exception(archive_exception::array_size_too_short);
        load_wide(ws, length);
        ws[length] = L'\0';
    }

    // Where the input stands and where it ends, when its buffer can say so; containers size
    // their storage from it.
    std::optional<detail::input_extent> measure_input() { return detail::measure_input(stream); }

protected:
    basic_binary_iprimitive(IStream& is, bool no_codecvt) : stream(is), saved_locale(is) {
        if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, is);
    }

    // Reads nothing; the members give the stream its locale back unless close() did.
    ~basic_binary_iprimitive() = default;

public:
    // Gives the stream its locale back now.
    void release_stream() noexcept { saved_locale.restore(); }

    // The format has no end mark: the archive ends with its last item, which the writer
    // follows with nothing. So the input must end there: a stream that failed, or a unit
    // left after the last item read, throws archive_exception(stream_error).
    void check_ending();

protected:

    basic_binary_iprimitive(const basic_binary_iprimitive&) = delete;
    basic_binary_iprimitive& operator=(const basic_binary_iprimitive&) = delete;

    // Throws stream_error when an earlier read left the stream failed.
    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    IStream& stream;
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;
    // Cleared while the header is read: there a short read yields zero bytes, which the
    // header's checks report as the field that does not match.
    bool short_read_fails = true;

private:
    void check_size(std::size_t expected);

    // Grows the string chunk by chunk as the data arrives. A stream that ends early fails at
    // the stream check of the next chunk, or at the next operation after the last one.
    template <class Ch>
    void load_string(std::basic_string<Ch>& s, std::size_t length) {
        if (assign_held(s, length)) return;
        s.clear();
        std::size_t done = 0;
        do {
            const std::size_t n = length - done < string_chunk ? length - done : string_chunk;
            s.resize(done + n);
            if constexpr (std::is_same_v<Ch, char>) {
                load_binary(s.data() + done, n);
            } else {
                load_wide(s.data() + done, n);
            }
            done += n;
        } while (done < length);
    }

    void load_wide(wchar_t* ws, std::size_t count) {
        check_stream();
        if (!take_held(ws, count * unit_size)) read_stream(ws, count);
    }

    using area = detail::get_area<unit_type, typename IStream::traits_type>;

    static constexpr std::size_t units_for(std::size_t bytes) noexcept {
        return bytes / unit_size + (bytes % unit_size != 0 ? 1 : 0);
    }

    // The common case of a small item: the stream buffer already holds all of its units.
    // They are looked at where they lie, whatever their values, and consumed there. A null
    // view when the stream is not ready for a direct read (a tied stream must be flushed
    // first) or the buffer holds fewer units: the stream's own path then refills it and
    // handles the end of the input.
    KELVO_ALWAYS_INLINE typename area::view held_units(std::size_t units) noexcept {
        if (!detail::input_sentry_idle(stream)) return {};
        const typename area::view held = area::held(*stream.rdbuf());
        if (held.size() < units) return {};
        return held;
    }

    void consume_units(std::size_t units) noexcept { area::consume(*stream.rdbuf(), units); }

    // Copies the `count` bytes of an item from the units the buffer holds (the pad bytes of
    // the last unit are not looked at); false, taking nothing, where they are not all held.
    KELVO_ALWAYS_INLINE bool take_held(void* to, std::size_t count) noexcept {
        const std::size_t units = units_for(count);
        const typename area::view held = held_units(units);
        if (held.first == nullptr) return false;
        if (count != 0) std::memcpy(to, held.first, count);
        consume_units(units);
        return true;
    }

    // A string whose characters the buffer holds is assigned from them in one step, without
    // first filling it with zeros.
    template <class Ch>
    bool assign_held(std::basic_string<Ch>& s, std::size_t length) {
        if (length > string_chunk) return false;
        const std::size_t units = units_for(length * sizeof(Ch));
        const typename area::view held = held_units(units);
        if (held.first == nullptr) return false;
        s.assign(reinterpret_cast<const Ch*>(held.first), length);
        consume_units(units);
        return true;
    }

    void read_units(unsigned char* bytes, std::size_t count);

    // Reads up to `count` units, FF FF FF FF included; what the stream did not deliver is set
    // to zero. The stream's exception mask does not change what is read or reported.
    std::size_t read_stream(unit_type* units, std::size_t count);
};

}  // namespace kelvo::archive

#endif
