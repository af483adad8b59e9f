#ifndef KELVO_FUZZ_OWNERSHIP_COMPARE_HPP
#define KELVO_FUZZ_OWNERSHIP_COMPARE_HPP

// Deep equality of two ownership graphs (ownership_graph.hpp): the same parts in the same
// order, equal values, and identity as a one-to-one pairing of the objects of both graphs
// (identity_map): two pointers that share an object in one graph share the corresponding one
// in the other, a pointer to an object held by value points at the corresponding object held
// by value, and shared objects have as many owners in both (one control block each).

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "graph_compare.hpp"
#include "ownership_graph.hpp"

namespace kelvo_fuzz {

class ownership_matcher {
public:
    // Objects held by value at the same place of both graphs.
    bool same(const piece& a, const piece& b) {
        return ids_.place(&a, &b, typeid(piece)) && same_piece(a, b);
    }
    bool same(const holder& a, const holder& b) {
        return same(a.first, b.first) && same(a.nested.deep, b.nested.deep);
    }
    bool same(const mover& a, const mover& b) {
        return same(a.inner, b.inner) && same(a.owned, b.owned);
    }
    bool same(const queue_keeper& a, const queue_keeper& b) {
        return same(a.queue, b.queue) && same(a.inner, b.inner);
    }
    bool same(const copy_keeper& a, const copy_keeper& b) {
        return same(a.inner, b.inner) && same(a.owned, b.owned);
    }
    // `b` is the loaded gem: its virtual base was loaded once.
    bool same(const gem& a, const gem& b) {
        return same(a.core, b.core) && a.left == b.left && a.right == b.right && b.loads == 1;
    }
    bool same(const ring& a, const ring& b) {
        return ids_.place(&a, &b, typeid(figure)) && same_figure(a, b);
    }
    template <class T>
    bool same(const std::vector<T>& a, const std::vector<T>& b) {
        return same_range(a, b);
    }
    template <class T>
    bool same(const std::list<T>& a, const std::list<T>& b) {
        return same_range(a, b);
    }
    template <class T>
    bool same(const std::deque<T>& a, const std::deque<T>& b) {
        return same_range(a, b);
    }
    bool same(const std::map<int, copy_keeper>& a, const std::map<int, copy_keeper>& b) {
        if (a.size() != b.size()) return false;
        bool ok = true;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            ok = i->first == j->first && same(i->second, j->second) && ok;
        return ok;
    }

    // Pointers: both null, or paired objects of equal value. The values are compared first,
    // so that a loaded pointer into freed memory is read (and the address sanitizer reports
    // it) even where the pairing would fail.
    bool same(const piece* a, const piece* b) {
        if (a == nullptr || b == nullptr) return a == b;
        bool fresh = false;
        return same_piece(*a, *b) && ids_.pair(a, b, typeid(piece), fresh);
    }
    bool same(const figure* a, const figure* b) {
        if (a == nullptr || b == nullptr) return a == b;
        if (!same_figure(*a, *b)) return false;
        bool fresh = false;
        if (!ids_.pair(dynamic_cast<const void*>(a), dynamic_cast<const void*>(b), typeid(figure),
                       fresh))
            return false;
        const auto* ra = dynamic_cast<const route*>(a);
        return !fresh || ra == nullptr || same(ra->stops, dynamic_cast<const route&>(*b).stops);
    }
    template <class T>
    bool same(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
        return same(a.get(), b.get());
    }
    template <class T>
    bool same(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
        return same(a.get(), b.get()) && a.use_count() == b.use_count() && shares_itself(a) &&
               shares_itself(b);
    }
    template <class T>
    bool same(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) {
        return a.use_count() == b.use_count() && same(a.lock(), b.lock());
    }

private:
    // A figure owned by shared_ptrs gives one of their control block from shared_from_this().
    static bool shares_itself(const std::shared_ptr<piece>&) { return true; }
    static bool shares_itself(const std::shared_ptr<figure>& p) {
        if (p == nullptr) return true;
        const std::shared_ptr<figure> self = p->weak_from_this().lock();
        return self != nullptr && !self.owner_before(p) && !p.owner_before(self);
    }
    static bool same_piece(const piece& a, const piece& b) {
        return a.key == b.key && a.note == b.note;
    }
    static bool same_figure(const figure& a, const figure& b) {
        if (typeid(a) != typeid(b) || a.key != b.key) return false;
        if (const auto* ra = dynamic_cast<const ring*>(&a))
            return same_value(ra->radius, dynamic_cast<const ring&>(b).radius);
        if (const auto* pa = dynamic_cast<const plate*>(&a))
            return pa->width == dynamic_cast<const plate&>(b).width;
        return dynamic_cast<const route&>(a).stops.size() ==
               dynamic_cast<const route&>(b).stops.size();
    }

    // Every element is compared, even after a difference.
    template <class C>
    bool same_range(const C& a, const C& b) {
        if (a.size() != b.size()) return false;
        bool ok = true;
        auto j = b.begin();
        for (auto i = a.begin(); i != a.end(); ++i, ++j)
            ok = same(*i, *j) && ok;
        return ok;
    }

    identity_map ids_;
};

namespace ownership_compare_detail {

template <std::size_t... K>
bool same_slots(ownership_matcher& m, const ownership_graph& a, const ownership_graph& b,
                std::index_sequence<K...>) {
    bool ok = true;
    ((ok = m.same(std::get<K>(a.slots), std::get<K>(b.slots)) && ok), ...);
    return ok;
}

}  // namespace ownership_compare_detail

// Whether two ownership graphs are equal, identity and sharing included. Every part is
// compared even after a difference, so that every loaded pointer is followed.
inline bool same_ownership_graph(const ownership_graph& a, const ownership_graph& b) {
    if (a.order != b.order) return false;
    ownership_matcher m;
    return ownership_compare_detail::same_slots(m, a, b, std::make_index_sequence<part_kinds>{});
}

}  // namespace kelvo_fuzz

#endif
