#ifndef KELVO_SERIALIZATION_DEQUE_HPP
#define KELVO_SERIALIZATION_DEQUE_HPP

#include <kelvo/config.hpp>

#include <deque>

#include <kelvo/serialization/detail/collection.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

template <class T, class A>
struct value_serializer<std::deque<T, A>> {
    template <class Archive>
    static void save(Archive& ar, const std::deque<T, A>& c) {
        detail::save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, std::deque<T, A>& c) {
        detail::load_at_back(ar, c);
    }
};

}  // namespace kelvo::serialization

#endif
