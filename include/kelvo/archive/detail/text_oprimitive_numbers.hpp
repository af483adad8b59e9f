#ifndef KELVO_ARCHIVE_DETAIL_TEXT_OPRIMITIVE_NUMBERS_HPP
#define KELVO_ARCHIVE_DETAIL_TEXT_OPRIMITIVE_NUMBERS_HPP

// How basic_text_oprimitive writes numbers: by detail::decimal_text, collected or handed to
// the stream buffer, while the stream is in the state the archive set up; by the stream's own
// insertion otherwise. Part of basic_text_oprimitive.hpp, which includes it after the class.

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>

#include <kelvo/archive/basic_text_oprimitive.hpp>
#include <kelvo/archive/detail/decimal_text.hpp>
#include <kelvo/archive/detail/nan_payload.hpp>
#include <kelvo/archive/detail/wide_output.hpp>

namespace kelvo::archive {

template <class OStream>
inline bool basic_text_oprimitive<OStream>::direct_output(std::ios_base::fmtflags field_mask,
                                                          std::ios_base::fmtflags expected) const {
    // With unitbuf, which the sentry test below refuses too, in the one test of the flags.
    constexpr std::ios_base::fmtflags decorations =
        std::ios_base::showbase | std::ios_base::showpos | std::ios_base::showpoint |
        std::ios_base::uppercase | std::ios_base::unitbuf;
    const std::ios_base::fmtflags f = stream.flags();
    if ((f & decorations) != 0 || (f & field_mask) != expected) return false;
    if (!detail::output_sentry_idle(stream) || stream.width() != 0) return false;
    return own_locale();
}

template <class OStream>
bool basic_text_oprimitive<OStream>::compare_locale() const {
    const bool own = installed_locale != nullptr && stream.getloc() == *installed_locale;
    if (operation_open) {
        locale_known = true;
        locale_own = own;
    }
    return own;
}

template <class OStream>
template <class T>
void basic_text_oprimitive<OStream>::write_integer(T t) {
    const auto base = stream.flags() & std::ios_base::basefield;
    if (base == std::ios_base::dec || base == std::ios_base::fmtflags{}) {
        if (direct_output({}, {})) {
            char text[std::numeric_limits<T>::digits10 + 3];
            write_ascii(text, detail::decimal_text(text, t, 0));
            return;
        }
    }
    pending.hand_over();  // what was collected goes first
    insert(t);
}

template <class OStream>
template <class T>
void basic_text_oprimitive<OStream>::write_floating(T t, int precision) {
    const std::ios_base::fmtflags notation = stream.flags() & std::ios_base::floatfield;
    if (notation != std::ios_base::fmtflags{} && notation != std::ios_base::scientific) {
        // Fixed notation would drop the digits of small values (1e-300 would be written as
        // 0), and hexadecimal floating point does not read back: both take the general one.
        const std::ios_base::fmtflags callers = stream.flags();
        stream.unsetf(std::ios_base::floatfield);
        write_floating(t, precision);
        stream.flags(callers);
        return;
    }
    stream.precision(precision);
    if (direct_output(std::ios_base::floatfield, {})) {
        char text[64];
        if (const char* const end = detail::decimal_text(text, t, precision)) {
            write_ascii(text, end);
            return;
        }
    }
    pending.hand_over();  // what was collected goes first
    insert(t);
}

template <class OStream>
void basic_text_oprimitive<OStream>::save_narrow(signed char t) {
    // A narrow character is written as the 16-bit number its value widens to: -1 for 0xFF,
    // and the 16-bit pattern (ffff) in octal or hexadecimal.
    const auto value = static_cast<short>(t);
    const auto base = stream.flags() & std::ios_base::basefield;
    if (base == std::ios_base::oct || base == std::ios_base::hex) {
        save_integer(static_cast<unsigned short>(value));
    } else {
        save_integer(value);
    }
}

template <class OStream>
void basic_text_oprimitive<OStream>::save(wchar_t t) {
    const auto base = stream.flags() & std::ios_base::basefield;
    if (base == std::ios_base::oct || base == std::ios_base::hex) {
        save_integer(static_cast<std::uint32_t>(t));
    } else {
        save_integer(static_cast<std::int32_t>(t));
    }
}

template <class OStream>
void basic_text_oprimitive<OStream>::save(float t) {
    if (std::isnan(t) && detail::nan_payload(t) != detail::default_nan_payload<float>()) {
        save_nan_with_payload(t);  // before widening, which would quieten it
        return;
    }
    // Widened to double: the digits are those of the float's exact value.
    save_floating(static_cast<double>(t), std::numeric_limits<float>::max_digits10);
}

template <class OStream>
void basic_text_oprimitive<OStream>::save(double t) {
    if (std::isnan(t) && detail::nan_payload(t) != detail::default_nan_payload<double>()) {
        save_nan_with_payload(t);
        return;
    }
    save_floating(t, std::numeric_limits<double>::max_digits10);
}

template <class OStream>
void basic_text_oprimitive<OStream>::save(long double t) {
    if (std::isnan(t) && detail::nan_payload(t) != detail::default_nan_payload<long double>()) {
        save_nan_with_payload(t);
        return;
    }
    save_floating(t, std::numeric_limits<long double>::max_digits10);
}

template <class OStream>
template <class T>
void basic_text_oprimitive<OStream>::save_nan_with_payload(T t) {
    char text[32] = {};
    const char* const end =
        detail::write_nan_with_payload(text, std::signbit(t), detail::nan_payload(t));
    if (collecting() && direct_output(std::ios_base::floatfield, {})) {
        collect_number(text, end);
        return;
    }
    // The stream's insertion has no spelling of its own for a payload; whatever the caller's
    // flags, this is the one written.
    checked_save([&] { write_ascii(text, end); });
}

}  // namespace kelvo::archive

#endif
