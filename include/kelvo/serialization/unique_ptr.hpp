#ifndef KELVO_SERIALIZATION_UNIQUE_PTR_HPP
#define KELVO_SERIALIZATION_UNIQUE_PTR_HPP

#include <kelvo/config.hpp>

#include <memory>

#include <kelvo/serialization/detail/pointer_serializers.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// Stored as a pointer; the object may also be an arithmetic value or a string (stored as a
// class of its own, never polymorphic, then the value). A unique_ptr never shares: an archive in
// which it refers to an object stored before is refused with archive_exception::pointer_conflict.
template <class T>
struct value_serializer<std::unique_ptr<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::unique_ptr<T>& p) {
        detail::save_pointer(ar, static_cast<const T*>(p.get()),
                             archive::detail::pointer_kind::unique);
    }
    template <class Archive>
    static void load(Archive& ar, std::unique_ptr<T>& p) {
        p.reset(detail::load_pointer<Archive, std::remove_cv_t<T>>(
            ar, archive::detail::pointer_kind::unique, &p,
            &detail::smart_site_ops<std::unique_ptr<T>>));
    }
};

}  // namespace kelvo::serialization

#endif
