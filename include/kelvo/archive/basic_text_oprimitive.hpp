#ifndef KELVO_ARCHIVE_BASIC_TEXT_OPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_OPRIMITIVE_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <locale>
#include <ostream>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/base64_block_output.hpp>
#include <kelvo/archive/detail/decimal_text.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/gathered_output.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/nan_payload.hpp>
#include <kelvo/archive/detail/stream_release.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

namespace kelvo::archive {

// The lowest layer of the text and XML output archives: writes single values as decimal text
// and raw blocks as base64 onto a wide stream the caller owns. For its lifetime it takes
// charge of the stream's configuration: flags, precision and locale are recorded at
// construction and put back at destruction, and the pass-through conversion facet is
// installed unless the caller asks for none. It writes no separators.
template <class OStream>
class KELVO_WSERIALIZATION_DECL basic_text_oprimitive {
public:
    using char_type = typename OStream::char_type;

    basic_text_oprimitive(const basic_text_oprimitive&) = delete;
    basic_text_oprimitive& operator=(const basic_text_oprimitive&) = delete;

    // Every save begins by checking the stream: a stream with failbit or badbit set throws
    // archive_exception(stream_error) and nothing is written. The stream throws nothing of
    // its own from here, whatever its exception mask: a write that fails is reported as
    // archive_exception(stream_error), at once if the mask asks for exceptions on that
    // failure, otherwise by the next save's check.
    void save(bool t) { save_integer(static_cast<int>(t)); }
    void save(char t) { save_narrow(static_cast<signed char>(t)); }
    void save(signed char t) { save_narrow(t); }
    void save(unsigned char t) { save_integer(static_cast<unsigned int>(t)); }
    void save(wchar_t t);
    void save(short t) { save_integer(t); }
    void save(unsigned short t) { save_integer(t); }
    void save(int t) { save_integer(t); }
    void save(unsigned int t) { save_integer(t); }
    void save(long t) { save_integer(t); }
    void save(unsigned long t) { save_integer(t); }
    void save(long long t) { save_integer(t); }
    void save(unsigned long long t) { save_integer(t); }
    // Floating-point values are written with the fewest digits that read back to the same
    // value: 9 significant digits for float, 17 for double. The infinities and the NaN
    // std::numeric_limits gives are written as the stream writes them ("inf", "-inf", "nan",
    // "-nan"); every other NaN with its payload, "nan(0x1)", "-nan(0x4000001)", so that it
    // reads back bit for bit. The caller's
    // scientific notation applies; fixed and hexadecimal notation, which do not give the
    // value back, are replaced by the general one.
    void save(float t);
    void save(double t);
    void save(long double t);

    // Writes one wide character.
    void put(int ch) {
        if (collecting()) {
            check_stream();
            pending.push(static_cast<char_type>(ch));
            if (!operation_open) pending.hand_over();
            return;
        }
        checked_save([&] { put_char(static_cast<char_type>(ch)); });
    }
    // Writes each character of a NUL-terminated ASCII string as the wide character of the
    // same value (no conversion through the locale).
    void put(const char* s) {
        checked_save([&] {
            for (const char* c = s; *c != '\0'; ++c)
                put_char(static_cast<char_type>(*c));
        });
    }

    // Writes `count` bytes as base64 text: a line feed, then lines of at most 72 characters
    // from the standard alphabet (a last group completed with zero bits), then a single "="
    // when `count` is a multiple of 3 (this format's own rule, not standard padding). Nothing
    // is written, and the stream is not checked, for a count of 0. If the stream fails in the
    // middle, the rest of the block is dropped without an exception; the next save reports it.
    void save_binary(const void* address, std::size_t count);

    // The interface opens and closes each top-level operation: inside one, the stream's locale
    // is compared with the archive's own once, not at every number.
    // An archive that collects its output (see collect_output) hands the rest of it to the
    // stream when the operation ends; a write that failed there throws
    // archive_exception(stream_error). An exception leaving an operation still hands over
    // what it collected, quietly.
    void begin_output_operation() noexcept {
        operation_open = true;
        locale_known = false;
        collecting_now = collection != collection_scope::none;
    }
    void end_output_operation() {
        operation_open = false;
        collecting_now = collection == collection_scope::always;
        if (collection == collection_scope::none) return;
        pending.hand_over();
        check_stream();
    }
    void abandon_output_operation() noexcept {
        operation_open = false;
        collecting_now = collection == collection_scope::always;
        try {
            pending.hand_over();
        } catch (...) {
        }
    }

protected:
    basic_text_oprimitive(OStream& os, bool no_codecvt);
    // Lets go of the stream unless close() did; a failure is dropped here.
    ~basic_text_oprimitive();

public:
    // Hands the collected characters and what the stream buffer holds to the buffer's
    // destination, then gives the stream its locale, precision and flags back (see
    // detail/stream_release.hpp for the order). True when every write of the archive
    // succeeded. Only the first call acts.
    bool release_stream() noexcept;
    // Hands the collected characters to the stream now.
    void hand_over_collected() { pending.hand_over(); }

protected:

    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    // Writes `n` characters as one block, every value (the end-of-file value included) as
    // it is; no stream check first.
    void write_chars(const char_type* chars, std::size_t n);

    // From now on the characters of each top-level operation collect in the archive's own
    // buffer and reach the stream in blocks, the last when the operation ends, so that between
    // operations the stream holds what it always held; a call made outside any operation
    // reaches the stream at once. For an archive whose every write goes through this class.
    void collect_output() noexcept {
        collection = collection_scope::always;
        collecting_now = true;
    }
    // The same inside top-level operations only: outside them every write goes to the stream
    // as it is made, with the outcome of one put per character.
    void collect_operation_output() noexcept { collection = collection_scope::operations; }

    bool in_output_operation() const noexcept { return operation_open; }
    // Whether writes are collected now.
    bool collecting() const noexcept { return collecting_now; }
    // While collecting, output may be built in place: collect_space(n) makes room for `n`
    // (at most collect_block) more characters and returns where they go, collect_room() says
    // how many fit there, and collected_to(end) marks what was written up to `end`.
    static constexpr std::size_t collect_block = 1024;
    char_type* collect_space(std::size_t n) { return pending.space(n); }
    std::size_t collect_room() const noexcept { return pending.room(); }
    void collected_to(const char_type* end) noexcept { pending.filled_to(end); }
    // The collected output itself, for a writer that adds to it.
    detail::gathered_output<OStream, collect_block>& collected_output() noexcept {
        return pending;
    }

    OStream& stream;
    detail::saved_flags saved_flags;
    detail::saved_precision saved_precision;
    // The locale this archive imbued, if any; the XML archive keeps its UTF-8 locale here.
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    // Runs one save: the stream check, then `write` with the stream's exception mask
    // suspended.
    template <class Write>
    void checked_save(Write write);
    template <class T>
    void save_integer(T t) {
        // The common case first: collected output, and the stream in the state this archive
        // set up with only the decimal base (a stream that is not good takes the checked way).
        if (collecting() && direct_output(std::ios_base::oct | std::ios_base::hex, {})) {
            char text[32] = {};
            collect_number(text, detail::decimal_text(text, t, 0));
            return;
        }
        checked_save([&] { write_integer(t); });
    }
    template <class T>
    void save_floating(T t, int precision) {
        if (collecting() && direct_output(std::ios_base::floatfield, {})) {
            stream.precision(precision);
            char text[64] = {};
            if (const char* const end = detail::decimal_text(text, t, precision)) {
                collect_number(text, end);
                return;
            }
        }
        checked_save([&] { write_floating(t, precision); });
    }
    // Widens the number text at the start of `text` into the collected characters; the
    // characters after the number are widened too, after the collected ones, where they
    // count for nothing.
    template <std::size_t N>
    void collect_number(const char (&text)[N], const char* last) {
        static_assert(N <= collect_block);
        const auto n = static_cast<std::size_t>(last - text);
        const std::size_t blocks = (n + 15) / 16;
        detail::widen_number_text(text, blocks, pending.space(blocks * 16));
        pending.added(n);
        if (!operation_open) pending.hand_over();
    }
    // A NaN other than the default one: "nan(0x...)", see detail/nan_payload.hpp.
    template <class T>
    void save_nan_with_payload(T t);
    template <class T>
    void write_integer(T t);
    template <class T>
    void write_floating(T t, int precision);
    void save_narrow(signed char t);
    // Whether the stream is still in the state this archive set up, so that text produced
    // by to_chars is exactly what the stream's own insertion would give.
    bool direct_output(std::ios_base::fmtflags field_mask, std::ios_base::fmtflags expected) const;
    // Whether the stream still has the locale this archive installed: within an operation
    // the answer first given, otherwise compare_locale().
    bool own_locale() const {
        if (operation_open && locale_known) return locale_own;
        return compare_locale();
    }
    bool compare_locale() const;
    void write_ascii(const char* first, const char* last) {
        if (!collecting()) {
            write_ascii_to_stream(first, last);
            return;
        }
        const auto n = static_cast<std::size_t>(last - first);
        char_type* const to = pending.space(n);
        for (std::size_t i = 0; i != n; ++i)
            to[i] = static_cast<char_type>(first[i]);
        pending.added(n);
    }
    void write_ascii_to_stream(const char* first, const char* last);
    // The stream's own insertion of `t`, with its mask suspended.
    template <class T>
    void insert(T t) {
        detail::suspended_exceptions<OStream> suspended(stream);
        stream << t;
        suspended.finish();
    }
    // Collects one character, or writes it as put does (see detail::put_char).
    void put_char(char_type c);


    enum class collection_scope { none, operations, always };
    bool operation_open = false;  // inside a top-level operation
    collection_scope collection = collection_scope::none;
    // Whether writes are collected now: always, or inside an operation.
    bool collecting_now = false;
    // The collected characters; after a failed hand-over the rest is dropped, and the next
    // save's stream check reports it.
    detail::gathered_output<OStream, collect_block> pending{stream};
    // Within an operation: whether own_locale has been answered, and its answer.
    mutable bool locale_known = false;
    mutable bool locale_own = false;
    bool released = false;
};

template <class OStream>
basic_text_oprimitive<OStream>::basic_text_oprimitive(OStream& os, bool no_codecvt)
    : stream(os), saved_flags(os), saved_precision(os), installed_locale(), saved_locale(os) {
    if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, os);
    os.unsetf(std::ios_base::boolalpha);
}

template <class OStream>
basic_text_oprimitive<OStream>::~basic_text_oprimitive() {
    release_stream();
}

template <class OStream>
bool basic_text_oprimitive<OStream>::release_stream() noexcept {
    if (released) return true;
    released = true;
    try {
        pending.hand_over();
    } catch (...) {
    }
    const bool written = detail::flush_for_release(stream);
    saved_locale.restore();
    saved_precision.restore();
    saved_flags.restore();
    return written;
}

template <class OStream>
void basic_text_oprimitive<OStream>::write_ascii_to_stream(const char* first, const char* last) {
    char_type wide[64];
    std::streamsize n = 0;
    for (; first != last; ++first)
        wide[n++] = static_cast<char_type>(*first);
    detail::put_to_buffer(stream, wide, wide + n, 0);
}

template <class OStream>
template <class Write>
void basic_text_oprimitive<OStream>::checked_save(Write write) {
    check_stream();
    if (collecting()) {
        // Only the hand-over of the collected characters, and the stream's own insertion
        // where to_chars does not apply, reach the stream; each suspends the mask itself.
        write();
        if (!operation_open) pending.hand_over();
        return;
    }
    detail::suspended_exceptions<OStream> suspended(stream);
    write();
    if (!operation_open) pending.hand_over();
    suspended.finish();
}

template <class OStream>
void basic_text_oprimitive<OStream>::write_chars(const char_type* chars, std::size_t n) {
    if (collecting()) {
        pending.append(chars, n);
        if (!operation_open) pending.hand_over();
        return;
    }
    pending.hand_over();
    pending.write(chars, n);
}

template <class OStream>
inline void basic_text_oprimitive<OStream>::put_char(char_type c) {
    if (collecting()) {
        pending.push(c);
        return;
    }
    detail::put_char(stream, c);
}

template <class OStream>
void basic_text_oprimitive<OStream>::save_binary(const void* address, std::size_t count) {
    if (count == 0) return;
    checked_save([&] {
        detail::write_base64_block(stream, address, count,
                                   [this](char_type c) { put_char(c); });
    });
}

}  // namespace kelvo::archive

#include <kelvo/archive/detail/text_oprimitive_numbers.hpp>

namespace kelvo::archive {

extern template class KELVO_WSERIALIZATION_DECL basic_text_oprimitive<std::wostream>;

}  // namespace kelvo::archive

#endif
