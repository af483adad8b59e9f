#ifndef KELVO_ARCHIVE_DETAIL_DECIMAL_SCAN_HPP
#define KELVO_ARCHIVE_DETAIL_DECIMAL_SCAN_HPP

// The decimal number syntax of the text and XML input archives, read from a cursor over wide
// characters. It takes what the stream's extraction takes in the classic locale with decimal
// base: an optional sign and digits for an integer; for a floating-point number a sign, digits
// with one decimal point and one exponent, or the words the writer uses for NaN (with its
// payload) and the infinities. A value outside its type's range is refused, never clamped.
//
// One reader serves two cursors: the characters a stream buffer holds, where running out means
// the number may go on (the caller reads it again from the buffer), and the stream buffer
// itself, where running out is the end of the input.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
#include <type_traits>

#include <locale.h>
#include <stdlib.h>

#include <kelvo/archive/detail/nan_payload.hpp>

namespace kelvo::archive::detail {

// Characters in memory; ends where they do.
template <class Char>
struct span_cursor {
    const Char* p;
    const Char* last;
    bool at_end() const { return p == last; }
    Char peek() const { return *p; }
    void advance() { ++p; }
    // Steps over one character when `step` holds, without a branch.
    void advance_if(bool step) { p += static_cast<std::ptrdiff_t>(step); }
};

// The characters a stream buffer hands over one at a time; ends at the end of the input. Its
// reads may throw what the buffer throws.
template <class Char, class Traits>
class buffer_cursor {
public:
    explicit buffer_cursor(std::basic_streambuf<Char, Traits>& b) : buffer(b), c(b.sgetc()) {}
    bool at_end() const { return Traits::eq_int_type(c, Traits::eof()); }
    Char peek() const { return Traits::to_char_type(c); }
    void advance() { c = buffer.snextc(); }
    void advance_if(bool step) {
        if (step) advance();
    }

private:
    std::basic_streambuf<Char, Traits>& buffer;
    typename Traits::int_type c;
};

// Gathered number text that must fit a small fixed buffer; NUL-terminated once gathered.
class short_number_text {
public:
    void push(char c) {
        if (size == capacity) {
            overflowed = true;
            return;
        }
        chars[size++] = c;
    }
    void terminate() { chars[size] = '\0'; }
    bool fits() const { return !overflowed; }
    const char* begin() const { return chars; }
    const char* end() const { return chars + size; }

private:
    static constexpr std::size_t capacity = 64;
    char chars[capacity + 1];
    std::size_t size = 0;
    bool overflowed = false;
};

// Gathered number text of any length, in a string the reader reuses.
class long_number_text {
public:
    explicit long_number_text(std::string& text) : text_(text) { text_.clear(); }
    void push(char c) { text_ += c; }
    void terminate() {}
    bool fits() const { return true; }
    const char* begin() const { return text_.c_str(); }
    const char* end() const { return text_.c_str() + text_.size(); }

private:
    std::string& text_;
};

// The decimal digit `c` stands for, or a value above 9.
template <class Char>
std::uint32_t digit_of(Char c) {
    return static_cast<std::uint32_t>(c) - static_cast<std::uint32_t>(L'0');
}

// Whether `c` is a plus or minus sign; both tests are made, so that the compiler need not
// branch between them on a sign no predictor can guess.
template <class Char>
bool is_sign(Char c) {
    return (c == L'-') | (c == L'+');
}

// The largest magnitude an integer of type T may have with the given sign.
// (One more than the maximum for a negative signed number: computed without a branch, as the
// sign of the numbers in an archive follows no pattern a predictor could learn.)
template <class T>
std::uint64_t magnitude_limit(bool negative) {
    static_assert(!std::is_signed_v<T> ||
                  std::uint64_t(0) - static_cast<std::uint64_t>(std::numeric_limits<T>::min()) ==
                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1);
    return static_cast<std::uint64_t>(std::numeric_limits<T>::max()) +
           static_cast<std::uint64_t>(std::is_signed_v<T> && negative);
}

// Adds the decimal digits that come next to `value`; whether there was one. Up to 19 digits
// fit 64 bits unchecked; a longer number is in no type's range unless it has leading zeros,
// so every further digit is checked.
template <class Cursor>
bool take_digits(Cursor& in, std::uint64_t& value, bool& overflow) {
    int digits = 0;
    for (; !in.at_end(); in.advance()) {
        const std::uint32_t digit = digit_of(in.peek());
        if (digit > 9) break;
        if (++digits > 19)
            overflow |= value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10;
        value = value * 10 + digit;
    }
    return digits != 0;
}
// The same on characters in memory, where the first 19 need no count.
template <class Char>
bool take_digits(span_cursor<Char>& in, std::uint64_t& value, bool& overflow) {
    const Char* const first = in.p;
    const Char* const unchecked_end = in.last - in.p > 19 ? in.p + 19 : in.last;
    for (; in.p != unchecked_end; ++in.p) {
        const std::uint32_t digit = digit_of(*in.p);
        if (digit > 9) return in.p != first;
        value = value * 10 + digit;
    }
    for (; in.p != in.last; ++in.p) {
        const std::uint32_t digit = digit_of(*in.p);
        if (digit > 9) break;
        overflow |= value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10;
        value = value * 10 + digit;
    }
    return in.p != first;
}

// Reads an integer: a sign (a minus only for a signed type) and at least one digit, in T's
// range. The cursor stops after the last digit, also when the number is refused.
template <class T, class Cursor>
bool scan_integer(Cursor& in, T& t) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(std::uint64_t));
    bool negative = false;
    if (!in.at_end()) {
        negative = in.peek() == L'-';
        if (negative && std::is_unsigned_v<T>) return false;
        in.advance_if(is_sign(in.peek()));
    }
    std::uint64_t value = 0;
    bool overflow = false;
    const bool digits = take_digits(in, value, overflow);
    if (!digits || overflow || value > magnitude_limit<T>(negative)) return false;
    using magnitude = std::make_unsigned_t<T>;
    const auto bits = static_cast<magnitude>(value);
    t = static_cast<T>(negative ? static_cast<magnitude>(magnitude(0) - bits) : bits);
    return true;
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

// Gathers what the stream's extraction gathers for a floating-point number after its sign:
// the first of the leading zeros, digits, one decimal point before any exponent, and one
// exponent (with its sign) after a digit. Stops at the first character that does not belong.
template <class Cursor, class Text>
void gather_floating(Cursor& in, Text& out) {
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
        if (digit_of(ch) <= 9) {
            out.push(static_cast<char>('0' + digit_of(ch)));
            mantissa = true;
        } else if (ch == L'.' && !point && !exponent) {
            out.push('.');
            point = true;
        } else if ((ch == L'e' || ch == L'E') && !exponent && mantissa) {
            out.push('e');
            exponent = true;
            in.advance();
            if (in.at_end() || (in.peek() != L'-' && in.peek() != L'+')) continue;
            out.push(in.peek() == L'-' ? '-' : '+');
        } else {
            break;
        }
        in.advance();
    }
    out.terminate();
}

// On characters in memory, the common case: the run of characters that may belong to a number,
// its sign included, ends before they do and is one from_chars takes whole. The extraction
// gathers that same run (up to leading zeros and the case of the exponent mark, which change
// no value). Otherwise nothing is taken: false.
template <class T, class Char>
bool take_plain_floating(span_cursor<Char>& in, T& value) {
    char run[64];
    std::size_t size = 0;
    const Char* p = in.p;
    const Char* const run_end =
        static_cast<std::size_t>(in.last - p) > std::size(run) ? p + std::size(run) : in.last;
    for (; p != run_end && may_be_in_number(static_cast<std::uint32_t>(*p)); ++p)
        run[size++] = static_cast<char>(*p);
    // Cut off by the held characters or the copy, nothing at all, or a plus sign, which
    // from_chars does not take.
    if (p == run_end || size == 0 || run[0] == '+') return false;
    const auto r = std::from_chars(run, run + size, value, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != run + size) return false;
    in.p = p;
    return true;
}
// A stream buffer cannot be looked ahead in.
template <class T, class Cursor>
bool take_plain_floating(Cursor&, T&) {
    return false;
}

// The value of gathered number text (NUL-terminated at `last`), as the extraction converts it
// in the "C" locale; nothing for text it does not take whole or a value beyond T's range.
// from_chars gives the same correctly rounded value for text it takes whole and in range; the
// C library's conversion decides the rest (a value too small for T, for one).
template <class T>
std::optional<T> convert_floating(const char* first, const char* last) {
    T value{};
    const auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (first != last && r.ec == std::errc() && r.ptr == last) return value;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(first, &end, c_locale);
    } else if constexpr (std::is_same_v<T, double>) {
        value = strtod_l(first, &end, c_locale);
    } else {
        value = strtold_l(first, &end, c_locale);
    }
    if (end == first || *end != '\0' || std::isinf(value)) return std::nullopt;
    return value;
}

// Reads the rest of a NaN's payload after "nan(": "0x", lower-case hexadecimal digits without
// leading zeros, and ")". Only a payload the writer writes for T is taken.
template <class T, class Cursor>
std::optional<std::uint64_t> scan_nan_payload(Cursor& in) {
    using format = nan_format<T>;
    for (const char expected : {'0', 'x'}) {
        if (in.at_end() || in.peek() != static_cast<decltype(in.peek())>(expected))
            return std::nullopt;
        in.advance();
    }
    std::uint64_t payload = 0;
    bool digits = false;
    for (; !in.at_end(); in.advance()) {
        const auto ch = static_cast<std::uint32_t>(in.peek());
        std::uint32_t digit = 16;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        if (digit == 16) {
            if (ch != ')' || !digits) return std::nullopt;
            in.advance();
            // The default payload is written as "nan" alone.
            if (payload > format::payload_mask ||
                (payload & format::required_bits) != format::required_bits ||
                payload == default_nan_payload<T>())
                return std::nullopt;
            return payload;
        }
        if ((!digits && digit == 0) || payload > (format::payload_mask >> 4)) return std::nullopt;
        payload = payload << 4 | digit;
        digits = true;
    }
    return std::nullopt;
}

// Reads "nan" (with an optional payload in parentheses) or "inf", either case, whose first
// letter is next; the sign is already read.
template <class T, class Cursor>
std::optional<T> scan_special(Cursor& in, bool negative) {
    const auto first = in.peek();
    const bool nan = first == L'n' || first == L'N';
    const char* word = nan ? "nan" : "inf";
    for (int i = 0; i < 3; ++i) {
        if (in.at_end() || (static_cast<std::uint32_t>(in.peek()) | 0x20) != std::uint32_t(word[i]))
            return std::nullopt;
        in.advance();
    }
    T magnitude = nan ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
    if (nan && !in.at_end() && in.peek() == L'(') {
        in.advance();
        const std::optional<std::uint64_t> payload = scan_nan_payload<T>(in);
        if (!payload) return std::nullopt;
        magnitude = nan_of_payload<T>(*payload);
    }
    return std::copysign(magnitude, negative ? T(-1) : T(1));
}

template <class Char>
bool starts_special_word(Char c) {
    return c == L'n' || c == L'N' || c == L'i' || c == L'I';
}

// Reads a floating-point number or one of the words; `text` holds the gathered characters. A
// number longer than `text` can hold is refused (the caller reads it again with a longer one).
// Negation is exact, so "-0" gives negative zero.
template <class T, class Cursor, class Text>
bool scan_floating(Cursor& in, Text& text, T& t) {
    static_assert(std::is_floating_point_v<T>);
    if (take_plain_floating(in, t)) return true;
    bool negative = false;
    if (!in.at_end() && is_sign(in.peek())) {
        negative = in.peek() == L'-';
        in.advance();
    }
    if (!in.at_end() && starts_special_word(in.peek())) {
        const std::optional<T> special = scan_special<T>(in, negative);
        if (special) t = *special;
        return special.has_value();
    }
    gather_floating(in, text);
    if (!text.fits()) return false;
    const std::optional<T> value = convert_floating<T>(text.begin(), text.end());
    if (!value) return false;
    t = negative ? -*value : *value;
    return true;
}

}  // namespace kelvo::archive::detail

#endif
