#ifndef KELVO_ARCHIVE_CODECVT_NULL_HPP
#define KELVO_ARCHIVE_CODECVT_NULL_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <cwchar>
#include <locale>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive {

// A pass-through conversion facet: each character reaches the external side as its own bytes.
template <class Ch>
class codecvt_null;

// Writes each wide character as its 4 bytes in native byte order and reads them back the
// same way, so text and binary archives reach a file unchanged whatever the user's locale.
// Every 32-bit value passes, valid character or not; the facet never fails and keeps no
// state. It is filed under the id of its base and so replaces a locale's wide conversion.
template <>
class KELVO_WSERIALIZATION_DECL codecvt_null<wchar_t>
    : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    // `no_locale_manage` is the standard facet reference count; 0 lets the locale own it.
    explicit codecvt_null(std::size_t no_locale_manage = 0)
        : std::codecvt<wchar_t, char, std::mbstate_t>(no_locale_manage) {}
    ~codecvt_null() override;

protected:
    result do_out(state_type& state, const intern_type* from, const intern_type* from_end,
                  const intern_type*& from_next, extern_type* to, extern_type* to_end,
                  extern_type*& to_next) const override;
    result do_in(state_type& state, const extern_type* from, const extern_type* from_end,
                 const extern_type*& from_next, intern_type* to, intern_type* to_end,
                 intern_type*& to_next) const override;
    int do_encoding() const noexcept override;
    // Counts whole 4-byte units. A file stream asks for this when its locale is changed in
    // the middle of reading (as an archive's destruction does), to find the byte position
    // that matches its read position; the base's measure would give a wrong one.
    int do_length(state_type& state, const extern_type* from, const extern_type* end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override;
};

}  // namespace kelvo::archive

#endif
