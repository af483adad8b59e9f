#ifndef KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP

#include <kelvo/config.hpp>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <ios>
#include <istream>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <type_traits>

#include <locale.h>
#include <stdlib.h>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/get_area.hpp>
#include <kelvo/archive/detail/input_ending.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
#include <kelvo/archive/detail/nan_payload.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/wide_block_io.hpp>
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
    // Reads one number as try_load does, not stored anywhere yet, through the stream's
    // extraction or the character-by-character reading.
    template <class T>
    KELVO_NOINLINE bool extract(T& value);
    // Whether the character after a number is one the text writer puts there (a space or a
    // line feed) or the input has ended; the character stays unread.
    bool at_separator_or_end();
    static bool is_separator(char_type c) { return c == L' ' || c == L'\n'; }
    // Whether a number may end before `c`: a number read where the buffer holds it that may
    // not is left to the full reading, which refuses it.
    bool may_end_number(char_type c) const { return !numbers_end_at_separators || is_separator(c); }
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
    // Reads the rest of a NaN's payload after "nan(": "0x", its digits and ")". A payload
    // that is not one the writer writes for T sets failbit and gives nothing.
    template <class T>
    std::optional<std::uint64_t> read_nan_payload();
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
    // The same two, on the characters the stream buffer holds: a number that ends before the
    // held characters do is converted where it lies and consumed, and true is returned. One
    // that may go on beyond them (or a buffer that holds none) is left unread for the
    // character-by-character reading above: false.
    // The common case, read where the buffer holds it: white space, then a decimal number
    // that ends before the held characters do, at a character it may end at, is in its
    // type's range and needs no word or conversion of the extraction's own. It is stored and
    // consumed: true. Anything else is left unread for the full reading: false.
    template <class T>
    KELVO_ALWAYS_INLINE bool load_in_place(T& t);
    template <class T>
    bool read_integer_in_place(T& t);
    template <class T>
    bool read_floating_in_place(T& t);
    // The value and state bits of an integer read, from what was gathered.
    template <class T, class Magnitude>
    void finish_integer(T& t, Magnitude value, bool negative, bool digits, bool overflow,
                        bool at_end);
    // The value and state bits of a floating-point read, from the gathered characters
    // [first, last), NUL-terminated at `last`.
    template <class T>
    void finish_floating(T& t, const char* first, const char* last, bool at_end);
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
    // The decimal digit `c` stands for, or a value above 9.
    static std::uint32_t digit_of(char_type c) {
        return static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(L'0');
    }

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
    if (direct_input() && load_in_place(t)) return true;
    T value{};
    if (!extract(value)) return false;
    if (numbers_end_at_separators && !at_separator_or_end()) {
        detail::set_state_quietly(stream, std::ios_base::failbit);
        return false;
    }
    t = value;
    return true;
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
        extract_signed(value);
    }
    return !stream.fail();
}

template <class IStream>
bool basic_text_iprimitive<IStream>::at_separator_or_end() {
    using traits = typename IStream::traits_type;
    auto* const buffer = stream.rdbuf();
    try {
        auto held = held_chars::held(*buffer);
        if (held.empty()) {
            const auto c = buffer->sgetc();
            held = held_chars::held(*buffer);
            // A buffer that keeps no get area answers with the character itself.
            if (held.empty())
                return traits::eq_int_type(c, traits::eof()) ||
                       is_separator(traits::to_char_type(c));
        }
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
            auto held = held_chars::held(*buffer);
            if (held.empty()) {
                // A refill; what it answers is no guide, as a character with the end-of-file
                // value answers as the end. An empty get area after it is left to the
                // reads below.
                try {
                    buffer->sgetc();
                } catch (...) {
                    stream.setstate(std::ios_base::badbit);
                    return got;
                }
                held = held_chars::held(*buffer);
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
inline bool basic_text_iprimitive<IStream>::direct_input() const {
    const std::ios_base::fmtflags f = stream.flags();
    if (stream.rdstate() != std::ios_base::goodbit || stream.tie() != nullptr) return false;
    if ((f & std::ios_base::skipws) == 0 || (f & std::ios_base::basefield) != std::ios_base::dec)
        return false;
    return stream.rdbuf() != nullptr && own_locale();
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
        for (auto held = held_chars::held(*buffer);;) {
            if (held.empty()) {
                if (traits::eq_int_type(buffer->sgetc(), traits::eof())) break;
                held = held_chars::held(*buffer);
                if (held.empty()) break;
            }
            const char_type* p = held.first;
            while (p != held.last && is_space(*p))
                ++p;
            held_chars::consume(*buffer, static_cast<std::size_t>(p - held.first));
            if (p != held.last) return is_ascii(*p) ? skipped::to_text : skipped::undecided;
            held = {};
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

// short and int are extracted as long, then range-checked.
namespace detail {
template <class T>
using extracted_integer =
    std::conditional_t<std::is_same_v<T, short> || std::is_same_v<T, int>, long, T>;

// The largest magnitude an integer of type T may have with the given sign.
template <class T>
std::make_unsigned_t<T> magnitude_limit(bool negative) {
    using magnitude = std::make_unsigned_t<T>;
    if (negative && std::is_signed_v<T>)
        return static_cast<magnitude>(magnitude(0) -
                                      static_cast<magnitude>(std::numeric_limits<T>::min()));
    return static_cast<magnitude>(std::numeric_limits<T>::max());
}

// Whether `ch` is a digit, a sign, a decimal point or an exponent mark.
inline bool may_be_in_number(std::uint32_t ch) {
    // One bit per character from '+' (43) on: '+', '-', '.', the digits, 'E' and 'e' (101).
    constexpr std::uint32_t first = '+';
    constexpr auto bit = [](char c) { return std::uint64_t(1) << (std::uint32_t(c) - first); };
    constexpr std::uint64_t members = bit('+') | bit('-') | bit('.') |
                                      (std::uint64_t(0x3FF) << ('0' - first)) | bit('E') | bit('e');
    const std::uint32_t offset = ch - first;
    return offset < 64 && ((members >> offset) & 1) != 0;
}

// Adds one decimal digit to `value`; after an overflow the digits are still taken, as the
// extraction takes them.
template <class Magnitude>
void add_digit(Magnitude& value, Magnitude digit, Magnitude limit, bool& overflow) {
    if (value > static_cast<Magnitude>(limit / 10)) {
        overflow = true;
        return;
    }
    value = static_cast<Magnitude>(value * 10);
    overflow |= value > limit - digit;
    value = static_cast<Magnitude>(value + digit);
}
}  // namespace detail

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::read_integer(T& t) {
    if (read_integer_in_place(t)) return;
    using traits = typename IStream::traits_type;
    using extracted = detail::extracted_integer<T>;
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
        const magnitude limit = detail::magnitude_limit<extracted>(negative);
        for (;; c = buffer->snextc()) {
            if (traits::eq_int_type(c, traits::eof())) {
                at_end = true;
                break;
            }
            const auto digit = digit_of(traits::to_char_type(c));
            if (digit > 9) break;
            digits = true;
            detail::add_digit(value, static_cast<magnitude>(digit), limit, overflow);
        }
    } catch (...) {
        buffer_failed();
    }
    finish_integer(t, value, negative, digits, overflow, at_end);
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::load_in_place(T& t) {
    auto* const buffer = stream.rdbuf();
    const auto held = held_chars::held(*buffer);
    const char_type* p = held.first;
    while (p != held.last && is_space(*p))
        ++p;
    if (p == held.last) return false;
    if constexpr (std::is_floating_point_v<T>) {
        char run[64];
        std::size_t size = 0;
        const char_type* const run_end = static_cast<std::size_t>(held.last - p) > std::size(run)
                                             ? p + std::size(run)
                                             : held.last;
        for (; p != run_end && detail::may_be_in_number(static_cast<std::uint32_t>(*p)); ++p)
            run[size++] = static_cast<char>(*p);
        // Cut off by the held characters or the copy, nothing at all, or a plus sign that
        // from_chars does not take: the full reading decides.
        if (p == run_end || size == 0 || run[0] == '+' || !may_end_number(*p)) return false;
        T value{};
        const auto r = std::from_chars(run, run + size, value, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != run + size) return false;
        t = value;
    } else {
        const bool negative = *p == L'-';
        if (negative) {
            if constexpr (std::is_unsigned_v<T>) return false;  // refused by the full reading
        }
        if (negative || *p == L'+') ++p;
        // Up to 19 digits fit 64 bits unchecked; a longer number is left to the full reading.
        const char_type* const first_digit = p;
        const char_type* const digits_end = held.last - p > 19 ? p + 19 : held.last;
        std::uint64_t value = 0;
        for (; p != digits_end; ++p) {
            const auto digit = digit_of(*p);
            if (digit > 9) break;
            value = value * 10 + digit;
        }
        if (p == held.last || p == first_digit || digit_of(*p) <= 9 || !may_end_number(*p))
            return false;
        using magnitude = std::make_unsigned_t<T>;
        const std::uint64_t limit = detail::magnitude_limit<T>(negative);
        if (value > limit) return false;
        const auto bits = static_cast<magnitude>(value);
        t = static_cast<T>(negative ? static_cast<magnitude>(magnitude(0) - bits) : bits);
    }
    held_chars::consume(*buffer, static_cast<std::size_t>(p - held.first));
    return true;
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::read_integer_in_place(T& t) {
    using extracted = detail::extracted_integer<T>;
    using magnitude = std::make_unsigned_t<extracted>;
    auto* buffer = stream.rdbuf();
    const auto held = held_chars::held(*buffer);
    const char_type* p = held.first;
    if (p == held.last) return false;
    const bool negative = *p == L'-';
    if (negative || *p == L'+') ++p;
    const char_type* const first_digit = p;
    const magnitude limit = detail::magnitude_limit<extracted>(negative);
    magnitude value = 0;
    bool overflow = false;
    // Up to digits10 digits cannot wrap the magnitude: they are taken without a check each,
    // and the range is checked once at the end. Longer numbers go on digit by digit.
    constexpr std::ptrdiff_t unchecked_digits = std::numeric_limits<magnitude>::digits10;
    const char_type* const unchecked_end =
        held.last - p > unchecked_digits ? p + unchecked_digits : held.last;
    for (; p != unchecked_end; ++p) {
        const auto digit = digit_of(*p);
        if (digit > 9) break;
        value = static_cast<magnitude>(value * 10 + digit);
    }
    if (p == unchecked_end) {
        for (; p != held.last; ++p) {
            const auto digit = digit_of(*p);
            if (digit > 9) break;
            detail::add_digit(value, static_cast<magnitude>(digit), limit, overflow);
        }
    }
    if (p == held.last) return false;
    overflow = overflow || value > limit;
    held_chars::consume(*buffer, static_cast<std::size_t>(p - held.first));
    finish_integer(t, value, negative, p != first_digit, overflow, false);
    return true;
}

template <class IStream>
template <class T, class Magnitude>
void basic_text_iprimitive<IStream>::finish_integer(T& t, Magnitude value, bool negative,
                                                    bool digits, bool overflow, bool at_end) {
    using extracted = detail::extracted_integer<T>;
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    extracted result = 0;
    if (!digits) {
        state |= std::ios_base::failbit;
    } else if (overflow) {
        state |= std::ios_base::failbit;
        result = negative && std::is_signed_v<extracted> ? std::numeric_limits<extracted>::min()
                                                         : std::numeric_limits<extracted>::max();
    } else {
        result = static_cast<extracted>(negative ? Magnitude(Magnitude(0) - value) : value);
    }
    if constexpr (!std::is_same_v<extracted, T>) {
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

// The conversion the stream's extraction makes of the characters it gathered (a
// NUL-terminated string): the C library's in the "C" locale; text it does not take whole
// gives 0, an overflow the largest finite value of that sign, both with failbit.
template <class T>
T convert_number_text(const char* text, std::ios_base::iostate& state) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    T value;
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(text, &end, c_locale);
    } else if constexpr (std::is_same_v<T, double>) {
        value = strtod_l(text, &end, c_locale);
    } else {
        value = strtold_l(text, &end, c_locale);
    }
    if (end == text || *end != '\0') {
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

// Gathers into `out` what the stream's extraction gathers for a floating-point number: a
// sign, the first of the leading zeros, digits, one decimal point before any exponent, and
// one exponent (with its sign) after a digit. Stops at the first character that does not
// belong or where `in` ends.
template <class Input, class Output>
void gather_floating(Input& in, Output& out) {
    const auto take_sign = [&] {
        const auto ch = in.peek();
        if (ch != L'-' && ch != L'+') return false;
        out.push(ch == L'-' ? '-' : '+');
        return true;
    };
    if (!in.at_end() && take_sign()) in.advance();
    bool mantissa = false;
    while (!in.at_end() && in.peek() == L'0') {
        if (!mantissa) out.push('0');
        mantissa = true;
        in.advance();
    }
    bool point = false;
    bool exponent = false;
    while (!in.at_end()) {
        const auto ch = in.peek();
        if (ch >= L'0' && ch <= L'9') {
            out.push(static_cast<char>('0' + (ch - L'0')));
            mantissa = true;
        } else if (ch == L'.' && !point && !exponent) {
            out.push('.');
            point = true;
        } else if ((ch == L'e' || ch == L'E') && !exponent && mantissa) {
            out.push('e');
            exponent = true;
            in.advance();
            if (in.at_end() || !take_sign()) continue;
        } else {
            break;
        }
        in.advance();
    }
}

// The characters a stream buffer hands over one at a time; ends at the end of the input.
template <class Char, class Traits>
class buffer_cursor {
public:
    explicit buffer_cursor(std::basic_streambuf<Char, Traits>& b) : buffer(b), c(b.sgetc()) {}
    bool at_end() const { return Traits::eq_int_type(c, Traits::eof()); }
    Char peek() const { return Traits::to_char_type(c); }
    void advance() { c = buffer.snextc(); }

private:
    std::basic_streambuf<Char, Traits>& buffer;
    typename Traits::int_type c;
};

// Characters in memory; ends where they do.
template <class Char>
struct span_cursor {
    const Char* p;
    const Char* last;
    bool at_end() const { return p == last; }
    Char peek() const { return *p; }
    void advance() { ++p; }
};

// Gathered number text that must fit a small fixed buffer; kept NUL-terminated.
class short_number_text {
public:
    void push(char c) {
        if (size == capacity) {
            overflowed = true;
            return;
        }
        chars[size++] = c;
        chars[size] = '\0';
    }
    bool fits() const { return !overflowed; }
    const char* begin() const { return chars; }
    const char* end() const { return chars + size; }

private:
    static constexpr std::size_t capacity = 64;
    char chars[capacity + 1] = {};
    std::size_t size = 0;
    bool overflowed = false;
};

// Gathered number text of any length.
struct long_number_text {
    std::string& text;
    void push(char c) { text += c; }
};

}  // namespace detail

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::read_floating(T& t) {
    if (read_floating_in_place(t)) return;
    number_text.clear();
    bool at_end = false;
    try {
        detail::buffer_cursor<char_type, typename IStream::traits_type> in(*stream.rdbuf());
        detail::long_number_text out{number_text};
        detail::gather_floating(in, out);
        at_end = in.at_end();
    } catch (...) {
        buffer_failed();
    }
    finish_floating(t, number_text.c_str(), number_text.c_str() + number_text.size(), at_end);
}

template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::read_floating_in_place(T& t) {
    auto* buffer = stream.rdbuf();
    const auto held = held_chars::held(*buffer);
    if (held.empty()) return false;
    // The common case first: the run of characters that can belong to a number is one that
    // from_chars takes whole. Then the extraction would have gathered that same run (up to
    // leading zeros and the case of the exponent mark, which change no value).
    char run[64];
    std::size_t size = 0;
    const char_type* p = held.first;
    for (; p != held.last && size < std::size(run); ++p) {
        const auto ch = static_cast<std::uint32_t>(*p);
        if (!detail::may_be_in_number(ch)) break;
        run[size++] = static_cast<char>(ch);
    }
    if (p != held.last && size != 0 && size < std::size(run) && run[0] != '+') {
        T value{};
        const auto r = std::from_chars(run, run + size, value, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == run + size) {
            held_chars::consume(*buffer, size);
            t = value;
            return true;
        }
    }
    detail::span_cursor<char_type> in{held.first, held.last};
    detail::short_number_text out;
    detail::gather_floating(in, out);
    if (in.at_end() || !out.fits()) return false;
    held_chars::consume(*buffer, static_cast<std::size_t>(in.p - held.first));
    finish_floating(t, out.begin(), out.end(), false);
    return true;
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::finish_floating(T& t, const char* first, const char* last,
                                                     bool at_end) {
    std::ios_base::iostate state = at_end ? std::ios_base::eofbit : std::ios_base::goodbit;
    // from_chars gives the same correctly rounded value for text it takes whole and in
    // range; anything else gets the extraction's own conversion.
    const char* digits = first;
    if (digits != last && *digits == '+') ++digits;
    T value{};
    const auto r = std::from_chars(digits, last, value, std::chars_format::general);
    if (digits != last && r.ec == std::errc() && r.ptr == last) {
        t = value;
    } else {
        t = detail::convert_number_text<T>(first, state);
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
    T magnitude = nan ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
    if (nan && traits::eq_int_type(buffer->sgetc(), traits::to_int_type(L'('))) {
        buffer->sbumpc();
        const std::optional<std::uint64_t> payload = read_nan_payload<T>();
        if (!payload) return;
        magnitude = detail::nan_of_payload<T>(*payload);
    }
    t = std::copysign(magnitude, negative ? T(-1) : T(1));
}

template <class IStream>
template <class T>
std::optional<std::uint64_t> basic_text_iprimitive<IStream>::read_nan_payload() {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    const auto refused = [&](typename traits::int_type c) -> std::optional<std::uint64_t> {
        stream.setstate(traits::eq_int_type(c, traits::eof())
                            ? std::ios_base::eofbit | std::ios_base::failbit
                            : std::ios_base::failbit);
        return std::nullopt;
    };
    for (const char expected : {'0', 'x'}) {
        const auto c = buffer->sgetc();
        if (!traits::eq_int_type(c, traits::to_int_type(static_cast<char_type>(expected))))
            return refused(c);
        buffer->sbumpc();
    }
    // Lower-case hexadecimal digits without leading zeros, up to the payload's width.
    std::uint64_t payload = 0;
    bool digits = false;
    for (auto c = buffer->sgetc();; c = buffer->snextc()) {
        if (traits::eq_int_type(c, traits::eof())) return refused(c);
        const auto ch = static_cast<std::uint32_t>(traits::to_char_type(c));
        std::uint32_t digit = 16;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        if (digit == 16) {
            if (ch != ')' || !digits) return refused(c);
            buffer->sbumpc();
            break;
        }
        if ((!digits && digit == 0) || payload > (detail::nan_format<T>::payload_mask >> 4))
            return refused(c);
        payload = payload << 4 | digit;
        digits = true;
    }
    // The default payload is written as "nan" alone.
    using format = detail::nan_format<T>;
    if (payload > format::payload_mask ||
        (payload & format::required_bits) != format::required_bits ||
        payload == detail::default_nan_payload<T>())
        return refused(traits::to_int_type(L')'));
    return payload;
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
