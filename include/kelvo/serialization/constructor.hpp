#ifndef KELVO_SERIALIZATION_CONSTRUCTOR_HPP
#define KELVO_SERIALIZATION_CONSTRUCTOR_HPP

#include <kelvo/config.hpp>

#include <utility>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/serialization/access.hpp>

namespace kelvo::serialization {

// How a class that is loaded through pointers and has no default constructor is made. Two
// forms; a class has at most one of them.
//
// The two-sided constructor hook: two free functions in the class's namespace (found by
// argument-dependent lookup; friends of the class if they need its private members):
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
//
// The loading constructor: one function that reads what the class's own serialize (or save)
// wrote and makes the object from it; nothing is stored besides the members:
//
//     template <class Archive>
//     friend void load_and_construct(Archive& ar,
//                                    kelvo::serialization::constructor<point>& make,
//                                    const unsigned int version) {
//         int x = 0;
//         ar >> kelvo::serialization::make_nvp("x", x);
//         make(x);
//     }
//
// a friend defined in the class (or a free function in its namespace), found by
// argument-dependent lookup. It reads the members in the order serialize saves them, and calls
// `make` once; the object's serialize is not called on loading. Members read after `make` may
// go into the object itself (`make.get()`): from then on the object exists, and a pointer to
// it (a weak_ptr or raw pointer to itself, a shared_ptr cycle back to it) loads. A pointer to
// the object read before `make` is refused with archive_exception::pointer_conflict.
template <class T>
class constructor {
public:
    // Told of the object as soon as it is made; returns true when it becomes its owner.
    using made_hook = bool (*)(void* context, void* object);

    constructor() noexcept = default;
    constructor(made_hook hook, void* context) noexcept : hook_(hook), context_(context) {}
    constructor(const constructor&) = delete;
    constructor& operator=(const constructor&) = delete;
    ~constructor() {
        if (owned_) access::destroy(object_);
    }

    // Constructs the object from `args`. A second call throws
    // archive_exception::unregistered_class, as does a hook that returns without calling it.
    template <class... Args>
    void operator()(Args&&... args) {
        if (object_ != nullptr)
            throw archive::archive_exception(archive::archive_exception::unregistered_class);
        object_ = access::construct<T>(std::forward<Args>(args)...);
        owned_ = true;
        if (hook_ != nullptr) {
            owned_ = false;  // the hook owns the object even if it throws
            owned_ = !hook_(context_, object_);
        }
    }

    // The object constructed so far, or null.
    T* get() const noexcept { return object_; }
    // Hands the object over to the caller.
    T* release() noexcept {
        owned_ = false;
        return std::exchange(object_, nullptr);
    }

private:
    T* object_ = nullptr;
    bool owned_ = false;
    made_hook hook_ = nullptr;
    void* context_ = nullptr;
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
constexpr auto has_load_and_construct(int)
    -> decltype(load_and_construct(std::declval<Archive&>(), std::declval<constructor<T>&>(), 0u),
                true) {
    return true;
}
template <class Archive, class T>
constexpr bool has_load_and_construct(long) {
    return false;
}
template <class Archive, class T>
void call_load_and_construct(Archive& ar, constructor<T>& make, unsigned int version) {
    load_and_construct(ar, make, version);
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
