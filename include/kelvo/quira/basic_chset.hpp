#ifndef KELVO_QUIRA_BASIC_CHSET_HPP
#define KELVO_QUIRA_BASIC_CHSET_HPP

#include <kelvo/quira/range.hpp>
#include <kelvo/quira/range_run.hpp>

namespace kelvo::quira {

// The storage of one character set: one range run. chset objects share it.
template <typename CharT>
class basic_chset {
public:
    using range_t = utility::impl::range<CharT>;
    using run_t = utility::impl::range_run<CharT>;

    bool test(CharT v) const noexcept { return rr.contains(v); }

    void set(CharT from, CharT to) { rr.set(range_t(from, to)); }
    void set(CharT v) { rr.set(range_t(v, v)); }
    void set(const range_t& r) { rr.set(r); }
    void clear(CharT from, CharT to) { rr.clear(range_t(from, to)); }
    void clear(CharT v) { rr.clear(range_t(v, v)); }
    void clear(const range_t& r) { rr.clear(r); }

    const run_t& run() const noexcept { return rr; }
    run_t& run() noexcept { return rr; }

private:
    run_t rr;
};

}  // namespace kelvo::quira

#endif
