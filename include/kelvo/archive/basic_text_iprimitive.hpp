#ifndef KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <istream>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include <locale.h>
#include <stdlib.h>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_block_io.hpp>
#include <kelvo/archive/iterators/binary_from_base64.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>
#include <kelvo/archive/iterators/istream_iterator.hpp>
#include <kelvo/archive/iterators/remove_whitespace.hpp>
#include <kelvo/archive/iterators/transform_width.hpp>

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
    // infinities ("nan", "-nan", "inf", "-inf", in either case), keeping NaN's sign. A
    // finite number beyond the type's range is refused.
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

protected:
    basic_text_iprimitive(IStream& is, bool no_codecvt);
    // Gives the stream its locale, precision and flags back; reads nothing.
    ~basic_text_iprimitive() = default;

    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    // Reads one number into `t`, as load does, but reports a number that cannot be read by
    // returning false (failbit set, `t` unchanged) instead of throwing.
    template <class T>
    bool try_load(T& t);
    // Sets failbit and throws archive_exception(stream_error).
    [[noreturn]] void refuse();
    // Reads up to `n` characters into `chars`, every value (the end-of-file value included)
    // as it is; returns how many arrived. A shortfall leaves failbit set.
    std::size_t read_chars(char_type* chars, std::size_t n);
    // Takes the next character; false, with failbit set, unless it is `expected`.
    bool take(char_type expected);

    IStream& stream;
    detail::saved_flags saved_flags;
    detail::saved_precision saved_precision;
    // The locale this archive imbued, if any; the XML archive keeps its UTF-8 locale here.
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    template <class T>
    void load_checked(T& t) {
        if (!try_load(t)) throw archive_exception(archive_exception::stream_error);
    }
    signed char load_narrow();
    // The extractions, white space first. Failure shows as failbit.
    template <class T>
    void extract_signed(T& t);
    // The stream's extraction of an unsigned number takes "-1" without failing and wraps it
    // to the largest value. A field this library writes unsigned never holds a sign, so a
    // minus sign there fails the extraction.
    template <class T>
    void extract_unsigned(T& t);
    template <class T>
    void extract_floating(T& t);
    // Reads the rest of "nan" or "inf" (either case) whose first letter is next.
    template <class T>
    void load_special(T& t, bool negative);
    bool non_decimal() const {
        const std::ios_base::fmtflags base = stream.flags() & std::ios_base::basefield;
        return base == std::ios_base::oct || base == std::ios_base::hex;
    }

    // Numbers are read straight from the stream buffer while the stream is in the state this
    // archive set up (good, untied, skipping white space, decimal, the archive's own classic
    // locale installed): there the stream's extraction accepts exactly the ASCII syntax
    // read_integer and read_floating take, and they give its results and state bits.
    // Otherwise the stream's extraction reads them.
    bool direct_input() const;
    enum class skipped { to_text, to_end, undecided };
    // Skips ASCII white space as the extraction's sentry would. At the end of the stream it
    // sets eofbit and failbit as the sentry does; at a character above ASCII it stops and
    // leaves the decision to the sentry.
    skipped skip_space();
    // What the stream's extraction does from here on, white space already skipped.
    template <class T>
    void read_integer(T& t);
    template <class T>
    void read_floating(T& t);
    // A stream buffer that throws (a file buffer does at an incomplete or invalid character)
    // is a failed stream: badbit is set, and archive_exception(stream_error) is thrown at
    // once, whatever the stream's exception mask, so that neither the buffer's exception
    // nor a silently bad last item leaves the archive.
    [[noreturn]] void buffer_failed();

    // The characters of the floating-point number being read; reused from one to the next.
    std::string number_text;
};

template <class IStream>
basic_text_iprimitive<IStream>::basic_text_iprimitive(IStream& is, bool no_codecvt)
    : stream(is), saved_flags(is), saved_precision(is), installed_locale(), saved_locale(is) {
    if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, is);
    is.unsetf(std::ios_base::boolalpha);
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::try_load(T& t) {
    check_stream();
    const detail::suspended_exceptions<IStream> suspended(stream);
    T value{};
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
        extract_signed(value);
    }
    if (stream.fail()) return false;
    t = value;
    return true;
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
bool basic_text_iprimitive<IStream>::take(char_type expected) {
    using traits = typename IStream::traits_type;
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
void basic_text_iprimitive<IStream>::extract_signed(T& t) {
    if (direct_input() && skip_space() == skipped::to_text) {
        read_integer(t);
        return;
    }
    stream >> t;
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::extract_unsigned(T& t) {
    using traits = typename IStream::traits_type;
    const auto minus = traits::to_int_type(L'-');
    if (direct_input()) {
        const skipped where = skip_space();
        if (where == skipped::to_end) return;
        if (where == skipped::to_text) {
            if (traits::eq_int_type(stream.rdbuf()->sgetc(), minus)) {
                stream.setstate(std::ios_base::failbit);
                return;
            }
            read_integer(t);
            return;
        }
    }
    const typename IStream::sentry ready(stream);  // skips leading white space
    if (ready && traits::eq_int_type(stream.rdbuf()->sgetc(), minus)) {
        stream.setstate(std::ios_base::failbit);
        return;
    }
    stream >> t;
}

template <class IStream>
bool basic_text_iprimitive<IStream>::direct_input() const {
    const std::ios_base::fmtflags f = stream.flags();
    if (stream.rdstate() != std::ios_base::goodbit || stream.tie() != nullptr) return false;
    if ((f & std::ios_base::skipws) == 0 || (f & std::ios_base::basefield) != std::ios_base::dec)
        return false;
    return stream.rdbuf() != nullptr && installed_locale != nullptr &&
           stream.getloc() == *installed_locale;
}

template <class IStream>
typename basic_text_iprimitive<IStream>::skipped basic_text_iprimitive<IStream>::skip_space() {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    try {
        for (auto c = buffer->sgetc();; c = buffer->snextc()) {
            if (traits::eq_int_type(c, traits::eof())) break;
            const auto ch = static_cast<std::uint32_t>(traits::to_char_type(c));
            if (ch == L' ' || (ch >= L'\t' && ch <= L'\r')) continue;
            return ch < 0x80 ? skipped::to_text : skipped::undecided;
        }
    } catch (...) {
        buffer_failed();
    }
    stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return skipped::to_end;
}

template <class IStream>
void basic_text_iprimitive<IStream>::buffer_failed() {
    try {
        stream.setstate(std::ios_base::badbit);
    } catch (...) {
    }
    throw archive_exception(archive_exception::stream_error);
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::read_integer(T& t) {
    using traits = typename IStream::traits_type;
    // short and int are extracted as long, then range-checked.
    constexpr bool via_long = std::is_same_v<T, short> || std::is_same_v<T, int>;
    using extracted = std::conditional_t<via_long, long, T>;
    using magnitude = std::make_unsigned_t<extracted>;
    auto* buffer = stream.rdbuf();
    bool negative = false;
    bool digits = false;
    bool overflow = false;
    bool at_end = false;
    magnitude value = 0;
    try {
        auto c = buffer->sgetc();
        if (c == traits::to_int_type(L'-') || c == traits::to_int_type(L'+')) {
            negative = c == traits::to_int_type(L'-');
            c = buffer->snextc();
        }
        const magnitude limit =
            negative && std::is_signed_v<extracted>
                ? static_cast<magnitude>(
                      magnitude(0) - static_cast<magnitude>(std::numeric_limits<extracted>::min()))
                : static_cast<magnitude>(std::numeric_limits<extracted>::max());
        const magnitude limit_by_ten = static_cast<magnitude>(limit / 10);
        for (;; c = buffer->snextc()) {
            if (traits::eq_int_type(c, traits::eof())) {
                at_end = true;
                break;
            }
            const auto ch = traits::to_char_type(c);
            if (ch < L'0' || ch > L'9') break;
            const auto digit = static_cast<magnitude>(ch - L'0');
            digits = true;
            // After an overflow the digits are still taken, as the extraction takes them.
            if (value > limit_by_ten) {
                overflow = true;
            } else {
                value = static_cast<magnitude>(value * 10);
                overflow |= value > limit - digit;
                value = static_cast<magnitude>(value + digit);
            }
        }
    } catch (...) {
        buffer_failed();
    }
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    extracted result = 0;
    if (!digits) {
        state |= std::ios_base::failbit;
    } else if (overflow) {
        state |= std::ios_base::failbit;
        result = negative && std::is_signed_v<extracted> ? std::numeric_limits<extracted>::min()
                                                         : std::numeric_limits<extracted>::max();
    } else {
        result = static_cast<extracted>(negative ? magnitude(magnitude(0) - value) : value);
    }
    if constexpr (via_long) {
        if (result < std::numeric_limits<T>::min()) {
            t = std::numeric_limits<T>::min();
            state |= std::ios_base::failbit;
        } else if (result > std::numeric_limits<T>::max()) {
            t = std::numeric_limits<T>::max();
            state |= std::ios_base::failbit;
        } else {
            t = static_cast<T>(result);
        }
    } else {
        t = result;
    }
    if (state != std::ios_base::goodbit) stream.setstate(state);
}

namespace detail {

// The conversion the stream's extraction makes of the characters it gathered: the C
// library's in the "C" locale; text it does not take whole gives 0, an overflow the
// largest finite value of that sign, both with failbit.
template <class T>
T convert_number_text(const std::string& text, std::ios_base::iostate& state) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* const first = text.c_str();
    char* end = nullptr;
    T value;
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(first, &end, c_locale);
    } else if constexpr (std::is_same_v<T, double>) {
        value = strtod_l(first, &end, c_locale);
    } else {
        value = strtold_l(first, &end, c_locale);
    }
    if (end == first || *end != '\0') {
        state |= std::ios_base::failbit;
        return T(0);
    }
    if (value == std::numeric_limits<T>::infinity()) {
        state |= std::ios_base::failbit;
        return std::numeric_limits<T>::max();
    }
    if (value == -std::numeric_limits<T>::infinity()) {
        state |= std::ios_base::failbit;
        return -std::numeric_limits<T>::max();
    }
    return value;
}

}  // namespace detail

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::read_floating(T& t) {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    // Gathers what the extraction gathers: a sign, the first of the leading zeros, digits,
    // one decimal point before any exponent, and one exponent (with its sign) after a digit.
    std::string& text = number_text;
    text.clear();
    bool at_end = false;
    try {
        auto c = buffer->sgetc();
        const auto is = [&c](wchar_t ch) { return c == traits::to_int_type(ch); };
        const auto next = [&] {
            c = buffer->snextc();
            at_end = traits::eq_int_type(c, traits::eof());
        };
        at_end = traits::eq_int_type(c, traits::eof());
        if (!at_end && (is(L'-') || is(L'+'))) {
            text += is(L'-') ? '-' : '+';
            next();
        }
        bool mantissa = false;
        while (!at_end && is(L'0')) {
            if (!mantissa) text += '0';
            mantissa = true;
            next();
        }
        bool point = false;
        bool exponent = false;
        while (!at_end) {
            const auto ch = traits::to_char_type(c);
            if (ch >= L'0' && ch <= L'9') {
                text += static_cast<char>('0' + (ch - L'0'));
                mantissa = true;
            } else if (ch == L'.' && !point && !exponent) {
                text += '.';
                point = true;
            } else if ((ch == L'e' || ch == L'E') && !exponent && mantissa) {
                text += 'e';
                exponent = true;
                next();
                if (at_end) break;
                if (is(L'+') || is(L'-')) {
                    text += is(L'-') ? '-' : '+';
                } else {
                    continue;
                }
            } else {
                break;
            }
            next();
        }
    } catch (...) {
        buffer_failed();
    }
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    // from_chars gives the same correctly rounded value for text it takes whole and in
    // range; anything else gets the extraction's own conversion.
    const char* first = text.data();
    const char* const last = first + text.size();
    if (first != last && *first == '+') ++first;
    T value{};
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (first != last && r.ec == std::errc() && r.ptr == last) {
        t = value;
    } else {
        t = detail::convert_number_text<T>(text, state);
    }
    if (state != std::ios_base::goodbit) stream.setstate(state);
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::load_special(T& t, bool negative) {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    const auto first = buffer->sgetc();
    const bool nan = first == L'n' || first == L'N';
    const char* word = nan ? "nan" : "inf";
    for (int i = 0; i < 3; ++i) {
        const auto c = buffer->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return;
        }
        const auto lower = traits::to_char_type(c) | 0x20;
        if (lower != word[i]) {
            stream.setstate(std::ios_base::failbit);
            return;
        }
        buffer->sbumpc();
    }
    const T magnitude =
        nan ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
    t = std::copysign(magnitude, negative ? T(-1) : T(1));
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::extract_floating(T& t) {
    using traits = typename IStream::traits_type;
    const auto is_letter_of_special = [](typename traits::int_type c) {
        return c == L'n' || c == L'N' || c == L'i' || c == L'I';
    };
    const bool direct = direct_input();
    bool ready = false;
    const skipped where = direct ? skip_space() : skipped::undecided;
    if (where == skipped::to_text) {
        ready = true;
    } else if (where == skipped::undecided) {
        ready = static_cast<bool>(typename IStream::sentry(stream));  // skips white space
    }
    if (!ready) return;
    try {
        auto* buffer = stream.rdbuf();
        auto c = buffer->sgetc();
        if (is_letter_of_special(c)) {
            load_special(t, false);
            return;
        }
        if (c != L'-' && c != L'+') {
            if (direct) {
                read_floating(t);
            } else {
                stream >> t;
            }
            return;
        }
        // A sign: the word or the number follows it directly.
        const bool negative = c == L'-';
        c = buffer->snextc();
        if (is_letter_of_special(c)) {
            load_special(t, negative);
            return;
        }
        if (c == L'-' || c == L'+') {
            stream.setstate(std::ios_base::failbit);
            return;
        }
        if (direct) {
            read_floating(t);  // takes no white space, as the extraction without skipws
        } else {
            const std::ios_base::fmtflags flags = stream.flags();
            stream.unsetf(std::ios_base::skipws);
            stream >> t;
            stream.flags(flags);
        }
        // Negation is exact, so "-0" gives negative zero and every finite value reads as
        // the stream would read it with its sign.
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
