#ifndef KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP
#define KELVO_ARCHIVE_BASIC_TEXT_IPRIMITIVE_HPP

#include <cmath>
#include <cstddef>
#include <ios>
#include <istream>
#include <limits>
#include <locale>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/codecvt_null.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/locale_holders.hpp>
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
    // archive_exception(stream_error) and nothing is read. A number that cannot be extracted
    // sets failbit and leaves the target as the extraction left it; the next load throws.
    void load(bool& t) { load_unsigned(t); }
    // A narrow character is read as a signed (unsigned) 16-bit number, of which it keeps the
    // low 8 bits.
    void load(char& t);
    void load(signed char& t);
    void load(unsigned char& t);
    // A wide character is read as an unsigned 32-bit number.
    void load(wchar_t& t);
    void load(short& t) { load_number(t); }
    void load(unsigned short& t) { load_unsigned(t); }
    void load(int& t) { load_number(t); }
    void load(unsigned int& t) { load_unsigned(t); }
    void load(long& t) { load_number(t); }
    void load(unsigned long& t) { load_unsigned(t); }
    void load(long long& t) { load_number(t); }
    void load(unsigned long long& t) { load_unsigned(t); }
    // Floating-point loads also read back the words the stream writes for NaN and the
    // infinities ("nan", "-nan", "inf", "-inf", in either case), keeping NaN's sign.
    void load(float& t) { load_floating(t); }
    void load(double& t) { load_floating(t); }
    void load(long double& t) { load_floating(t); }

    // Reads a block written by save_binary with the same count and stores its `count` bytes
    // at `address`, taking from the stream exactly the characters save_binary wrote (white
    // space before and inside the block is skipped). A character outside the alphabet, the
    // end of the stream inside the block, or a missing "=" after a block whose count is a
    // multiple of 3 throws iterators::dataflow_exception(not_base64_character); the bytes
    // decoded before it are already stored. A count of 0 reads nothing and checks nothing.
    void load_binary(void* address, std::size_t count);

protected:
    basic_text_iprimitive(IStream& is, bool no_codecvt);
    // Gives the stream its locale, precision and flags back; reads nothing.
    ~basic_text_iprimitive() = default;

    void check_stream() const {
        if (stream.fail()) throw archive_exception(archive_exception::stream_error);
    }

    IStream& stream;
    detail::saved_flags saved_flags;
    detail::saved_precision saved_precision;
    // The locale this archive imbued, if any; the XML archive keeps its UTF-8 locale here.
    detail::installed_locale installed_locale;
    detail::saved_locale saved_locale;

private:
    template <class T>
    void load_number(T& t) {
        check_stream();
        stream >> t;
    }
    // The stream's extraction of an unsigned number takes "-1" without failing and wraps it
    // to the largest value. A field this library writes unsigned never holds a sign, so a
    // minus sign there is refused at once (failbit set, archive_exception(stream_error)):
    // a count or id read as 0 or as a huge value must not be acted on.
    template <class T>
    void load_unsigned(T& t) {
        check_stream();
        const typename IStream::sentry ready(stream);  // skips leading white space
        if (ready && stream.rdbuf()->sgetc() == IStream::traits_type::to_int_type(L'-')) {
            stream.setstate(std::ios_base::failbit);
            throw archive_exception(archive_exception::stream_error);
        }
        stream >> t;
    }
    template <class T>
    void load_floating(T& t);
    template <class T>
    bool load_special(T& t, bool negative);
};

template <class IStream>
basic_text_iprimitive<IStream>::basic_text_iprimitive(IStream& is, bool no_codecvt)
    : stream(is), saved_flags(is), saved_precision(is), installed_locale(), saved_locale(is) {
    if (!no_codecvt) detail::install_facet<codecvt_null<wchar_t>>(installed_locale, is);
    is.unsetf(std::ios_base::boolalpha);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(char& t) {
    short value = 0;
    load_number(value);
    t = static_cast<char>(static_cast<unsigned short>(value) & 0xFFu);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(signed char& t) {
    short value = 0;
    load_number(value);
    t = static_cast<signed char>(static_cast<unsigned short>(value) & 0xFFu);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(unsigned char& t) {
    unsigned short value = 0;
    load_unsigned(value);
    t = static_cast<unsigned char>(value & 0xFFu);
}

template <class IStream>
void basic_text_iprimitive<IStream>::load(wchar_t& t) {
    // A negative character was written with its minus sign; unsigned extraction wraps it
    // back to the same 32 bits.
    unsigned int value = 0;
    load_number(value);
    t = static_cast<wchar_t>(value);
}

// Reads the rest of "nan" or "inf" (either case) whose first letter is next in the stream.
template <class IStream>
template <class T>
bool basic_text_iprimitive<IStream>::load_special(T& t, bool negative) {
    using traits = typename IStream::traits_type;
    auto* buffer = stream.rdbuf();
    const auto first = buffer->sgetc();
    const bool nan = first == L'n' || first == L'N';
    const char* word = nan ? "nan" : "inf";
    for (int i = 0; i < 3; ++i) {
        const auto c = buffer->sgetc();
        if (traits::eq_int_type(c, traits::eof())) {
            stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return false;
        }
        const auto lower = traits::to_char_type(c) | 0x20;
        if (lower != word[i]) {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        buffer->sbumpc();
    }
    const T magnitude =
        nan ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
    t = std::copysign(magnitude, negative ? T(-1) : T(1));
    return true;
}

template <class IStream>
template <class T>
void basic_text_iprimitive<IStream>::load_floating(T& t) {
    using traits = typename IStream::traits_type;
    check_stream();
    const auto is_letter_of_special = [](typename traits::int_type c) {
        return c == L'n' || c == L'N' || c == L'i' || c == L'I';
    };
    const typename IStream::sentry ready(stream);  // skips leading white space
    if (!ready) {
        t = 0;
        return;
    }
    try {
        auto* buffer = stream.rdbuf();
        auto c = buffer->sgetc();
        if (is_letter_of_special(c)) {
            if (!load_special(t, false)) t = 0;
            return;
        }
        if (c != L'-' && c != L'+') {
            stream >> t;
            return;
        }
        // A sign: the word or the number follows it directly.
        const bool negative = c == L'-';
        c = buffer->snextc();
        if (is_letter_of_special(c)) {
            if (!load_special(t, negative)) t = 0;
            return;
        }
        if (c == L'-' || c == L'+') {
            t = 0;
            stream.setstate(std::ios_base::failbit);
            return;
        }
        const std::ios_base::fmtflags flags = stream.flags();
        stream.unsetf(std::ios_base::skipws);
        stream >> t;
        stream.flags(flags);
        // Negation is exact, so "-0" gives negative zero and every finite value reads as
        // the stream would read it with its sign.
        if (negative) t = -t;
    } catch (const std::ios_base::failure&) {
        throw;
    } catch (...) {
        stream.setstate(std::ios_base::badbit);
    }
}

template <class IStream>
void basic_text_iprimitive<IStream>::load_binary(void* address, std::size_t count) {
    if (count == 0) return;
    check_stream();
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

extern template class basic_text_iprimitive<std::wistream>;

}  // namespace kelvo::archive

#endif
