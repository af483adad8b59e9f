#ifndef KELVO_ARCHIVE_DETAIL_TEXT_NUMBER_EXTRACTION_HPP
#define KELVO_ARCHIVE_DETAIL_TEXT_NUMBER_EXTRACTION_HPP

// The text input archives' way to a number through the stream's own extraction, for a stream
// configured otherwise than the archive set it up (another base, locale or state), with the
// corrections the extraction needs to read back what the text writer wrote.

#include <ios>
#include <optional>
#include <type_traits>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/decimal_scan.hpp>
#include <kelvo/archive/detail/suspended_exceptions.hpp>
#include <kelvo/archive/detail/text_char_input.hpp>

namespace kelvo::archive::detail {

template <class IStream>
bool reads_non_decimal(const IStream& stream) {
    const std::ios_base::fmtflags base = stream.flags() & std::ios_base::basefield;
    return base == std::ios_base::oct || base == std::ios_base::hex;
}

// The stream's extraction of an unsigned number takes "-1" without failing and wraps it to the
// largest value. A field this library writes unsigned never holds a sign, so a minus sign
// there fails the extraction.
template <class IStream, class T>
void extract_unsigned(IStream& stream, T& t) {
    using traits = typename IStream::traits_type;
    const typename IStream::sentry ready(stream);  // skips leading white space
    if (ready && traits::eq_int_type(stream.rdbuf()->sgetc(), traits::to_int_type(L'-'))) {
        stream.setstate(std::ios_base::failbit);
        return;
    }
    stream >> t;
}

// The extraction knows no words for NaN and the infinities: they are read here.
template <class IStream, class T>
void extract_floating(IStream& stream, T& t) {
    using traits = typename IStream::traits_type;
    if (!typename IStream::sentry(stream)) return;  // skips white space
    try {
        auto* const buffer = stream.rdbuf();
        auto c = buffer->sgetc();
        const bool negative = c == L'-';
        const bool sign = is_sign(c);
        if (sign) c = buffer->snextc();
        if (!traits::eq_int_type(c, traits::eof()) &&
            starts_special_word(traits::to_char_type(c))) {
            buffer_cursor<typename IStream::char_type, traits> in(*buffer);
            const std::optional<T> value = scan_special<T>(in, negative);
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
        if (is_sign(c)) {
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
        fail_stream_buffer(stream);  // from the stream buffer
    }
}

// A number read by the stream's extraction, with its mask suspended; failure shows as
// failbit.
template <class IStream, class T>
bool extract_number(IStream& stream, T& value) {
    const suspended_exceptions<IStream> suspended(stream);
    if constexpr (std::is_floating_point_v<T>) {
        extract_floating(stream, value);
    } else if constexpr (std::is_unsigned_v<T>) {
        extract_unsigned(stream, value);
    } else if (reads_non_decimal(stream)) {
        // In octal and hexadecimal the stream writes a signed number as the unsigned
        // pattern of its own width.
        std::make_unsigned_t<T> pattern = 0;
        extract_unsigned(stream, pattern);
        value = static_cast<T>(pattern);
    } else {
        stream >> value;
    }
    return !stream.fail();
}

}  // namespace kelvo::archive::detail

#endif
