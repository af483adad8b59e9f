#ifndef KELVO_SERIALIZATION_WEAK_PTR_HPP
#define KELVO_SERIALIZATION_WEAK_PTR_HPP

#include <kelvo/config.hpp>

#include <memory>
#include <type_traits>
#include <utility>

#include <kelvo/serialization/shared_ptr.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// Stored as the shared_ptr its lock() gives: an expired weak_ptr as a null pointer, which
// loads as an empty (expired) one. It shares its object with the shared_ptrs loaded for it,
// whichever is saved first: a weak_ptr saved before any shared_ptr to its object saves the
// object, and the shared_ptrs loaded later take that one. It owns nothing: it never takes over
// an object a raw pointer made (refused with archive_exception::pointer_conflict when saving
// and loading). The input archive keeps the object alive until it is destroyed; after that the
// weak_ptr expires unless a shared_ptr the application kept owns the object.
template <class T>
struct value_serializer<std::weak_ptr<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::weak_ptr<T>& w) {
        const std::shared_ptr<T> p = w.lock();
        detail::save_pointer(ar, static_cast<const T*>(p.get()),
                             archive::detail::pointer_kind::weak);
    }
    template <class Archive>
    static void load(Archive& ar, std::weak_ptr<T>& w) {
        using U = std::remove_cv_t<T>;
        std::shared_ptr<void> holder;
        U* const object = detail::load_pointer<Archive, U>(ar, archive::detail::pointer_kind::weak,
                                                           nullptr, nullptr, &holder);
        if (object == nullptr)
            w.reset();
        else
            w = std::shared_ptr<T>(std::move(holder), object);
    }
};

}  // namespace kelvo::serialization

#endif
