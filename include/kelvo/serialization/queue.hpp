#ifndef KELVO_SERIALIZATION_QUEUE_HPP
#define KELVO_SERIALIZATION_QUEUE_HPP

#include <kelvo/config.hpp>

#include <algorithm>
#include <queue>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/deque.hpp>
#include <kelvo/serialization/detail/container_adapter.hpp>
#include <kelvo/serialization/value_serializer.hpp>
#include <kelvo/serialization/vector.hpp>

namespace kelvo::serialization {

// The layout of the underlying container (a deque unless the queue names another; include
// the header of any other), front first. It is loaded in place.
template <class T, class C>
struct value_serializer<std::queue<T, C>> {
    using members = detail::adapter_members<std::queue<T, C>>;
    template <class Archive>
    static void save(Archive& ar, const std::queue<T, C>& q) {
        value_serializer<C>::save(ar, members::container(q));
    }
    template <class Archive>
    static void load(Archive& ar, std::queue<T, C>& q) {
        value_serializer<C>::load(ar, members::container(q));
    }
};

// The layout of the underlying container (a vector unless named otherwise) in its heap order,
// loaded in place. Elements that are not a heap under the queue's comparison (an archive the
// writer does not make, or a comparison other than the writer's) are refused with stream_error,
// and the queue is left empty.
template <class T, class C, class Compare>
struct value_serializer<std::priority_queue<T, C, Compare>> {
    using members = detail::adapter_members<std::priority_queue<T, C, Compare>>;
    template <class Archive>
    static void save(Archive& ar, const std::priority_queue<T, C, Compare>& q) {
        value_serializer<C>::save(ar, members::container(q));
    }
    template <class Archive>
    static void load(Archive& ar, std::priority_queue<T, C, Compare>& q) {
        archive::detail::basic_iarchive& core = ar;
        C& c = members::container(q);
        const archive::detail::load_mark mark = core.current_mark();
        value_serializer<C>::load(ar, c);
        if (!std::is_heap(c.begin(), c.end(), members::compare(q))) {
            core.forget(mark);  // the elements die here
            c.clear();
            throw archive::archive_exception(archive::archive_exception::stream_error);
        }
    }
};

}  // namespace kelvo::serialization

#endif
