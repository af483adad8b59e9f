// Containers that load in place: what their elements registered follows them when they move
// or is forgotten when they die.
#include <kelvo/archive/detail/basic_iarchive.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "basic_iarchive_impl.hpp"

namespace kelvo::archive::detail {

load_mark basic_iarchive::enter_container(const void* anchor, element_lister list) {
    basic_iarchive_impl& s = *pimpl_;
    const std::size_t enclosing =
        !s.open.empty() && s.open.back().parent == s.current_parent ? s.open.size() - 1 : nowhere;
    s.open.push_back(
        open_container{anchor, list, s.current_parent, enclosing, s.objects.size(), nowhere});
    if (s.containers++ == 0) s.container_floor = s.objects.size();
    return load_mark{s.objects.size(), s.sites.size(), s.given.size(), s.records.size()};
}

load_mark basic_iarchive::current_mark() const noexcept {
    const basic_iarchive_impl& s = *pimpl_;
    return load_mark{s.objects.size(), s.sites.size(), s.given.size(), s.records.size()};
}

void basic_iarchive::leave_container() noexcept {
    basic_iarchive_impl& s = *pimpl_;
    s.open.pop_back();
    // Once the outermost container is complete, nothing it loaded moves any more.
    if (--s.containers == 0) s.sites.clear();
}

namespace {

enum class fate_of : unsigned char { stays, moves, dies };

}  // namespace

// Works out first, without changing anything, what moves and what dies, and refuses a loaded
// raw pointer that would be left dangling; then moves the registrations and the pointers.
void basic_iarchive_impl::settle(const load_mark& mark, std::uintptr_t lo, std::uintptr_t hi,
                                 std::uintptr_t delta, element_fate fate) {
    const auto inside = [lo, hi](const void* p) {
        const std::uintptr_t a = address_of(p);
        return a >= lo && a < hi;
    };
    std::vector<fate_of> object_fate(objects.size() - mark.objects, fate_of::stays);
    for (std::size_t i = mark.objects; i != objects.size(); ++i) {
        const object_entry& o = objects[i];
        fate_of& f = object_fate[i - mark.objects];
        if (o.by == owner::value && inside(o.address))
            f = fate == element_fate::destroyed ? fate_of::dies : fate_of::moves;
        else if (fate != element_fate::moved && !survives(i, mark.objects, fate))
            f = fate_of::dies;
    }
    const auto target_fate = [&](const reference_site& r) {
        return r.target < mark.objects ? fate_of::stays : object_fate[r.target - mark.objects];
    };
    const auto site_fate = [&](const reference_site& r) {
        if (inside(r.location))
            return fate == element_fate::destroyed ? fate_of::dies : fate_of::moves;
        if (fate == element_fate::moved || lives_outside(r.parent, mark.objects, fate))
            return fate_of::stays;
        return fate_of::dies;
    };
    for (std::size_t j = mark.sites; j != sites.size(); ++j) {
        const reference_site& r = sites[j];
        if (r.location == nullptr) continue;
        const fate_of site = site_fate(r);
        const fate_of target = target_fate(r);
        // A pointer that lives on next to an object that dies, or one copied along with the
        // elements (to where the archive cannot follow it) while its object moves or dies.
        if ((site != fate_of::dies && target == fate_of::dies) ||
            (site == fate_of::dies && fate == element_fate::copied && target != fate_of::stays))
            fail(archive_exception::pointer_conflict);
    }
    for (std::size_t j = mark.sites; j != sites.size(); ++j) {
        reference_site& r = sites[j];
        if (r.location == nullptr) continue;
        const fate_of site = site_fate(r);
        const fate_of target = target_fate(r);
        if (site == fate_of::dies) {
            r.location = nullptr;
            continue;
        }
        if (site == fate_of::moves)
            r.location = reinterpret_cast<void*>(address_of(r.location) + delta);
        if (target == fate_of::moves) r.shift(r.location, delta);
    }
    // The pointer variables and containers inside the elements go with them.
    for (std::size_t j = mark.given; j < given.size(); ++j) {
        given_pointer& g = given[j];
        if (g.location == nullptr || !inside(g.location)) continue;
        if (fate == element_fate::destroyed)
            g.location = nullptr;
        else
            g.location = reinterpret_cast<void*>(address_of(g.location) + delta);
    }
    for (std::size_t j = mark.places; j < records.size(); ++j) {
        container_record& c = records[j];
        if (c.anchor == nullptr || !inside(c.anchor)) continue;
        if (fate == element_fate::destroyed)
            c.anchor = nullptr;
        else
            c.anchor = reinterpret_cast<const void*>(address_of(c.anchor) + delta);
    }
    for (std::size_t i = mark.objects; i != objects.size(); ++i) {
        object_entry& o = objects[i];
        switch (object_fate[i - mark.objects]) {
            case fate_of::moves:
                o.address = reinterpret_cast<void*>(address_of(o.address) + delta);
                break;
            case fate_of::dies:
                o.address = nullptr;
                o.by = owner::gone;
                break;
            case fate_of::stays:
                break;
        }
    }
}

void basic_iarchive::relocate(const load_mark& mark, const void* old_address, std::size_t size,
                              const void* new_address, element_fate fate) {
    basic_iarchive_impl& s = *pimpl_;
    if (s.objects.size() == mark.objects && s.sites.size() == mark.sites &&
        s.given.size() == mark.given && s.records.size() == mark.places)
        return;
    const std::uintptr_t lo = address_of(old_address);
    s.settle(mark, lo, lo + size, address_of(new_address) - lo, fate);
}

void basic_iarchive::forget(const load_mark& mark) {
    basic_iarchive_impl& s = *pimpl_;
    // The variables given objects inside the element die with it.
    const std::size_t element_place = s.open.empty() ? nowhere : s.open.back().record;
    for (std::size_t j = mark.given; j < s.given.size(); ++j) {
        given_pointer& g = s.given[j];
        if (element_place == nowhere || g.where.container != element_place) continue;
        g.location = nullptr;
        g.dropped = true;
    }
    if (s.objects.size() == mark.objects && s.sites.size() == mark.sites &&
        s.given.size() == mark.given && s.records.size() == mark.places)
        return;
    s.settle(mark, 0, 0, 0, element_fate::destroyed);
}

// The record of the open container `j`, made (with those of the open containers it lies in)
// the first time a variable inside it is given an object.
std::size_t basic_iarchive_impl::record_of(std::size_t j) {
    std::vector<std::size_t> chain;  // without a record yet, innermost first
    for (std::size_t k = j; k != nowhere && open[k].record == nowhere; k = open[k].enclosing)
        chain.push_back(k);
    records.reserve(records.size() + chain.size());
    for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
        open_container& c = open[*k];
        const place outer = c.enclosing != nowhere ? place{open[c.enclosing].record, no_parent}
                                                   : place{nowhere, c.parent};
        records.push_back(container_record{c.anchor, c.list, outer, c.begun});
        c.record = records.size() - 1;
    }
    return open[j].record;
}

}  // namespace kelvo::archive::detail
