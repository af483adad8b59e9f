#include <kelvo/archive/codecvt_null.hpp>

#include <algorithm>
#include <cstring>

namespace kelvo::archive {

namespace {
constexpr std::ptrdiff_t unit = sizeof(wchar_t);
}  // namespace

codecvt_null<wchar_t>::~codecvt_null() = default;

// Both directions copy as many whole characters as fit in one block; the results and next
// pointers are those of converting one character at a time.
std::codecvt_base::result codecvt_null<wchar_t>::do_out(state_type&, const intern_type* from,
                                                        const intern_type* from_end,
                                                        const intern_type*& from_next,
                                                        extern_type* to, extern_type* to_end,
                                                        extern_type*& to_next) const {
    const std::ptrdiff_t count = std::min(from_end - from, (to_end - to) / unit);
    if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count * unit));
    from_next = from + count;
    to_next = to + count * unit;
    return from_next == from_end ? ok : partial;
}

std::codecvt_base::result codecvt_null<wchar_t>::do_in(state_type&, const extern_type* from,
                                                       const extern_type* from_end,
                                                       const extern_type*& from_next,
                                                       intern_type* to, intern_type* to_end,
                                                       intern_type*& to_next) const {
    const std::ptrdiff_t count = std::min(to_end - to, (from_end - from) / unit);
    if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count * unit));
    from_next = from + count * unit;
    to_next = to + count;
    // A full output is not a shortage; only a trailing fragment of 1 to 3 bytes is.
    if (to_next != to_end && from_next != from_end) return partial;
    return ok;
}

int codecvt_null<wchar_t>::do_encoding() const noexcept {
    return static_cast<int>(unit);
}

int codecvt_null<wchar_t>::do_length(state_type&, const extern_type* from, const extern_type* end,
                                     std::size_t max) const {
    const auto whole = static_cast<std::size_t>((end - from) / unit);
    return static_cast<int>(std::min(whole, max) * static_cast<std::size_t>(unit));
}

int codecvt_null<wchar_t>::do_max_length() const noexcept {
    return do_encoding();
}

}  // namespace kelvo::archive
