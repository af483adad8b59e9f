#ifndef KELVO_SERIALIZATION_DETAIL_POINTER_SERIALIZERS_HPP
#define KELVO_SERIALIZATION_DETAIL_POINTER_SERIALIZERS_HPP

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/archive_pointer_iserializer.hpp>
#include <kelvo/archive/detail/archive_pointer_oserializer.hpp>
#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/basic_oarchive.hpp>
#include <kelvo/archive/detail/basic_pointer_iserializer.hpp>
#include <kelvo/archive/detail/basic_pointer_oserializer.hpp>
#include <kelvo/serialization/access.hpp>
#include <kelvo/serialization/constructor.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/object_members.hpp>
#include <kelvo/serialization/detail/traits.hpp>
#include <kelvo/serialization/detail/type_info_of.hpp>
#include <kelvo/serialization/value_serializer.hpp>
#include <kelvo/serialization/version.hpp>

namespace kelvo::serialization::detail {

using kelvo::archive::detail::archive_pointer_iserializer;
using kelvo::archive::detail::archive_pointer_oserializer;

// The members of a T (its body, without bookkeeping of its own); an arithmetic value or a
// string is its own body.
template <class Archive, class T>
void save_body(Archive& ar, const T& t) {
    if constexpr (is_plain_pointee_v<T>) {
        ar.end_preamble();
        ar.save(t);
    } else if constexpr (kelvo::serialization::has_value_serializer<T>::value) {
        kelvo::serialization::value_serializer<T>::save(ar, t);
    } else {
        save_members(ar, t);
    }
}
template <class Archive, class T>
void load_body(Archive& ar, T& t, unsigned int version) {
    if constexpr (is_plain_pointee_v<T>) {
        ar.load(t);
        static_cast<basic_iarchive&>(ar).note_item_read();
    } else if constexpr (kelvo::serialization::has_value_serializer<T>::value) {
        kelvo::serialization::value_serializer<T>::load(ar, t);
    } else {
        load_members(ar, t, version);
    }
}

// Whether T has members to serialize besides what its constructor hook stores.
template <class Archive, class T>
constexpr bool has_body_v = kelvo::serialization::has_value_serializer<T>::value ||
                            kelvo::serialization::access::has_body<Archive, T>();

template <class Archive, class T>
constexpr bool saves_construct_data_v =
    kelvo::serialization::adl::has_save_construct_data<Archive, T>(0);
template <class Archive, class T>
constexpr bool loads_construct_data_v =
    kelvo::serialization::adl::has_load_construct_data<Archive, T>(0);
template <class Archive, class T>
constexpr bool loads_and_constructs_v =
    kelvo::serialization::adl::has_load_and_construct<Archive, T>(0);

// Whether a pointer load can make objects of T: with their default constructor, their
// constructor hook or their loading constructor (an abstract class is made as one of its
// derived classes).
template <class Archive, class T>
constexpr bool pointer_loadable_v = loads_construct_data_v<Archive, T> ||
                                    loads_and_constructs_v<Archive, T> || std::is_abstract_v<T> ||
                                    kelvo::serialization::access::constructible<T>(0);

#define KELVO_SERIALIZATION_NO_DEFAULT_CONSTRUCTOR                                             \
    "kelvo: this class is loaded through a pointer but has no default constructor: give it a " \
    "default constructor (it may be private, with `friend class "                              \
    "kelvo::serialization::access;`) or a constructor hook, free functions "                   \
    "save_construct_data(Archive&, const T&, const unsigned int) and "                         \
    "load_construct_data(Archive&, kelvo::serialization::constructor<T>&, const unsigned "     \
    "int) in the namespace of the class, or a loading constructor "                          \
    "load_and_construct(Archive&, kelvo::serialization::constructor<T>&, const unsigned int) " \
    "(kelvo/serialization/constructor.hpp)"

#define KELVO_SERIALIZATION_TWO_WAYS_TO_CONSTRUCT                                         \
    "kelvo: this class has both a constructor hook (save_construct_data, "                \
    "load_construct_data) and a loading constructor (load_and_construct): keep one of them"

// Saves objects of T for one archive kind; Base is basic_pointer_oserializer for the serializer
// a module uses for its own static types, archive_pointer_oserializer<Archive> for the one an
// exported class registers.
template <class Archive, class T, class Base>
class pointer_oserializer final : public Base {
public:
    explicit pointer_oserializer(const kelvo::serialization::extended_type_info& type)
        : Base(type) {}
    static constexpr bool hooked = saves_construct_data_v<Archive, T>;

    // Both run inside the level the archive opened for the pointer.
    void save_object_ptr(basic_oarchive& ar, const void* x) const override {
        if constexpr (!hooked || has_body_v<Archive, T>) {
            auto body = [&] { save_body(static_cast<Archive&>(ar), *static_cast<const T*>(x)); };
            ar.run_nested(body);
        }
    }
    bool saves_construct_data() const noexcept override { return hooked; }
    void save_construct(basic_oarchive& ar, const void* x) const override {
        if constexpr (hooked) {
            auto data = [&] {
                kelvo::serialization::adl::call_save_construct_data(
                    static_cast<Archive&>(ar), *static_cast<const T*>(x),
                    kelvo::serialization::version<T>::value);
            };
            ar.run_nested(data);
        }
    }
};

template <class Archive, class T, class Base>
class pointer_iserializer final : public Base {
public:
    explicit pointer_iserializer(const kelvo::serialization::extended_type_info& type)
        : Base(type) {}
    static constexpr bool hooked = loads_construct_data_v<Archive, T>;
    // Made by its loading constructor, which reads the members too.
    static constexpr bool reads_then_constructs = loads_and_constructs_v<Archive, T>;
    static_assert(pointer_loadable_v<Archive, T>, KELVO_SERIALIZATION_NO_DEFAULT_CONSTRUCTOR);
    static_assert(!(reads_then_constructs &&
                    (hooked || kelvo::serialization::adl::has_save_construct_data<Archive, T>(0))),
                  KELVO_SERIALIZATION_TWO_WAYS_TO_CONSTRUCT);

    // Both run inside the level the archive opened for the pointer.
    void load_object_ptr(basic_iarchive& ar, void* x, unsigned int version) const override {
        if constexpr (!reads_then_constructs && (!hooked || has_body_v<Archive, T>)) {
            auto body = [&] { load_body(static_cast<Archive&>(ar), *static_cast<T*>(x), version); };
            ar.run_nested(body);
        }
    }
    bool constructs_from_data() const noexcept override { return hooked || reads_then_constructs; }
    std::size_t object_size() const noexcept override { return sizeof(T); }
    std::shared_ptr<void> share(void* object, object_deleter deleter) const override {
        return std::shared_ptr<T>(static_cast<T*>(object), deleter);
    }
    void* load_construct(basic_iarchive& ar, unsigned int version) const override {
        if constexpr (hooked || reads_then_constructs) {
            kelvo::serialization::constructor<T> make(&adopt_made, &ar);
            auto data = [&] {
                if constexpr (hooked)
                    kelvo::serialization::adl::call_load_construct_data(
                        static_cast<Archive&>(ar), make, version);
                else
                    kelvo::serialization::adl::call_load_and_construct(
                        static_cast<Archive&>(ar), make, version);
            };
            ar.run_nested(data);
            if (make.get() == nullptr)
                throw archive_exception(archive_exception::unregistered_class);
            return make.release();
        } else {
            return Base::load_construct(ar, version);
        }
    }

private:
    // The archive takes the object `make` has just constructed, so that what loads after it in
    // the hook may refer to it.
    static bool adopt_made(void* archive, void* object) {
        return static_cast<basic_iarchive*>(archive)->adopt_constructed(object);
    }
};

// Tells the process, while this module starts, that it serializes objects of T through
// pointers: from then on objects of T saved by value are tracked (unless T is track_never),
// so that a pointer saved after them refers to them.
template <class T>
struct pointer_use {
    pointer_use() { kelvo::serialization::extended_type_info::note_pointer_use(typeid(T)); }
    static const pointer_use instance;
};
template <class T>
const pointer_use<T> pointer_use<T>::instance;

// Adds `delta` (modulo the address space) to the pointer of type P stored at `site`: the
// object it points to moved by that much.
template <class P>
void shift_pointer(void* site, std::uintptr_t delta) noexcept {
    P& p = *static_cast<P*>(site);
    p = reinterpret_cast<P>(reinterpret_cast<std::uintptr_t>(p) + delta);
}

// Sets the pointer (raw or smart) of type P stored at `site` to null.
template <class P>
void reset_pointer(void* site) noexcept {
    *static_cast<P*>(site) = nullptr;
}

// The address the pointer (raw or smart) of type P stored at `site` holds.
template <class P>
const void* read_pointer(const void* site) noexcept {
    const P& p = *static_cast<const P*>(site);
    if constexpr (std::is_pointer_v<P>)
        return p;
    else
        return p.get();
}

// What the archive may do to a loaded raw pointer variable of type P (it follows its object)
// and to a smart pointer variable (it is only ever read and set to null again).
template <class P>
inline constexpr site_ops raw_site_ops{&shift_pointer<P>, &reset_pointer<P>, &read_pointer<P>};
template <class P>
inline constexpr site_ops smart_site_ops{nullptr, &reset_pointer<P>, &read_pointer<P>};

// The serializers of this module for pointers whose static type is T.
template <class Archive, class T>
const basic_pointer_oserializer& own_oserializer() {
    static const pointer_oserializer<Archive, T, basic_pointer_oserializer> s(type_info_of<T>());
    return s;
}
template <class Archive, class T>
const basic_pointer_iserializer& own_iserializer() {
    static const pointer_iserializer<Archive, T, basic_pointer_iserializer> s(type_info_of<T>());
    return s;
}

// `p` (a complete object of type `from`) as a T*, or null if `from` is neither T nor derived
// from it. The conversion lets the language find the base: `from` throws the pointer with its
// own type and a handler for T* catches it converted.
template <class T>
void* upcast_to(const kelvo::serialization::extended_type_info& from, void* p) {
    if (from.type() == typeid(T)) return p;
    try {
        from.throw_pointer(p);
    } catch (T* t) {
        return t;
    } catch (...) {
    }
    return nullptr;
}

template <class Archive, class T>
void save_pointer(Archive& ar, const T* p, pointer_kind kind = pointer_kind::raw) {
    static_assert(std::is_class_v<T> || std::is_arithmetic_v<T>,
                  "kelvo: only pointers to class objects, arithmetic values and strings are "
                  "serializable");
    static_cast<void>(&pointer_use<T>::instance);
    basic_oarchive& core = ar;
    if (p == nullptr) {
        core.save_null_pointer();
    } else if constexpr (std::is_polymorphic_v<T>) {
        core.save_pointer(own_oserializer<Archive, T>(), dynamic_cast<const void*>(p), typeid(*p),
                          true, &archive_pointer_oserializer<Archive>::find, kind);
    } else {
        core.save_pointer(own_oserializer<Archive, T>(), p, typeid(T), false, nullptr, kind);
    }
}

// What a pointer load needs to know of pointers to T, made once.
template <class Archive, class T>
const pointer_type& pointer_type_of() {
    constexpr bool polymorphic = std::is_polymorphic_v<T>;
    static const pointer_type type{
        own_iserializer<Archive, T>(), polymorphic,
        polymorphic ? &archive_pointer_iserializer<Archive>::find : nullptr, &upcast_to<T>};
    return type;
}

// Loads a pointer to T and returns the object (null for a null pointer). `site` is the pointer
// variable the result goes to, at once, and `ops` what the archive may do to it (raw_site_ops,
// smart_site_ops); `holder` receives the control block of a shared_ptr load.
template <class Archive, class T>
T* load_pointer(Archive& ar, pointer_kind kind, void* site = nullptr,
                const site_ops* ops = nullptr, std::shared_ptr<void>* holder = nullptr) {
    static_assert(std::is_class_v<T> || std::is_arithmetic_v<T>,
                  "kelvo: only pointers to class objects, arithmetic values and strings are "
                  "serializable");
    static_assert(!std::is_const_v<T> && !std::is_volatile_v<T>);
    static_cast<void>(&pointer_use<T>::instance);
    return static_cast<T*>(static_cast<basic_iarchive&>(ar).load_pointer(
        pointer_type_of<Archive, T>(), kind, site, ops, holder));
}

}  // namespace kelvo::serialization::detail

#endif
