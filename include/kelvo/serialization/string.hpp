#ifndef KELVO_SERIALIZATION_STRING_HPP
#define KELVO_SERIALIZATION_STRING_HPP

#include <kelvo/config.hpp>

// std::string and std::wstring are values every archive stores itself (a length and the
// characters); nothing more is needed for them than this header's includes. std::u16string
// and std::u32string are stored by the serializers below.
#include <cstddef>
#include <cstdint>
#include <string>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization::detail {

inline bool is_surrogate(std::uint32_t c) noexcept {
    return c >= 0xD800 && c <= 0xDFFF;
}
inline bool is_scalar_value(std::uint32_t c) noexcept {
    return c <= 0x10FFFF && !is_surrogate(c);
}

[[noreturn]] inline void refuse_string_unit() {
    throw archive_exception(archive_exception::stream_error);
}

// The characters of UTF-16 text as wide characters. A surrogate that is not part of a pair
// is kept as its own value, which the XML writer refuses as a character XML forbids.
template <class Tr, class A>
std::wstring code_points_of(const std::basic_string<char16_t, Tr, A>& s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i != s.size(); ++i) {
        const std::uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 != s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) +
                                               (std::uint32_t{s[i + 1]} - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return out;
}

// Text read back from XML as UTF-16; anything but a Unicode scalar value is refused.
template <class Tr, class A>
void utf16_from_code_points(const std::wstring& w, std::basic_string<char16_t, Tr, A>& s) {
    std::basic_string<char16_t, Tr, A> out;
    out.reserve(w.size());
    for (const wchar_t wc : w) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (!is_scalar_value(c)) refuse_string_unit();
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    s.swap(out);
}

// std::u16string and std::u32string. On the binary archive: a "count" of units, then the units
// as one raw block. On the text archive: a wide string holding one character per unit, of the
// unit's value (a UTF-16 unit above 0xFFFF is refused on loading). On the XML archive: the
// text, as its characters (UTF-16 decoded); a string XML cannot hold (an unpaired surrogate, a
// UTF-32 value that is no character) is refused on saving like such a std::wstring, with
// xml_archive_exception::invalid_xml_character, and a loaded character that is no Unicode
// scalar value with stream_error.
template <class Ch, class Tr, class A>
struct unicode_string_serializer {
    using string_type = std::basic_string<Ch, Tr, A>;

    template <class Archive>
    static void save(Archive& ar, const string_type& s) {
        if constexpr (Archive::bitwise_arrays) {
            save_count(ar, s.size());
            save_elements(ar, s.data(), s.size());
        } else if constexpr (Archive::requires_names && sizeof(Ch) == 2) {
            save_value(ar, code_points_of(s));
        } else {
            save_value(ar, std::wstring(s.begin(), s.end()));
        }
    }
    template <class Archive>
    static void load(Archive& ar, string_type& s) {
        if constexpr (Archive::bitwise_arrays) {
            load_vector(ar, s);
            return;
        } else {
            std::wstring w;
            load_value(ar, w);
            if constexpr (Archive::requires_names && sizeof(Ch) == 2) {
                utf16_from_code_points(w, s);
            } else {
                string_type out;
                out.reserve(w.size());
                for (const wchar_t wc : w) {
                    const auto c = static_cast<std::uint32_t>(wc);
                    if (sizeof(Ch) == 2 ? c > 0xFFFF
                                        : Archive::requires_names && !is_scalar_value(c))
                        refuse_string_unit();
                    out.push_back(static_cast<Ch>(c));
                }
                s.swap(out);
            }
        }
    }
};

}  // namespace kelvo::serialization::detail

namespace kelvo::serialization {

template <class Tr, class A>
struct value_serializer<std::basic_string<char16_t, Tr, A>>
    : detail::unicode_string_serializer<char16_t, Tr, A> {};
template <class Tr, class A>
struct value_serializer<std::basic_string<char32_t, Tr, A>>
    : detail::unicode_string_serializer<char32_t, Tr, A> {};

}  // namespace kelvo::serialization

#endif
