#ifndef KELVO_SERIALIZATION_ACCESS_HPP
#define KELVO_SERIALIZATION_ACCESS_HPP

#include <kelvo/config.hpp>

#include <string_view>
#include <type_traits>
#include <utility>

#include <kelvo/serialization/detail/form_probes.hpp>
#include <kelvo/serialization/detail/form_refusals.hpp>
#include <kelvo/serialization/detail/free_forms.hpp>
#include <kelvo/serialization/detail/minimal_value.hpp>
#include <kelvo/serialization/form.hpp>

namespace kelvo::serialization {

// The door through which the library reaches a class's private serialize, save, load and
// default constructor: a class with private ones declares `friend class
// kelvo::serialization::access;`.
//
// A class is serialized in the one form it has (see form.hpp), or in the one use_form<T>
// names; a class with more than one form is refused at compile time.
class access {
public:
    template <class Archive, class T>
    static void save(Archive& ar, const T& t, unsigned int version) {
        constexpr unsigned found = saving_spellings<Archive, T>();
        check_form<Archive, T, found>();
        constexpr unsigned spelling = chosen<T>(found);
        T& u = const_cast<T&>(t);  // serialize serves both directions; saving does not change t
        constexpr bool versioned = detail::is_versioned(spelling);
        using with_version = std::bool_constant<versioned>;
        if constexpr (spelling == 0) {
            // refused by check_form, or an abstract class without a form: nothing of its own
        } else if constexpr ((spelling & detail::form_bits(form::member_serialize)) != 0) {
            if constexpr (versioned)
                u.serialize(ar, version);
            else
                u.serialize(ar);
        } else if constexpr ((spelling & detail::form_bits(form::member_split)) != 0) {
            if constexpr (versioned)
                t.save(ar, version);
            else
                t.save(ar);
        } else if constexpr ((spelling & detail::form_bits(form::member_minimal)) != 0) {
            const Archive& car = ar;
            if constexpr (versioned)
                detail::save_minimal_value(ar, t.save_minimal(car, version));
            else
                detail::save_minimal_value(ar, t.save_minimal(car));
        } else if constexpr ((spelling & detail::form_bits(form::free_serialize)) != 0) {
            adl::call_serialize(ar, u, version, with_version{});
        } else if constexpr ((spelling & detail::form_bits(form::free_split)) != 0) {
            adl::call_save(ar, t, version, with_version{});
        } else {
            const Archive& car = ar;
            detail::save_minimal_value(ar, adl::call_save_minimal(car, t, version, with_version{}));
        }
    }

    template <class Archive, class T>
    static void load(Archive& ar, T& t, unsigned int version) {
        constexpr unsigned found = loading_spellings<Archive, T>();
        check_form<Archive, T, found>();
        constexpr unsigned spelling = chosen<T>(found);
        constexpr bool versioned = detail::is_versioned(spelling);
        using with_version = std::bool_constant<versioned>;
        if constexpr (spelling == 0) {
            // refused by check_form, or an abstract class without a form: nothing of its own
        } else if constexpr ((spelling & detail::form_bits(form::member_serialize)) != 0) {
            if constexpr (versioned)
                t.serialize(ar, version);
            else
                t.serialize(ar);
        } else if constexpr ((spelling & detail::form_bits(form::member_split)) != 0) {
            if constexpr (versioned)
                t.load(ar, version);
            else
                t.load(ar);
        } else if constexpr ((spelling & detail::form_bits(form::member_minimal)) != 0) {
            member_minimal_t<Archive, T> v{};
            detail::load_minimal_value(ar, v);
            const Archive& car = ar;
            if constexpr (versioned)
                t.load_minimal(car, std::as_const(v), version);
            else
                t.load_minimal(car, std::as_const(v));
        } else if constexpr ((spelling & detail::form_bits(form::free_serialize)) != 0) {
            adl::call_serialize(ar, t, version, with_version{});
        } else if constexpr ((spelling & detail::form_bits(form::free_split)) != 0) {
            adl::call_load(ar, t, version, with_version{});
        } else {
            adl::free_minimal_t<Archive, T> v{};
            detail::load_minimal_value(ar, v);
            const Archive& car = ar;
            adl::call_load_minimal(car, t, std::as_const(v), version, with_version{});
        }
    }

    // A new T on the heap made from `args`; without arguments value-initialized, so plain
    // members are zero.
    template <class T, class... Args>
    static T* construct(Args&&... args) {
        return new T(std::forward<Args>(args)...);
    }
    template <class T>
    static void destroy(T* p) noexcept {
        delete p;
    }
    template <class T>
    static constexpr bool constructible(int) {
        return constructible_impl<T>(0);
    }
    // Whether T has members to serialize in any form.
    template <class Archive, class T>
    static constexpr bool has_body() {
        return (saving_spellings<Archive, T>() | loading_spellings<Archive, T>()) != 0;
    }

private:
    // The spellings of T's forms that can save, and those that can load, with Archive.
    template <class Archive, class T>
    static constexpr unsigned saving_spellings() {
        using detail::spelling_if;
        return spelling_if(has_member_serialize<Archive, T>(0), form::member_serialize, true) |
               spelling_if(has_member_serialize_plain<Archive, T>(0), form::member_serialize,
                           false) |
               spelling_if(has_member_save<Archive, T>(0), form::member_split, true) |
               spelling_if(has_member_save_plain<Archive, T>(0), form::member_split, false) |
               spelling_if(!std::is_void_v<member_minimal_versioned_t<Archive, T>>,
                           form::member_minimal, true) |
               spelling_if(!std::is_void_v<member_minimal_plain_t<Archive, T>>,
                           form::member_minimal, false) |
               spelling_if(adl::has_free_serialize_versioned<Archive, T>::value,
                           form::free_serialize, true) |
               spelling_if(adl::has_free_serialize_plain<Archive, T>::value, form::free_serialize,
                           false) |
               spelling_if(adl::has_free_save_versioned<Archive, T>::value, form::free_split,
                           true) |
               spelling_if(adl::has_free_save_plain<Archive, T>::value, form::free_split, false) |
               spelling_if(adl::has_free_save_minimal_versioned<Archive, T>, form::free_minimal,
                           true) |
               spelling_if(adl::has_free_save_minimal_plain<Archive, T>, form::free_minimal, false);
    }
    template <class Archive, class T>
    static constexpr unsigned loading_spellings() {
        using detail::spelling_if;
        using member_value = member_minimal_t<Archive, T>;
        using free_value = adl::free_minimal_t<Archive, T>;
        return spelling_if(has_member_serialize<Archive, T>(0), form::member_serialize, true) |
               spelling_if(has_member_serialize_plain<Archive, T>(0), form::member_serialize,
                           false) |
               spelling_if(has_member_load<Archive, T>(0), form::member_split, true) |
               spelling_if(has_member_load_plain<Archive, T>(0), form::member_split, false) |
               spelling_if(has_member_load_minimal<Archive, T, member_value>(0),
                           form::member_minimal, true) |
               spelling_if(has_member_load_minimal_plain<Archive, T, member_value>(0),
                           form::member_minimal, false) |
               spelling_if(adl::has_free_serialize_versioned<Archive, T>::value,
                           form::free_serialize, true) |
               spelling_if(adl::has_free_serialize_plain<Archive, T>::value, form::free_serialize,
                           false) |
               spelling_if(adl::has_free_load_versioned<Archive, T>::value, form::free_split,
                           true) |
               spelling_if(adl::has_free_load_plain<Archive, T>::value, form::free_split, false) |
               spelling_if(adl::has_free_load_minimal_versioned<Archive, T, free_value>::value,
                           form::free_minimal, true) |
               spelling_if(adl::has_free_load_minimal_plain<Archive, T, free_value>::value,
                           form::free_minimal, false);
    }

    // The one spelling among `found` that serializes T (0 when there is not one).
    template <class T>
    static constexpr unsigned chosen(unsigned found) {
        const unsigned candidates = detail::candidates(use_form<T>::value, found);
        return detail::one_bit(candidates) ? candidates : 0;
    }

    // Refuses T at compile time when it has no single form for this direction; `Found` holds
    // the spellings it has.
    template <class Archive, class T, unsigned Found>
    static void check_form() {
        constexpr form stated = use_form<T>::value;
        constexpr unsigned candidates = detail::candidates(stated, Found);
        if constexpr (detail::one_bit(candidates)) {
        } else if constexpr (candidates == 0 && stated != form::automatic) {
            detail::stated_form_missing<T>();
        } else if constexpr (candidates == 0 && std::is_abstract_v<T> &&
                             !names::has_form_name<T>()) {
            // An abstract class without a form has no members of its own: it is stored as an
            // empty serialize would store it; only its exported derived classes hold data.
        } else if constexpr (candidates == 0) {
            not_serializable<T, reaches_form_name<Archive, T>(0)>();
        } else if constexpr (detail::form_spelled_both_ways(candidates) != form::automatic) {
            detail::form_spelled_twice<T, detail::form_spelled_both_ways(candidates)>();
        } else {
            constexpr form first = detail::nth_form(candidates, 0);
            constexpr form second = detail::nth_form(candidates, 1);
            constexpr bool inherited =
                inherits_member_form<Archive, T>(first) || inherits_member_form<Archive, T>(second);
            detail::more_than_one_form<T, first, second, inherited>();
        }
    }

    // The members of the member forms, each spelling: whether it is callable.
    template <class Archive, class T>
    static constexpr auto has_member_serialize(int)
        -> decltype(std::declval<T&>().serialize(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_serialize(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_serialize_plain(int)
        -> decltype(std::declval<T&>().serialize(std::declval<Archive&>()), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_serialize_plain(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_save(int)
        -> decltype(std::declval<const T&>().save(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_save(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_save_plain(int)
        -> decltype(std::declval<const T&>().save(std::declval<Archive&>()), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_save_plain(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_load(int)
        -> decltype(std::declval<T&>().load(std::declval<Archive&>(), 0u), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_load(long) {
        return false;
    }
    template <class Archive, class T>
    static constexpr auto has_member_load_plain(int)
        -> decltype(std::declval<T&>().load(std::declval<Archive&>()), true) {
        return true;
    }
    template <class Archive, class T>
    static constexpr bool has_member_load_plain(long) {
        return false;
    }

    // The value a member save_minimal returns (void when there is none).
    template <class Archive, class T>
    static auto member_minimal_versioned(int) -> std::decay_t<
        decltype(std::declval<const T&>().save_minimal(std::declval<const Archive&>(), 0u))>;
    template <class Archive, class T>
    static void member_minimal_versioned(long);
    template <class Archive, class T>
    static auto member_minimal_plain(int) -> std::decay_t<
        decltype(std::declval<const T&>().save_minimal(std::declval<const Archive&>()))>;
    template <class Archive, class T>
    static void member_minimal_plain(long);
    template <class Archive, class T>
    using member_minimal_versioned_t = decltype(member_minimal_versioned<Archive, T>(0));
    template <class Archive, class T>
    using member_minimal_plain_t = decltype(member_minimal_plain<Archive, T>(0));
    // The value type of T's member minimal form, from whichever save_minimal spelling it has.
    template <class Archive, class T>
    using member_minimal_t =
        std::conditional_t<std::is_void_v<member_minimal_versioned_t<Archive, T>>,
                           member_minimal_plain_t<Archive, T>,
                           member_minimal_versioned_t<Archive, T>>;

    template <class Archive, class T, class V>
    static constexpr auto has_member_load_minimal(int)
        -> decltype(std::declval<T&>().load_minimal(std::declval<const Archive&>(),
                                                    std::declval<const V&>(), 0u),
                    true) {
        return true;
    }
    template <class Archive, class T, class V>
    static constexpr bool has_member_load_minimal(long) {
        return false;
    }
    template <class Archive, class T, class V>
    static constexpr auto has_member_load_minimal_plain(int)
        -> decltype(std::declval<T&>().load_minimal(std::declval<const Archive&>(),
                                                    std::declval<const V&>()),
                    true) {
        return true;
    }
    template <class Archive, class T, class V>
    static constexpr bool has_member_load_minimal_plain(long) {
        return false;
    }

// Where a member function of the name is declared: 1 in T itself, 2 in a base class, 0 when
// the library cannot name it (it is private, overloaded, or there is none). Taking its address
// needs access, and the declaring class comes from the pointer's type.
#define KELVO_MEMBER_DECLARED_IN(name)                                                           \
    template <class Archive, class T>                                                            \
    using name##_template_class = decltype(detail::declaring_class(&T::template name<Archive>)); \
    template <class T>                                                                           \
    using name##_plain_class = decltype(detail::declaring_class(&T::name));                      \
    template <class Archive, class T>                                                            \
    static constexpr int name##_declared_in(int, name##_template_class<Archive, T>* = nullptr) { \
        return std::is_same_v<name##_template_class<Archive, T>, T> ? 1 : 2;                     \
    }                                                                                            \
    template <class Archive, class T>                                                            \
    static constexpr int name##_declared_in(long, name##_plain_class<T>* = nullptr) {            \
        return std::is_same_v<name##_plain_class<T>, T> ? 1 : 2;                                 \
    }                                                                                            \
    template <class Archive, class T>                                                            \
    static constexpr int name##_declared_in(...) {                                               \
        return 0;                                                                                \
    }
    KELVO_MEMBER_DECLARED_IN(serialize)
    KELVO_MEMBER_DECLARED_IN(save)
    KELVO_MEMBER_DECLARED_IN(load)
    KELVO_MEMBER_DECLARED_IN(save_minimal)
    KELVO_MEMBER_DECLARED_IN(load_minimal)
#undef KELVO_MEMBER_DECLARED_IN

    // Whether one of the members of the forms' names is one the library can name.
    template <class Archive, class T>
    static constexpr bool reaches_form_name(int) {
        return serialize_declared_in<Archive, T>(0) != 0 || save_declared_in<Archive, T>(0) != 0 ||
               load_declared_in<Archive, T>(0) != 0 ||
               save_minimal_declared_in<Archive, T>(0) != 0 ||
               load_minimal_declared_in<Archive, T>(0) != 0;
    }
    // Whether T has member form f from a base class.
    template <class Archive, class T>
    static constexpr bool inherits_member_form(form f) {
        switch (f) {
            case form::member_serialize:
                return serialize_declared_in<Archive, T>(0) == 2;
            case form::member_split:
                return save_declared_in<Archive, T>(0) == 2 || load_declared_in<Archive, T>(0) == 2;
            case form::member_minimal:
                return save_minimal_declared_in<Archive, T>(0) == 2 ||
                       load_minimal_declared_in<Archive, T>(0) == 2;
            default:
                return false;
        }
    }

    template <class T>
    static constexpr auto constructible_impl(int) -> decltype(new T(), true) {
        return !std::is_abstract_v<T>;
    }
    template <class T>
    static constexpr bool constructible_impl(long) {
        return false;
    }
};

// For a class with save and load functions that are free, a free serialize may hand over to
// them (free save and load alone are found without it).
template <class Archive, class T>
void split_free(Archive& ar, T& t, unsigned int version) {
    if constexpr (Archive::is_saving)
        adl::call_save(ar, static_cast<const T&>(t), version,
                       adl::has_free_save_versioned<Archive, T>{});
    else
        adl::call_load(ar, t, version, adl::has_free_load_versioned<Archive, T>{});
}

}  // namespace kelvo::serialization

#endif
