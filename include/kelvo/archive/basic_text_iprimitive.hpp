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
#include <kelvo/archive/detail/decimal_scan.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/nan_payload.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_input.hpp>
#include <kelvo/archive/iterators/binary_from_base64.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/istream_iterator.hpp>
#include <kelvo/archive/iterators/remove_whitespace.hpp>
#include <kelvo/archive/iterators/transform_width.hpp>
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
    std::size_t read_chars(char_type* chars, std::size_t n);
    // Reads up to `n` characters as read_chars does, handing them to `sink(first, last)` in
    // pieces as they arrive instead of copying them into a caller's array: the characters the
    // stream buffer holds are handed over where they lie. Returns how many arrived; a
    // shortfall leaves failbit set.
    template <class Sink>
    std::size_t read_chars_into(std::size_t n, Sink sink);
    // Takes the next character; false, with failbit set, unless it is `expected`.
    bool take(char_type expected);

    IStream& stream;
    detail::saved_flags saved_flags;
    detail::saved_precision saved_precision;
    // The locale this archive imbued, if any; the XML archive keeps its UTF-8 locale here.
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    // Whether the character after a number is one the text writer puts there (a space or a
    // line feed) or the input has ended; the character stays unread.
    bool at_separator_or_end();
    static bool is_separator(char_type c) { return c == L' ' || c == L'\n'; }
    // Whether a number may end before `c`.
    bool may_end_number(char_type c) const { return !numbers_end_at_separators || is_separator(c); }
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
    // A number read by the stream's extraction, for a stream configured otherwise; failure
    // shows as failbit.
    template <class T>
    bool extract(T& value);
    // The stream's extraction of an unsigned number takes "-1" without failing and wraps it
    // to the largest value. A field this library writes unsigned never holds a sign, so a
    // minus sign there fails the extraction.
    template <class T>
    void extract_unsigned(T& t);
    // The extraction knows no words for NaN and the infinities: they are read here.
    template <class T>
    void extract_floating(T& t);
    bool non_decimal() const {
        const std::ios_base::fmtflags base = stream.flags() & std::ios_base::basefield;
        return base == std::ios_base::oct || base == std::ios_base::hex;
    }
    enum class skipped { to_text, to_end, undecided };
    // Skips ASCII white space as the extraction's sentry would. At the end of the stream it
    // sets eofbit and failbit as the sentry does; at a character above ASCII it stops and
    // leaves the decision to the sentry.
    skipped skip_space();
    // A stream buffer that throws (a file buffer does at an incomplete or invalid character)
    // is a failed stream: badbit is set, and archive_exception(stream_error) is thrown at
    // once, whatever the stream's exception mask, so that neither the buffer's exception
    // nor a silently bad last item leaves the archive.
    [[noreturn]] void buffer_failed();

    using held_chars = detail::get_area<char_type, typename IStream::traits_type>;
    static bool is_space(char_type c) {
        const auto ch = static_cast<std::uint32_t>(c);
        return ch == L' ' || (ch >= L'\t' && ch <= L'\r');
    }
    static bool is_ascii(char_type c) { return static_cast<std::uint32_t>(c) < 0x80; }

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
    } else if (!extract(value)) {
        return false;
    }
    if (numbers_end_at_separators && !at_separator_or_end()) {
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
    while (first != held.last && is_space(*first))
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
    const skipped where = skip_space();
    if (where == skipped::to_end) return false;
    if (where == skipped::undecided) return extract(value);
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
        buffer_failed();
    }
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    if (!read) state |= std::ios_base::failbit;
    if (state != std::ios_base::goodbit) stream.setstate(state);
    return read;
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::extract(T& value) {
    const detail::suspended_exceptions<IStream> suspended(stream);
    if constexpr (std::is_floating_point_v<T>) {
        extract_floating(value);
    } else if constexpr (std::is_unsigned_v<T>) {
        extract_unsigned(value);
    } else if (non_decimal()) {
        // In octal and hexadecimal the stream writes a signed number as the unsigned
        // pattern of its own width.
        std::make_unsigned_t<T> pattern = 0;
        extract_unsigned(pattern);
        value = static_cast<T>(pattern);
    } else {
        stream >> value;
    }
    return !stream.fail();
}

template <class IStream>
bool basic_text_iprimitive<IStream>::at_separator_or_end() {
    using traits = typename IStream::traits_type;
    auto* const buffer = stream.rdbuf();
    try {
        typename held_chars::view held;
        typename traits::int_type c = traits::eof();
        held_chars::held_or_refill(*buffer, held, c);
        // A buffer that keeps no get area answers with the character itself.
        if (held.empty())
            return traits::eq_int_type(c, traits::eof()) || is_separator(traits::to_char_type(c));
        return is_separator(*held.first);
    } catch (...) {
        buffer_failed();
    }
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
std::size_t basic_text_iprimitive<IStream>::read_chars(char_type* chars, std::size_t n) {
    const detail::suspended_exceptions<IStream> suspended(stream);
    return detail::read_wide_block(stream, chars, n);
}

template <class IStream>
template <class Sink>
std::size_t basic_text_iprimitive<IStream>::read_chars_into(std::size_t n, Sink sink) {
    std::size_t got = 0;
    while (got < n) {
        if (detail::reads_buffer_directly(stream)) {
            auto* const buffer = stream.rdbuf();
            // What a refill answers is no guide, as a character with the end-of-file value
            // answers as the end. An empty get area after it is left to the reads below.
            typename held_chars::view held;
            typename IStream::traits_type::int_type answer;
            try {
                held_chars::held_or_refill(*buffer, held, answer);
            } catch (...) {
                stream.setstate(std::ios_base::badbit);
                return got;
            }
            if (!held.empty()) {
                const std::size_t piece = held.size() < n - got ? held.size() : n - got;
                // Consumed first: a sink that refuses a character has still taken it, as
                // it would have from an array. The characters stay where they are until the
                // next refill.
                held_chars::consume(*buffer, piece);
                sink(held.first, held.first + piece);
                got += piece;
                continue;
            }
        }
        // The end of the input, a buffer that keeps no get area, or a stream in a state
        // whose reads the stream must make itself.
        char_type chars[256];
        const std::size_t want = n - got < std::size(chars) ? n - got : std::size(chars);
        const std::size_t arrived = read_chars(chars, want);
        if (arrived != 0) sink(chars, chars + arrived);
        got += arrived;
        if (arrived != want) break;
    }
    return got;
}

template <class IStream>
bool basic_text_iprimitive<IStream>::take(char_type expected) {
    using traits = typename IStream::traits_type;
    if (detail::reads_buffer_directly(stream)) {
        // What get() does with a held character other than one of the end-of-file value
        // (which it would answer as the end).
        const auto held = held_chars::held(*stream.rdbuf());
        if (!held.empty() && !detail::is_eof_value<IStream>(*held.first)) {
            held_chars::consume(*stream.rdbuf(), 1);
            if (traits::eq(*held.first, expected)) return true;
            stream.setstate(std::ios_base::failbit);
            return false;
        }
    }
    const detail::suspended_exceptions<IStream> suspended(stream);
    const auto c = stream.get();
    if (stream.fail()) return false;
    if (traits::eq_int_type(c, traits::to_int_type(expected))) return true;
    stream.setstate(std::ios_base::failbit);
    return false;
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
    if (non_decimal()) {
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
template <class T>
void basic_text_iprimitive<IStream>::extract_unsigned(T& t) {
    using traits = typename IStream::traits_type;
    const typename IStream::sentry ready(stream);  // skips leading white space
    if (ready && traits::eq_int_type(stream.rdbuf()->sgetc(), traits::to_int_type(L'-'))) {
        stream.setstate(std::ios_base::failbit);
        return;
    }
    stream >> t;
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
inline typename basic_text_iprimitive<IStream>::skipped
basic_text_iprimitive<IStream>::skip_space() {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    try {
        // Runs of white space the buffer holds are passed over where they lie; a buffer
        // that keeps no get area is read a character at a time.
        typename held_chars::view held;
        typename traits::int_type answer;
        while (held_chars::held_or_refill(*buffer, held, answer) && !held.empty()) {
            const char_type* p = held.first;
            while (p != held.last && is_space(*p))
                ++p;
            held_chars::consume(*buffer, static_cast<std::size_t>(p - held.first));
            if (p != held.last) return is_ascii(*p) ? skipped::to_text : skipped::undecided;
        }
        for (auto c = buffer->sgetc();; c = buffer->snextc()) {
            if (traits::eq_int_type(c, traits::eof())) break;
            const auto ch = traits::to_char_type(c);
            if (is_space(ch)) continue;
            return is_ascii(ch) ? skipped::to_text : skipped::undecided;
        }
    } catch (...) {
        buffer_failed();
    }
    stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return skipped::to_end;
}

template <class IStream>
void basic_text_iprimitive<IStream>::buffer_failed() {
    detail::set_state_quietly(stream, std::ios_base::badbit);
    throw archive_exception(archive_exception::stream_error);
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::extract_floating(T& t) {
    using traits = typename IStream::traits_type;
    if (!typename IStream::sentry(stream)) return;  // skips white space
    try {
        auto* const buffer = stream.rdbuf();
        auto c = buffer->sgetc();
        const bool negative = c == L'-';
        const bool sign = negative || c == L'+';
        if (sign) c = buffer->snextc();
        if (!traits::eq_int_type(c, traits::eof()) &&
            detail::starts_special_word(traits::to_char_type(c))) {
            detail::buffer_cursor<char_type, traits> in(*buffer);
            const std::optional<T> value = detail::scan_special<T>(in, negative);
            std::ios_base::iostate state = in.at_end() ? std::ios_base::eofbit : std::ios_base::goodbit;
            if (value) t = *value;
            else state |= std::ios_base::failbit;
            if (state != std::ios_base::goodbit) stream.setstate(state);
            return;
        }
        if (!sign) {
            stream >> t;
            return;
        }
        // A sign: the number follows it directly.
        if (c == L'-' || c == L'+') {
            stream.setstate(std::ios_base::failbit);
            return;
        }
        const std::ios_base::fmtflags flags = stream.flags();
        stream.unsetf(std::ios_base::skipws);
        stream >> t;
        stream.flags(flags);
        // Negation is exact, so "-0" gives negative zero.
        if (negative) t = -t;
    } catch (const archive_exception&) {
        throw;
    } catch (...) {
        buffer_failed();  // from the stream buffer
    }
}

template <class IStream>
void basic_text_iprimitive<IStream>::load_binary(void* address, std::size_t count) {
    if (count == 0) return;
    check_stream();
    const detail::suspended_exceptions<IStream> suspended(stream);
    using input = iterators::istream_iterator<char_type>;
    using spaced = iterators::remove_whitespace<input>;
    using decoded = iterators::binary_from_base64<spaced, char_type>;
    using bytes = iterators::transform_width<decoded, 8, 6, char_type>;

    unsigned char* out = static_cast<unsigned char*>(address);
    bytes it{decoded(spaced(input(stream)))};
    // Never step past the last byte: that would take a character beyond the block.
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) ++it;
        out[i] = static_cast<unsigned char>(*it);
    }
    if (count % 3 == 0) {
        if (stream.get() != L'=') {
            throw iterators::dataflow_exception(
                iterators::dataflow_exception::not_base64_character);
        }
    }
}

extern template class KELVO_WSERIALIZATION_DECL basic_text_iprimitive<std::wistream>;

}  // namespace kelvo::archive

#endif
