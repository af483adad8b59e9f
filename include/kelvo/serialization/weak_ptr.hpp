#ifndef KELVO_SERIALIZATION_WEAK_PTR_HPP
#define KELVO_SERIALIZATION_WEAK_PTR_HPP

#include <memory>

#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// Stored as the shared_ptr its lock() gives: an expired weak_ptr as a null pointer, which
// loads as an empty (expired) one. It shares its object with the shared_ptrs loaded for it,
// whichever is saved first: a weak_ptr saved before any shared_ptr to its object saves the
// object, and the shared_ptrs loaded later take that one. The input archive keeps the object
// alive until it is destroyed; after that the weak_ptr expires unless a shared_ptr the
// application kept owns the object.
template <class T>
struct value_serializer<std::weak_ptr<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::weak_ptr<T>& w) {
        value_serializer<std::shared_ptr<T>>::save(ar, w.lock());
    }
    template <class Archive>
    static void load(Archive& ar, std::weak_ptr<T>& w) {
        std::shared_ptr<T> p;
        value_serializer<std::shared_ptr<T>>::load(ar, p);
        w = p;
    }
};

}  // namespace kelvo::serialization

#endif
