#ifndef KELVO_SERIALIZATION_VALARRAY_HPP
#define KELVO_SERIALIZATION_VALARRAY_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <valarray>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/detail/traits.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization::detail {

// Moves the first `loaded` elements of v into a valarray of `size` elements (copying them when
// their move assignment might throw) and tells the archive while both are alive.
template <class T>
void grow_valarray(basic_iarchive& core, const load_mark& mark, std::valarray<T>& v,
                   std::size_t loaded, std::size_t size) {
    constexpr bool moves = std::is_nothrow_move_assignable_v<T> || !std::is_copy_assignable_v<T>;
    std::valarray<T> bigger(size);
    for (std::size_t i = 0; i != loaded; ++i) {
        if constexpr (moves)
            bigger[i] = std::move(v[i]);
        else
            bigger[i] = v[i];
    }
    if (loaded != 0)
        core.relocate(mark, &v[0], loaded * sizeof(T), &bigger[0],
                      moves ? element_fate::moved : element_fate::copied);
    v.swap(bigger);
}

// A valarray cannot grow in place: its storage starts bounded and grows geometrically with
// what arrived, the elements loaded so far following it, as a vector's do.
template <class Archive, class T>
void load_valarray(Archive& ar, std::valarray<T>& v) {
    basic_iarchive& core = ar;
    const std::size_t n = load_count(ar);
    std::valarray<T> loading(initial_capacity<T>(n));
    const container_scope scope(core);
    element_watch watch(ar, v);
    for (std::size_t done = 0; done != n;) {
        if (done == loading.size())
            grow_valarray(core, scope.mark(), loading, done,
                          std::min(n, std::max<std::size_t>(2 * done, 16)));
        if constexpr (Archive::bitwise_arrays && is_raw_block_element_v<T>) {
            const std::size_t k = loading.size() - done;
            ar.load_binary(&loading[done], k * sizeof(T));
            core.note_item_read();
            done += k;
        } else {
            load_named(ar, "item", loading[done]);
            watch.next();
            ++done;
        }
    }
    v.swap(loading);
}

}  // namespace kelvo::serialization::detail

namespace kelvo::serialization {

// A count and the elements, like a vector: one raw block of arithmetic values on the binary
// archive.
template <class T>
struct value_serializer<std::valarray<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::valarray<T>& v) {
        detail::save_count(ar, v.size());
        if (v.size() != 0) detail::save_elements(ar, &v[0], v.size());
    }
    template <class Archive>
    static void load(Archive& ar, std::valarray<T>& v) {
        detail::load_valarray(ar, v);
    }
};

}  // namespace kelvo::serialization

#endif
