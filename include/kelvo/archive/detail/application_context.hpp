#ifndef KELVO_ARCHIVE_DETAIL_APPLICATION_CONTEXT_HPP
#define KELVO_ARCHIVE_DETAIL_APPLICATION_CONTEXT_HPP

#include <type_traits>
#include <typeinfo>

#include <kelvo/archive/archive_exception.hpp>

namespace kelvo::archive::detail {

// One object of the application that an archive lends to the serialize functions and
// constructor hooks it runs (a resource manager, an allocator, a lookup table). The archive
// neither owns nor copies it; it remembers its exact type, so that a request for another type
// is refused instead of reinterpreting the object.
class application_context {
public:
    // Lends `object` (null: lends nothing). A const object is lent for reading only.
    template <class T>
    void set(T* object) noexcept {
        static_assert(!std::is_void_v<std::remove_cv_t<T>>,
                      "kelvo: an archive's context is lent as a typed pointer, not a void*");
        object_ = const_cast<std::remove_cv_t<T>*>(object);
        type_ = object != nullptr ? &typeid(T) : nullptr;
        read_only_ = std::is_const_v<T>;
    }

    void clear() noexcept {
        object_ = nullptr;
        type_ = nullptr;
        read_only_ = false;
    }
    bool empty() const noexcept { return type_ == nullptr; }

    // The object lent, as a T (possibly const). Throws archive_exception(no_context) when
    // nothing is lent, and context_type_mismatch when the object's type is not exactly T
    // (a base class of it included) or a const object is asked for as a non-const one.
    template <class T>
    T& get() const {
        static_assert(!std::is_reference_v<T> && !std::is_void_v<T>,
                      "kelvo: get_context names the type of the object, not a reference");
        if (type_ == nullptr) throw archive_exception(archive_exception::no_context);
        if (*type_ != typeid(T) || (read_only_ && !std::is_const_v<T>))
            throw archive_exception(archive_exception::context_type_mismatch);
        return *static_cast<T*>(object_);
    }

private:
    void* object_ = nullptr;
    const std::type_info* type_ = nullptr;
    bool read_only_ = false;
};

}  // namespace kelvo::archive::detail

#endif
