#ifndef KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <istream>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <streambuf>
#include <string>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/base64_block_input.hpp>
#include <kelvo/archive/detail/decimal_scan.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/nan_payload.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/text_char_input.hpp>
#include <kelvo/archive/detail/text_number_extraction.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/serialization/detail/inlining.hpp>

namespace kelvo::archive {

// The lowest layer of the text and XML input archives: reads back what
// basic_text_oprimitive wrote, single values as decimal text and raw blocks as base64. For its
// lifetime it takes charge of the stream's configuration like its output counterpart.
template <class IStream>
class KELVO_WSERIALIZATION_DECL basic_text_iprimitive {
public:
    using char_type = typename IStream::char_type;

    basic_text_iprimitive(const basic_text_iprimitive&) = delete;
    basic_text_iprimitive& operator=(const basic_text_iprimitive&) = delete;

    // Every load begins by checking the stream: a stream with failbit or badbit set throws
    // archive_exception(stream_error) and nothing is read. A load whose text is missing, is
    // no number, or is out of the range of the value written for its type throws
    // archive_exception(stream_error) at that call, leaves the target unchanged and failbit
    // set. Whatever exception mask the stream has, it throws nothing of its own from here.
    //
    // bool is 0 or 1.
    void load(bool& t);
    // A narrow character is the number its value widens to: -128 to 127 (in octal or
    // hexadecimal, the 16-bit pattern of that number); an unsigned one 0 to 255.
    void load(char& t) { t = static_cast<char>(load_narrow()); }
    void load(signed char& t) { t = load_narrow(); }
    void load(unsigned char& t);
    // A wide character is a signed 32-bit number. In octal or hexadecimal, every signed
    // number is the unsigned pattern of its width, as the stream writes it there.
    void load(wchar_t& t);
    void load(short& t) { load_checked(t); }
    void load(unsigned short& t) { load_checked(t); }
    void load(int& t) { load_checked(t); }
    void load(unsigned int& t) { load_checked(t); }
    void load(long& t) { load_checked(t); }
    void load(unsigned long& t) { load_checked(t); }
    void load(long long& t) { load_checked(t); }
    void load(unsigned long long& t) { load_checked(t); }
    // Floating-point loads also read back the words the stream writes for NaN and the
    // infinities ("nan", "-nan", "inf", "-inf", in either case), keeping NaN's sign, and a
    // NaN with its payload as the writer spells it ("nan(0x1)", "-nan(0x4000001)"), bit for
    // bit. A finite number beyond the type's range is refused.
    void load(float& t) { load_checked(t); }
    void load(double& t) { load_checked(t); }
    void load(long double& t) { load_checked(t); }

    // Reads a block written by save_binary with the same count and stores its `count` bytes
    // at `address`, taking from the stream exactly the characters save_binary wrote (white
    // space before and inside the block is skipped). A character outside the alphabet, the
    // end of the stream inside the block, or a missing "=" after a block whose count is a
    // multiple of 3 throws iterators::dataflow_exception(not_base64_character); the bytes
    // decoded before it are already stored. A count of 0 reads nothing and checks nothing.
    void load_binary(void* address, std::size_t count);

    // Where the input stands and where it ends, when its buffer can say so; containers size
    // their storage from it.
    std::optional<detail::input_extent> measure_input() { return detail::measure_input(stream); }

    // The interface opens and closes each top-level load: inside one, the stream's locale is
    // compared with the archive's own once, at the first number, instead of at every number.
    void begin_input_operation() noexcept {
        operation_open = true;
        locale_known = false;
    }
    void end_input_operation() noexcept { operation_open = false; }

protected:
    basic_text_iprimitive(IStream& is, bool no_codecvt);
    // Gives the stream its locale, precision and flags back unless close() did; reads
    // nothing.
    ~basic_text_iprimitive() = default;

public:
    // Gives the stream its locale, precision and flags back now.
    void release_stream() noexcept;

protected:

    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    // Reads one number into `t`, as load does, but reports a number that cannot be read by
    // returning false (failbit set, `t` unchanged) instead of throwing.
    template <class T>
    KELVO_ALWAYS_INLINE bool try_load(T& t);
    // From now on a number must be followed by a space, a line feed or the end of the input,
    // as the text writer leaves it: "7x", "0x1A" or "1.5.2" is refused whole rather than read
    // as its leading part, the last number of an archive as any other. (The XML reader
    // checks what follows a number itself, up to the end tag.)
    void end_numbers_at_separators() noexcept { numbers_end_at_separators = true; }
    // Whether the stream has the locale this archive installed; within an operation, the
    // answer of its first call.
    bool own_locale() const;
    // Sets failbit and throws archive_exception(stream_error).
    [[noreturn]] void refuse();
    // Reads up to `n` characters into `chars`, every value (the end-of-file value included)
    // as it is; returns how many arrived. A shortfall leaves failbit set.
    std::size_t read_chars(char_type* chars, std::size_t n) {
        return detail::read_text_chars(stream, chars, n);
    }
    // Reads up to `n` characters as read_chars does, handing them to `sink(first, last)` in
    // pieces as they arrive instead of copying them into a caller's array: the characters the
    // stream buffer holds are handed over where they lie. Returns how many arrived; a
    // shortfall leaves failbit set.
    template <class Sink>
    std::size_t read_chars_into(std::size_t n, Sink sink) {
        return detail::read_text_chars_into(stream, n, sink);
    }
    // Takes the next character; false, with failbit set, unless it is `expected`.
    bool take(char_type expected) { return detail::take_text_char(stream, expected); }

    IStream& stream;
    detail::saved_flags saved_flags;
    detail::saved_precision saved_precision;
    // The locale this archive imbued, if any; the XML archive keeps its UTF-8 locale here.
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    // Whether a number may end before `c`.
    bool may_end_number(char_type c) const {
        return !numbers_end_at_separators || detail::is_number_separator(c);
    }
    template <class T>
    void load_checked(T& t) {
        if (!try_load(t)) throw archive_exception(archive_exception::stream_error);
    }
    signed char load_narrow();

    // Numbers are read by detail::scan_integer and detail::scan_floating while the stream is in
    // the state this archive set up (good, untied, skipping white space, decimal, the archive's
    // own classic locale installed): there the stream's extraction takes exactly that syntax.
    // Otherwise the stream's extraction reads them.
    bool direct_input() const;
    // The common case: white space, then a number that ends before the characters the stream
    // buffer holds do, at a character it may end at. It is read where it lies, stored and
    // consumed: true. Anything else is left unread: false.
    template <class T>
    KELVO_ALWAYS_INLINE bool scan_held(T& value);
    // A number read from the stream buffer a character at a time, white space first; failure
    // shows as failbit.
    template <class T>
    bool scan_buffer(T& value);

    using held_chars = detail::get_area<char_type, typename IStream::traits_type>;

    // The characters of the floating-point number being read; reused from one to the next.
    std::string number_text;
    bool numbers_end_at_separators = false;
    bool operation_open = false;
    mutable bool locale_known = false;
    mutable bool locale_own = false;
};

template <class IStream>
basic_text_iprimitive<IStream>::basic_text_iprimitive(IStream& is, bool no_codecvt)
    : stream(is), saved_flags(is), saved_precision(is), installed_locale(), saved_locale(is) {
    if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, is);
    is.unsetf(std::ios_base::boolalpha);
}

template <class IStream>
void basic_text_iprimitive<IStream>::release_stream() noexcept {
    saved_locale.restore();
    saved_precision.restore();
    saved_flags.restore();
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::try_load(T& t) {
    check_stream();
    T value{};
    if (direct_input()) {
        if (scan_held(value)) {
            t = value;
            return true;
        }
        if (!scan_buffer(value)) return false;
    } else if (!detail::extract_number(stream, value)) {
        return false;
    }
    if (numbers_end_at_separators && !detail::at_number_separator_or_end(stream)) {
        detail::set_state_quietly(stream, std::ios_base::failbit);
        return false;
    }
    t = value;
    return true;
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::scan_held(T& value) {
    auto* const buffer = stream.rdbuf();
    const auto held = held_chars::held(*buffer);
    const char_type* first = held.first;
    while (first != held.last && detail::is_text_space(*first))
        ++first;
    detail::span_cursor<char_type> in{first, held.last};
    bool read;
    if constexpr (std::is_floating_point_v<T>) {
        detail::short_number_text text;
        read = detail::scan_floating(in, text, value);
    } else {
        read = detail::scan_integer(in, value);
    }
    if (!read || in.at_end() || !may_end_number(in.peek())) return false;
    held_chars::consume(*buffer, static_cast<std::size_t>(in.p - held.first));
    return true;
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::scan_buffer(T& value) {
    const detail::suspended_exceptions<IStream> suspended(stream);
    const detail::skipped_space where = detail::skip_text_space(stream);
    if (where == detail::skipped_space::to_end) return false;
    if (where == detail::skipped_space::undecided) return detail::extract_number(stream, value);
    bool read = false;
    bool at_end = false;
    try {
        detail::buffer_cursor<char_type, typename IStream::traits_type> in(*stream.rdbuf());
        if constexpr (std::is_floating_point_v<T>) {
            detail::long_number_text text(number_text);
            read = detail::scan_floating(in, text, value);
        } else {
            read = detail::scan_integer(in, value);
        }
        at_end = in.at_end();
    } catch (...) {
        detail::fail_stream_buffer(stream);
    }
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    if (!read) state |= std::ios_base::failbit;
    if (state != std::ios_base::goodbit) stream.setstate(state);
    return read;
}

template <class IStream>
void basic_text_iprimitive<IStream>::refuse() {
    {
        const detail::suspended_exceptions<IStream> suspended(stream);
        stream.setstate(std::ios_base::failbit);
    }
    throw archive_exception(archive_exception::stream_error);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(bool& t) {
    unsigned int value = 0;
    load_checked(value);
    if (value > 1) refuse();
    t = value != 0;
}

template <class IStream>
signed char basic_text_iprimitive<IStream>::load_narrow() {
    if (detail::reads_non_decimal(stream)) {
        unsigned short pattern = 0;
        load_checked(pattern);
        if (pattern <= 0x7F) return static_cast<signed char>(pattern);
        if (pattern >= 0xFF80) return static_cast<signed char>(pattern - 0x10000);
        refuse();
    }
    short value = 0;
    load_checked(value);
    if (value < std::numeric_limits<signed char>::min() ||
        value > std::numeric_limits<signed char>::max()) {
        refuse();
    }
    return static_cast<signed char>(value);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(unsigned char& t) {
    unsigned short value = 0;
    load_checked(value);
    if (value > std::numeric_limits<unsigned char>::max()) refuse();
    t = static_cast<unsigned char>(value);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(wchar_t& t) {
    std::int32_t value = 0;
    load_checked(value);
    t = static_cast<wchar_t>(value);
}

template <class IStream>
inline bool basic_text_iprimitive<IStream>::direct_input() const {
    const std::ios_base::fmtflags f = stream.flags();
    if (!detail::input_sentry_idle(stream)) return false;
    if ((f & std::ios_base::skipws) == 0 || (f & std::ios_base::basefield) != std::ios_base::dec)
        return false;
    return own_locale();
}

template <class IStream>
inline bool basic_text_iprimitive<IStream>::own_locale() const {
    if (operation_open && locale_known) return locale_own;
    const bool own = installed_locale != nullptr && stream.getloc() == *installed_locale;
    if (operation_open) {
        locale_known = true;
        locale_own = own;
    }
    return own;
}

template <class IStream>
void basic_text_iprimitive<IStream>::load_binary(void* address, std::size_t count) {
    if (count == 0) return;
    check_stream();
    detail::read_base64_block(stream, address, count);
}

extern template class KELVO_WSERIALIZATION_DECL basic_text_iprimitive<std::wistream>;

}  // namespace kelvo::archive

#endif
