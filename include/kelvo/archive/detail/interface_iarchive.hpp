#ifndef KELVO_ARCHIVE_DETAIL_INTERFACE_IARCHIVE_HPP
#define KELVO_ARCHIVE_DETAIL_INTERFACE_IARCHIVE_HPP

#include <type_traits>
#include <utility>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/nvp.hpp>

namespace kelvo::archive::detail {

template <class Archive, class = void>
struct marks_input_operations : std::false_type {};
template <class Archive>
struct marks_input_operations<
    Archive, std::void_t<decltype(std::declval<Archive&>().begin_input_operation())>>
    : std::true_type {};

// Tells an archive that wants to know (to check its stream once per operation) where one
// top-level load begins and where it ends, however it ends.
template <class Archive>
class input_operation_scope {
public:
    explicit input_operation_scope(Archive& ar) noexcept : ar_(ar) {
        if constexpr (marks_input_operations<Archive>::value) ar_.begin_input_operation();
    }
    input_operation_scope(const input_operation_scope&) = delete;
    input_operation_scope& operator=(const input_operation_scope&) = delete;
    ~input_operation_scope() {
        if constexpr (marks_input_operations<Archive>::value) ar_.end_input_operation();
    }

private:
    Archive& ar_;
};

// The object a top-level load fills: the value itself, or the one a named value names.
template <class T>
T& loaded_object(T& t) noexcept {
    return t;
}
template <class T>
T& loaded_object(const kelvo::serialization::nvp<T>& t) noexcept {
    return t.value();
}

// The face an input archive shows to application code: `ia >> x`, `ar & x` and `ar(x, y)`
// load. It holds no data and no virtual functions; it reaches the concrete archive by a
// static downcast.
template <class Archive>
class interface_iarchive {
public:
    static constexpr bool is_saving = false;
    static constexpr bool is_loading = true;

    Archive* This() noexcept { return static_cast<Archive*>(this); }
    const Archive* This() const noexcept { return static_cast<const Archive*>(this); }

    template <class T>
    Archive& operator>>(T& t) {
        return load_operation(t);
    }
    // A named value made on the spot: ia >> make_nvp("x", x).
    template <class T>
    Archive& operator>>(const kelvo::serialization::nvp<T>& t) {
        return load_operation(t);
    }
    template <class T>
    Archive& operator&(T& t) {
        return load_operation(t);
    }
    template <class T>
    Archive& operator&(const kelvo::serialization::nvp<T>& t) {
        return load_operation(t);
    }
    // ar(a, b, c) loads a, b and c in this order, as ar & a & b & c does (named values made on
    // the spot included).
    template <class T, class... Rest>
    Archive& operator()(T&& first, Rest&&... rest) {
        static_assert(loads_into_variable<T>() && (loads_into_variable<Rest>() && ...),
                      "kelvo: ar(...) on an input archive loads into its arguments: pass "
                      "variables or named values (KELVO_NVP(x), make_nvp(\"x\", x)), not "
                      "temporaries");
        load_operation(first);
        (load_operation(rest), ...);
        return *This();
    }

protected:
    interface_iarchive() = default;

private:
    // Whether an argument of the call syntax, deduced as T, is one a load can fill: a variable,
    // or a named value (a temporary that names a variable).
    template <class T>
    static constexpr bool loads_into_variable() {
        return std::is_lvalue_reference_v<T> ||
               kelvo::serialization::is_nvp<std::remove_cv_t<std::remove_reference_t<T>>>::value;
    }
    // A load made by application code begins a top-level operation; one made inside a
    // serialize function is part of the operation around it.
    template <class T>
    Archive& load_operation(T& t) {
        if (static_cast<basic_iarchive&>(*This()).in_operation())
            kelvo::serialization::detail::load_item(*This(), t);
        else
            load_top_level(t);
        return *This();
    }
    // Once an exception has left a top-level load, every further load throws it again.
    template <class T>
    void load_top_level(T& t) {
        basic_iarchive& core = *This();
        auto& target = loaded_object(t);
        core.begin_operation(&target, sizeof target);
        const input_operation_scope<Archive> scope(*This());
        try {
            kelvo::serialization::detail::load_item(*This(), t);
        } catch (...) {
            core.fail_operation();
            throw;
        }
        core.end_operation();
    }
};

}  // namespace kelvo::archive::detail

#endif
