#ifndef KELVO_SERIALIZATION_CONSTRUCTOR_HPP
#define KELVO_SERIALIZATION_CONSTRUCTOR_HPP

#include <kelvo/config.hpp>

#include <utility>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/access.hpp>

namespace kelvo::serialization {

// The constructor hook of a class that is loaded through pointers and has no default
// constructor. Two free functions in the class's namespace (found by argument-dependent
// lookup; friends of the class if they need its private members):
//
//     template <class Archive>
//     void save_construct_data(Archive& ar, const point& p, const unsigned int version) {
//         ar << kelvo::serialization::make_nvp("x", p.x);
//     }
//     template <class Archive>
//     void load_construct_data(Archive& ar, kelvo::serialization::constructor<point>& make,
//                              const unsigned int version) {
//         int x = 0;
//         ar >> kelvo::serialization::make_nvp("x", x);
//         make(x);  // constructs the point where the archive allocates it
//     }
//
// The saving side writes what the constructor needs before the object's own serialize (which
// a hooked class may leave out); the loading side reads it and calls `make` once with the
// constructor's arguments (a private constructor is reached through
// `friend class kelvo::serialization::access;`). `version` is the class version stored in the
// archive. Values saved by value here are temporaries when they load: a pointer to one of
// them, or to the object the data make, is refused with archive_exception::pointer_conflict on
// saving and on loading.
template <class T>
class constructor {
public:
    constructor() noexcept = default;
    constructor(const constructor&) = delete;
    constructor& operator=(const constructor&) = delete;
    ~constructor() {
        if (object_ != nullptr) access::destroy(object_);
    }

    // Constructs the object from `args`. A second call throws
    // archive_exception::unregistered_class, as does a hook that returns without calling it.
    template <class... Args>
    void operator()(Args&&... args) {
        if (object_ != nullptr)
            throw archive::archive_exception(archive::archive_exception::unregistered_class);
        object_ = access::construct<T>(std::forward<Args>(args)...);
    }

    // The object constructed so far, or null.
    T* get() const noexcept { return object_; }
    // Hands the object over to the caller.
    T* release() noexcept { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

namespace adl {

// The hook's functions, found by argument-dependent lookup in the namespace of the class.
template <class Archive, class T>
constexpr auto has_save_construct_data(int)
    -> decltype(save_construct_data(std::declval<Archive&>(), std::declval<const T&>(), 0u), true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_save_construct_data(long) {
    return false;
}
template <class Archive, class T>
constexpr auto has_load_construct_data(int)
    -> decltype(load_construct_data(std::declval<Archive&>(), std::declval<constructor<T>&>(), 0u),
                true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_load_construct_data(long) {
    return false;
}
template <class Archive, class T>
void call_save_construct_data(Archive& ar, const T& t, unsigned int version) {
    save_construct_data(ar, t, version);
}
template <class Archive, class T>
void call_load_construct_data(Archive& ar, constructor<T>& make, unsigned int version) {
    load_construct_data(ar, make, version);
}

}  // namespace adl

}  // namespace kelvo::serialization

#endif
