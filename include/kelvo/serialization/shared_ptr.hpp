#ifndef KELVO_SERIALIZATION_SHARED_PTR_HPP
#define KELVO_SERIALIZATION_SHARED_PTR_HPP

#include <kelvo/config.hpp>

#include <memory>
#include <utility>

#include <kelvo/serialization/detail/pointer_serializers.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// Stored as a pointer; the object may also be an arithmetic value or a string (stored as a
// class of its own, never polymorphic, then the value). Every shared_ptr loaded for one object
// shares one control block, which owns the complete object (so a base without a virtual destructor
// is destroyed correctly too). The input archive keeps a reference to each such object until it is
// destroyed.
template <class T>
struct value_serializer<std::shared_ptr<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::shared_ptr<T>& p) {
        detail::save_pointer(ar, static_cast<const T*>(p.get()),
                             archive::detail::pointer_kind::shared);
    }
    template <class Archive>
    static void load(Archive& ar, std::shared_ptr<T>& p) {
        using U = std::remove_cv_t<T>;
        std::shared_ptr<void> holder;
        U* const object =
            detail::load_pointer<Archive, U>(ar, archive::detail::pointer_kind::shared, &p,
                                             &detail::smart_site_ops<std::shared_ptr<T>>, &holder);
        if (object == nullptr)
            p.reset();
        else
            p = std::shared_ptr<T>(std::move(holder), object);
    }
};

}  // namespace kelvo::serialization

#endif
