#ifndef KELVO_SERIALIZATION_ATOMIC_HPP
#define KELVO_SERIALIZATION_ATOMIC_HPP

#include <kelvo/config.hpp>

#include <atomic>
#include <type_traits>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>
#include <kelvo/serialization/tracking.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization {

// The value it holds, stored as a plain T (no element of its own): an arithmetic value, an
// enumeration, or a class object of a trivially copyable class with its class tokens. The
// value is copied out once and saved from the copy; it is loaded into a copy and then stored
// into the atomic. Other threads must not change it meanwhile if the archive is to hold one
// consistent state.
template <class T>
struct value_serializer<std::atomic<T>> {
    template <class Archive>
    static void save(Archive& ar, const std::atomic<T>& a) {
        check_value_type();
        const T value = a.load();
        detail::save_value(ar, value);
    }
    template <class Archive>
    static void load(Archive& ar, std::atomic<T>& a) {
        check_value_type();
        if constexpr (std::is_class_v<T>) {
            load_class_copy(ar, a);
        } else {
            T value{};
            detail::load_value(ar, value);
            a.store(value);
        }
    }

private:
    // In the functions rather than the class, so that a refused T stops at this one error
    // (a class that fails to instantiate would be taken for no serializer at all).
    static constexpr void check_value_type() {
        static_assert(!std::is_pointer_v<T>,
                      "kelvo: std::atomic of a pointer is not serializable: a loaded pointer "
                      "must stay where the archive gave it its object, and an atomic only holds "
                      "copies (serialize a plain pointer member, or the object it points to)");
        // The copy a class object is saved from lies at the same address for every atomic
        // saved from one place: a class that tracks every object by value would see one
        // object saved twice.
        static_assert(!std::is_class_v<T> || tracking<T>::value != track_always,
                      "kelvo: std::atomic<T> saves copies of its value, which a class tracked "
                      "always (KELVO_CLASS_TRACKING(T, track_always)) cannot be");
    }
    // The copy a class object is loaded into dies here: what the archive registered inside it
    // is forgotten, so that a later reference to it is refused rather than left pointing at
    // the dead copy.
    template <class Archive>
    static void load_class_copy(Archive& ar, std::atomic<T>& a) {
        archive::detail::basic_iarchive& core = ar;
        const archive::detail::load_mark mark = core.current_mark();
        T value{};
        try {
            detail::load_value(ar, value);
        } catch (...) {
            core.forget(mark);
            throw;
        }
        core.forget(mark);
        a.store(value);
    }
};

}  // namespace kelvo::serialization

#endif
