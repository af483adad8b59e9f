#ifndef KELVO_QUIRA_RANGE_RUN_HPP
#define KELVO_QUIRA_RANGE_RUN_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <cstddef>
#include <vector>

#include <kelvo/quira/range.hpp>

namespace kelvo::quira::utility::impl {

// A set of character values as a sorted vector of intervals that neither overlap nor touch
// (a.high + 1 < b.low for neighbours), so every set has one, minimal representation.
template <typename CharT>
class range_run {
public:
    using range_t = range<CharT>;
    using storage_t = std::vector<range_t>;
    using iterator = typename storage_t::iterator;
    using const_iterator = typename storage_t::const_iterator;

    // True if v is in the set. A binary search; allocates nothing.
    bool contains(CharT v) const noexcept {
        if (run.empty()) return false;
        const auto f = find(v);
        if (f != run.end() && f->includes(v)) return true;
        if (f == run.begin()) return false;
        return std::prev(f)->includes(v);
    }

    // Adds every value of r. An interval with low above high holds nothing and is ignored.
    void set(const range_t& r) {
        if (!r.is_valid()) return;
        if (run.empty()) {
            run.push_back(r);
            return;
        }
        const auto f = find(r.low);
        if (f != run.end() && f->includes(r)) return;
        if (f != run.begin()) {
            const auto p = std::prev(f);
            if (p->includes(r)) return;
            if (p->is_mergeable(r)) {
                merge(p, r);
                return;
            }
        }
        if (f != run.end() && f->is_mergeable(r)) {
            merge(f, r);
            return;
        }
        run.insert(f, r);
    }

    // Widens the interval at `target` by r, then absorbs the following intervals that have
    // become mergeable with it.
    void merge(iterator target, const range_t& r) {
        target->merge(r);
        auto i = std::next(target);
        while (i != run.end() && target->is_mergeable(*i)) {
            target->merge(*i);
            ++i;
        }
        run.erase(std::next(target), i);
    }

    // Removes every value of r. An interval with low above high holds nothing and is ignored.
    void clear(const range_t& r) {
        if (!r.is_valid() || run.empty()) return;
        auto f = find(r.low);
        if (f != run.begin()) {
            const auto p = std::prev(f);
            // Here p->low < r.low, so r.low - 1 does not overflow.
            if (p->includes(r.low)) {
                if (r.high < p->high) {
                    const range_t upper(static_cast<CharT>(r.high + 1), p->high);
                    p->high = static_cast<CharT>(r.low - 1);
                    run.insert(f, upper);
                    return;
                }
                p->high = static_cast<CharT>(r.low - 1);
            }
        }
        auto i = f;
        while (i != run.end() && i->high <= r.high)
            ++i;
        // Here r.high < i->high, so r.high + 1 does not overflow.
        if (i != run.end() && i->low <= r.high) i->low = static_cast<CharT>(r.high + 1);
        run.erase(f, i);
    }

    // Empties the set.
    void clear() noexcept { run.clear(); }

    void swap(range_run& other) noexcept { run.swap(other.run); }

    bool empty() const noexcept { return run.empty(); }
    std::size_t size() const noexcept { return run.size(); }
    const_iterator begin() const noexcept { return run.begin(); }
    const_iterator end() const noexcept { return run.end(); }

    // The intervals in ascending order.
    const storage_t& ranges() const noexcept { return run; }

private:
    // The first interval whose low is not below v.
    const_iterator find(CharT v) const noexcept {
        return std::lower_bound(run.begin(), run.end(), v,
                                [](const range_t& r, CharT x) { return r.low < x; });
    }
    iterator find(CharT v) noexcept {
        return std::lower_bound(run.begin(), run.end(), v,
                                [](const range_t& r, CharT x) { return r.low < x; });
    }

    storage_t run;
};

}  // namespace kelvo::quira::utility::impl

#endif
