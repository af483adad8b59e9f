#ifndef KELVO_SERIALIZATION_FORWARD_LIST_HPP
#define KELVO_SERIALIZATION_FORWARD_LIST_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <forward_list>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// A count and the elements, front first. Each element is made after the last one and loaded
// there in place.
template <class T, class A>
struct value_serializer<std::forward_list<T, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::forward_list<T, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::forward_list<T, A>& c) {
        c.clear();
        const std::size_t n = detail::load_count(ar);
        const detail::container_scope scope(ar, c);
        detail::element_watch watch(ar, c);
        auto last = c.before_begin();
        for (std::size_t i = 0; i != n; ++i) {
            last = c.emplace_after(last);
            detail::load_named(ar, "item", *last);
            watch.next();
        }
    }
};

}  // namespace kelvo::serialization

#endif
