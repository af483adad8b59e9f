#ifndef KELVO_QUIRA_RANGE_HPP
#define KELVO_QUIRA_RANGE_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <limits>

namespace kelvo::quira::utility::impl {

// A closed interval of character values, low to high inclusive.
template <typename CharT>
struct range {
    range() noexcept = default;
    range(CharT low_, CharT high_) noexcept : low(low_), high(high_) {}

    bool is_valid() const noexcept { return low <= high; }
    bool includes(CharT v) const noexcept { return low <= v && v <= high; }
    bool includes(const range& r) const noexcept { return low <= r.low && r.high <= high; }

    // True when the two intervals overlap or touch, so that their union is one interval.
    // The one-off steps are skipped at the ends of the value range, so nothing overflows.
    bool is_mergeable(const range& r) const noexcept {
        const bool reaches_down =
            low == std::numeric_limits<CharT>::min() || static_cast<CharT>(low - 1) <= r.high;
        const bool reaches_up =
            high == std::numeric_limits<CharT>::max() || r.low <= static_cast<CharT>(high + 1);
        return reaches_down && reaches_up;
    }

    // Widens this interval to cover r as well.
    void merge(const range& r) noexcept {
        low = std::min(low, r.low);
        high = std::max(high, r.high);
    }

    friend bool operator==(const range& a, const range& b) noexcept {
        return a.low == b.low && a.high == b.high;
    }
    friend bool operator!=(const range& a, const range& b) noexcept { return !(a == b); }

    CharT low{};
    CharT high{};
};

}  // namespace kelvo::quira::utility::impl

#endif
