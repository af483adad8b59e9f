#ifndef KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP
#define KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP

#include <algorithm>
#include <cstddef>
#include <utility>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>

// The shapes of the standard containers in an archive: a "count" element, then one "item"
// element per element in iteration order (a contiguous arithmetic run goes out as one raw
// block on the binary archive). Loading never trusts the count with memory: storage grows as
// elements arrive.
namespace kelvo::archive::detail {

// How many elements' worth of storage a load commits before any element arrived.
template <class T>
constexpr std::size_t initial_capacity(std::size_t count) noexcept {
    constexpr std::size_t budget = 64 * 1024;  // bytes
    constexpr std::size_t cap = budget / sizeof(T) > 0 ? budget / sizeof(T) : 1;
    return count < cap ? count : cap;
}

template <class Archive, class C>
void save_range(Archive& ar, const C& c) {
    save_count(ar, static_cast<std::size_t>(std::distance(c.begin(), c.end())));
    for (const auto& x : c)
        save_named(ar, "item", x);
}

// list, deque: each element is made at the back and loaded in place.
template <class Archive, class C>
void load_at_back(Archive& ar, C& c) {
    c.clear();
    const std::size_t n = load_count(ar);
    element_watch watch(ar);
    for (std::size_t i = 0; i != n; ++i) {
        c.emplace_back();
        load_named(ar, "item", c.back());
        watch.next();
    }
}

// vector: grows geometrically but never beyond what arrived; elements that moved with a
// reallocation take their tracked objects along.
template <class Archive, class V>
void load_vector(Archive& ar, V& v) {
    using T = typename V::value_type;
    basic_iarchive& core = ar;
    v.clear();
    const std::size_t n = load_count(ar);
    if constexpr (Archive::bitwise_arrays && std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        const std::size_t chunk = initial_capacity<T>(n);
        for (std::size_t done = 0; done != n;) {
            const std::size_t k = std::min(chunk, n - done);
            v.resize(done + k);
            ar.load_binary(v.data() + done, k * sizeof(T));
            core.note_item_read();
            done += k;
        }
    } else {
        const std::size_t first = core.object_count();
        element_watch watch(ar);
        v.reserve(initial_capacity<T>(n));
        for (std::size_t i = 0; i != n; ++i) {
            if (v.size() == v.capacity()) {
                const T* old = v.data();
                const std::size_t size = v.size();
                v.reserve(std::min(n, std::max<std::size_t>(2 * v.capacity(), 16)));
                if (old != v.data() && core.object_count() != first)
                    core.relocate(first, old, size * sizeof(T), v.data());
            }
            v.emplace_back();
            load_named(ar, "item", v.back());
            watch.next();
        }
    }
}

// Associative containers: each element is loaded into `Tmp` (the element type with a
// non-const key) and moved in. A duplicate key in a unique container is dropped.
template <class Tmp, class Archive, class C>
void load_inserted(Archive& ar, C& c) {
    basic_iarchive& core = ar;
    c.clear();
    const std::size_t n = load_count(ar);
    element_watch watch(ar);
    for (std::size_t i = 0; i != n; ++i) {
        Tmp tmp{};
        const std::size_t mark = core.object_count();
        load_named(ar, "item", tmp);
        const std::size_t before = c.size();
        const auto it = c.emplace_hint(c.end(), std::move(tmp));
        if (core.object_count() != mark) {
            void* moved =
                c.size() != before ? const_cast<void*>(static_cast<const void*>(&*it)) : nullptr;
            core.relocate(mark, &tmp, sizeof(Tmp), moved);
        }
        watch.next();
    }
}

}  // namespace kelvo::archive::detail

#endif
