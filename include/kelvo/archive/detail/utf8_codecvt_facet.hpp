#ifndef KELVO_ARCHIVE_DETAIL_UTF8_CODECVT_FACET_HPP
#define KELVO_ARCHIVE_DETAIL_UTF8_CODECVT_FACET_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// The number of continuation octets (0 to 5) of the UTF-8 form of `word`, for a wide
// character of `Size` bytes. Only 4-byte wide characters are provided.
template <std::size_t Size>
unsigned int get_cont_octet_out_count_impl(wchar_t word);

template <>
inline unsigned int get_cont_octet_out_count_impl<4>(wchar_t word) {
    const auto w = static_cast<std::uint32_t>(word);
    if (w < 0x80) return 0;
    if (w < 0x800) return 1;
    if (w < 0x10000) return 2;
    if (w < 0x200000) return 3;
    if (w < 0x4000000) return 4;
    return 5;
}

// Encodes wide characters as UTF-8 of up to 6 octets (every value 0 to 0x7FFFFFFF has a
// form) and decodes such octets. By default only the structure of a sequence is checked:
// overlong forms, surrogates and values above 0x10FFFF pass as they are. In strict mode the
// facet takes only well-formed UTF-8 (the shortest form of a value up to 0x10FFFF that is
// not a surrogate) and refuses the rest as it refuses a broken sequence; on output it
// refuses surrogates and values above 0x10FFFF. The conversions are stateless: an incomplete
// sequence at the end of the input is left unconsumed for the next call.
class KELVO_WSERIALIZATION_DECL utf8_codecvt_facet
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    // What a sequence must be beyond its structure.
    enum checking { structure_only, strict };

    // `no_locale_manage` is the standard facet reference count; 0 lets the locale own it.
    explicit utf8_codecvt_facet(std::size_t no_locale_manage = 0, checking mode_ = structure_only)
        : std::codecvt<wchar_t, char, std::mbstate_t>(no_locale_manage), mode(mode_) {}
    ~utf8_codecvt_facet() override;

    bool is_strict() const noexcept { return mode == strict; }

    // Whether a conversion has ever returned `error`. A file stream hands no such error to
    // its reader (the standard file buffer reports octets it cannot convert near the end of
    // a file as the end of the input), so a reader that must tell malformed text from a
    // short one asks its facet.
    bool has_refused() const noexcept { return refused.load(std::memory_order_relaxed); }

    // Octets in the sequence that `lead` starts: 1 to 5 by the lead's range, 6 for 0xFC to
    // 0xFF and for the continuation octets 0x80 to 0xBF.
    static unsigned int get_octet_count(unsigned char lead) noexcept {
        if (lead < 0x80) return 1;
        if (lead < 0xC0) return 6;
        if (lead < 0xE0) return 2;
        if (lead < 0xF0) return 3;
        if (lead < 0xF8) return 4;
        if (lead < 0xFC) return 5;
        return 6;
    }

    // Continuation octets in the UTF-8 form of `word`.
    unsigned int get_cont_octet_out_count(wchar_t word) const noexcept {
        return get_cont_octet_out_count_impl<sizeof(wchar_t)>(word);
    }

protected:
    result do_out(state_type& state, const intern_type* from, const intern_type* from_end,
                  const intern_type*& from_next, extern_type* to, extern_type* to_end,
                  extern_type*& to_next) const override;
    result do_unshift(state_type& state, extern_type* to, extern_type* to_end,
                      extern_type*& to_next) const override;
    result do_in(state_type& state, const extern_type* from, const extern_type* from_end,
                 const extern_type*& from_next, intern_type* to, intern_type* to_end,
                 intern_type*& to_next) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    // Octets from `from` that hold at most `max` whole characters; only leads are examined,
    // except in strict mode, where the count stops before a sequence do_in refuses.
    int do_length(state_type& state, const extern_type* from, const extern_type* end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override;

private:
    checking mode;
    // Set by the first conversion that returns `error`; nothing else changes the facet, and
    // the conversions never read it.
    mutable std::atomic<bool> refused{false};
};

}  // namespace kelvo::archive::detail

#endif
