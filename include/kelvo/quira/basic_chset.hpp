#ifndef KELVO_QUIRA_BASIC_CHSET_HPP
#define KELVO_QUIRA_BASIC_CHSET_HPP

#include <kelvo/config.hpp>

#include <cstdint>

#include <kelvo/quira/range.hpp>
#include <kelvo/quira/range_run.hpp>

namespace kelvo::quira {

// The storage of one character set: one range run, and a bitmap of the values 0-127 kept in
// step with it, so that the common ASCII characters need no search. chset objects share it.
template <typename CharT>
class basic_chset {
public:
    using range_t = utility::impl::range<CharT>;
    using run_t = utility::impl::range_run<CharT>;

    bool test(CharT v) const noexcept {
        const auto wide = static_cast<long long>(v);
        if (wide >= 0 && wide <= 127) {
            const auto u = static_cast<unsigned>(wide);
            return ((ascii[u >> 6] >> (u & 63u)) & 1u) != 0;
        }
        return rr.contains(v);
    }

    void set(CharT from, CharT to) { set(range_t(from, to)); }
    void set(CharT v) { set(range_t(v, v)); }
    void set(const range_t& r) {
        rr.set(r);
        mark(r, true);
    }
    void clear(CharT from, CharT to) { clear(range_t(from, to)); }
    void clear(CharT v) { clear(range_t(v, v)); }
    void clear(const range_t& r) {
        rr.clear(r);
        mark(r, false);
    }

    // Replaces the intervals with those of r.
    void swap_run(run_t& r) {
        rr.swap(r);
        ascii[0] = ascii[1] = 0;
        for (const range_t& each : rr)
            mark(each, true);
    }

    const run_t& run() const noexcept { return rr; }

private:
    // Sets or clears the bits of the values 0-127 that r holds (none if r is empty).
    void mark(const range_t& r, bool on) noexcept {
        const auto low_value = static_cast<long long>(r.low);
        const auto high_value = static_cast<long long>(r.high);
        if (!r.is_valid() || high_value < 0 || low_value > 127) return;
        const unsigned low = low_value < 0 ? 0u : static_cast<unsigned>(low_value);
        const unsigned high = high_value > 127 ? 127u : static_cast<unsigned>(high_value);
        for (unsigned c = low; c <= high; ++c) {
            const std::uint64_t bit = std::uint64_t{1} << (c & 63u);
            if (on) {
                ascii[c >> 6] |= bit;
            } else {
                ascii[c >> 6] &= ~bit;
            }
        }
    }

    run_t rr;
    std::uint64_t ascii[2] = {0, 0};
};

}  // namespace kelvo::quira

#endif
