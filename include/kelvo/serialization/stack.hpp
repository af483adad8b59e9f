#ifndef KELVO_SERIALIZATION_STACK_HPP
#define KELVO_SERIALIZATION_STACK_HPP

#include <kelvo/config.hpp>

#include <stack>

#include <kelvo/serialization/deque.hpp>
#include <kelvo/serialization/detail/container_adapter.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// The layout of the underlying container (a deque unless the stack names another; include the
// header of any other), bottom first. It is loaded in place.
template <class T, class C>
struct value_serializer<std::stack<T, C>> {
    using members = detail::adapter_members<std::stack<T, C>>;
    template <class Archive>
    static void save(Archive& ar, const std::stack<T, C>& s) {
        value_serializer<C>::save(ar, members::container(s));
    }
    template <class Archive>
    static void load(Archive& ar, std::stack<T, C>& s) {
        value_serializer<C>::load(ar, members::container(s));
    }
};

}  // namespace kelvo::serialization

#endif
