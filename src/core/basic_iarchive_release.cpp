// What a failed top-level load undoes: the pointer variables it assigned are set to null and
// the objects it made that nobody owns are freed.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

// Records that the variable at `site` was given an object of this top-level load. Kept only
// as far as memory allows: a variable not recorded is only left as it is if the load fails.
void basic_iarchive_impl::give(pointer_kind kind, void* site, const site_ops* ops,
                               std::size_t target, void* created,
                               const extended_type_info* created_type) noexcept {
    if (site == nullptr || ops == nullptr || ops->reset == nullptr) return;
    try {
        const place where = current_place();
        const std::uintptr_t a = address_of(site);
        bool anchored = true;  // elements of containers are loaded in place
        if (where.container == nowhere && where.object == no_parent) {
            anchored = a >= target_lo && a < target_hi;
        } else if (where.container == nowhere) {
            const address_range f = footprint(where.object);
            anchored = a >= f.lo && a < f.hi;
        }
        given.push_back(
            given_pointer{site, ops, kind, anchored, false, where, target, created,
                          created_type});
    } catch (...) {
    }
}

void basic_iarchive_impl::release_failed() noexcept {
    try {
        release_unowned();
    } catch (...) {
        // Out of memory for the bookkeeping: what the load made stays as it is.
    }
    given.clear();
    records.clear();
}

namespace {

bool covers(const std::vector<address_range>& ranges, std::uintptr_t a) noexcept {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), a,
                                  [](std::uintptr_t x, const address_range& r) { return x < r.lo; });
    return after != ranges.begin() && a < std::prev(after)->hi;
}

}  // namespace

// A failed top-level load leaves no object it made that nobody owns, and no variable it
// assigned pointing at one. Which of the variables it gave objects still exist is worked out
// first, before anything changes: a variable exists if it lies inside something that exists,
// the target of the load, an object the archive keeps, one that a raw pointer made and
// nobody took over, one whose unique_ptr exists, or among the present elements of a container
// that exists. A variable the archive cannot place so (a local of a serialize function, a
// container copied away) is never touched. Then every such variable that is a raw pointer or
// shared_ptr is set to null, while the objects the archive keeps stay alive; unique_ptrs
// keep their objects. Last, the objects raw pointers made that nobody took over are freed,
// and the archive lets go of the objects it kept, which frees the cycles of shared_ptrs.
void basic_iarchive_impl::release_unowned() {
    const std::size_t floor = operation_floor;
    const std::size_t count = objects.size() - floor;
    std::vector<std::size_t> owner_of(count, nowhere);  // the unique_ptr that took it
    std::vector<std::size_t> maker_of(count, nowhere);  // the raw pointer that made it
    for (std::size_t k = 0; k != given.size(); ++k) {
        const given_pointer& g = given[k];
        if (g.target == no_parent || g.target < floor) continue;
        if (g.kind == pointer_kind::unique)
            owner_of[g.target - floor] = k;
        else if (g.kind == pointer_kind::raw && g.created != nullptr)
            maker_of[g.target - floor] = k;
    }
    std::vector<char> object_alive(count, 0);
    std::vector<char> record_alive(records.size(), 0);
    std::vector<std::vector<address_range>> elements(records.size());
    std::vector<char> listed(records.size(), 0);
    const auto in_place = [&](std::uintptr_t a, const place& p) {
        if (p.container != nowhere) {
            if (!record_alive[p.container]) return false;
            if (!listed[p.container]) {
                const container_record& c = records[p.container];
                c.list(c.anchor, elements[p.container]);
                std::sort(elements[p.container].begin(), elements[p.container].end(),
                          [](const address_range& x, const address_range& y) { return x.lo < y.lo; });
                listed[p.container] = 1;
            }
            return covers(elements[p.container], a);
        }
        if (p.object != no_parent) {
            if (p.object < floor || !object_alive[p.object - floor]) return false;
            const address_range f = footprint(p.object);
            return a >= f.lo && a < f.hi;
        }
        return a >= target_lo && a < target_hi;
    };
    const auto reachable = [&](const given_pointer& g) {
        return g.location != nullptr && in_place(address_of(g.location), g.where);
    };
    const auto place_alive = [&](const place& p) {
        if (p.container != nowhere) return record_alive[p.container] != 0;
        if (p.object != no_parent) return p.object >= floor && object_alive[p.object - floor] != 0;
        return true;
    };
    // What a container or an object depends on began before it: evaluated in that order,
    // each finds what it depends on settled.
    std::vector<std::size_t> order(records.size());
    for (std::size_t r = 0; r != order.size(); ++r)
        order[r] = r;
    // Among containers begun at once, the one recorded first encloses the others.
    std::sort(order.begin(), order.end(), [this](std::size_t x, std::size_t y) {
        return records[x].begun != records[y].begun ? records[x].begun < records[y].begun : x < y;
    });
    std::size_t next_record = 0;
    for (std::size_t i = floor;; ++i) {
        for (; next_record != order.size() && records[order[next_record]].begun <= i;
             ++next_record) {
            const std::size_t r = order[next_record];
            const container_record& c = records[r];
            record_alive[r] = c.anchor != nullptr && c.list != nullptr &&
                              in_place(address_of(c.anchor), c.outer);
        }
        if (i == objects.size()) break;
        const object_entry& o = objects[i];
        bool alive = false;
        if (o.holder != nullptr && !waits_for_owner(o))
            alive = true;
        else if (owner_of[i - floor] != nowhere) {
            // The unique_ptr exists and still holds what it was given.
            const given_pointer& u = given[owner_of[i - floor]];
            alive = reachable(u) && u.ops->get != nullptr && u.ops->get(u.location) == u.created;
        }
        else if (maker_of[i - floor] != nowhere)
            alive = true;  // until it is freed below
        object_alive[i - floor] = alive;
    }
    std::vector<char> reached(given.size(), 0);
    for (std::size_t k = 0; k != given.size(); ++k)
        reached[k] = reachable(given[k]);

    // A made object is freed when its raw pointer is found, or died with what held it. One
    // whose variable the archive cannot find in a place that still exists (a local of a
    // serialize function, a key of an associative container) may have been taken over by the
    // application's own code, and is left to it.
    std::vector<std::pair<void*, const extended_type_info*>> unowned;
    for (std::size_t k = 0; k != given.size(); ++k) {
        const given_pointer& g = given[k];
        if (g.kind != pointer_kind::raw || g.created == nullptr) continue;
        const bool died = g.dropped || (g.anchored && !place_alive(g.where));
        if (!reached[k] && !died) continue;
        if (g.target != no_parent && g.target >= floor &&
            (owner_of[g.target - floor] != nowhere ||
             (objects[g.target].holder != nullptr && !waits_for_owner(objects[g.target]))))
            continue;
        unowned.emplace_back(g.created, g.created_type);
    }
    std::vector<std::shared_ptr<void>> kept;
    kept.reserve(count);
    for (std::size_t i = floor; i != objects.size(); ++i) {
        object_entry& o = objects[i];
        if (o.holder != nullptr) kept.push_back(std::move(o.holder));
        o.address = nullptr;
        o.by = owner::gone;
    }
    for (std::size_t k = given.size(); k-- != 0;) {
        const given_pointer& g = given[k];
        if (reached[k] && g.kind != pointer_kind::unique) g.ops->reset(g.location);
    }
    for (const auto& [object, type] : unowned)
        type->destroy(object);
    while (!kept.empty())
        kept.pop_back();
}

}  // namespace kelvo::archive::detail
