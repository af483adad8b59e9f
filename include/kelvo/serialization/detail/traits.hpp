#ifndef KELVO_SERIALIZATION_DETAIL_TRAITS_HPP
#define KELVO_SERIALIZATION_DETAIL_TRAITS_HPP

#include <cstddef>
#include <string>
#include <type_traits>

#include <kelvo/serialization/nvp.hpp>
#include <kelvo/serialization/value_serializer.hpp>

namespace kelvo::serialization::detail {

// The arithmetic types every archive saves and loads as one value.
template <class T>
inline constexpr bool is_archive_arithmetic_v =
    std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, short> ||
    std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, long> ||
    std::is_same_v<T, unsigned long> || std::is_same_v<T, long long> ||
    std::is_same_v<T, unsigned long long> || std::is_same_v<T, float> || std::is_same_v<T, double>;

template <class T>
inline constexpr bool is_archive_string_v =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>;

// Element types whose contiguous runs an archive with bitwise_arrays stores as one raw block:
// arithmetic values but bool and long double (whose image holds padding and a format of its
// own), and std::byte.
template <class T>
inline constexpr bool is_raw_block_element_v = (std::is_arithmetic_v<T> &&
                                                !std::is_same_v<T, bool> &&
                                                !std::is_same_v<T, long double>) ||
                                               std::is_same_v<T, std::byte>;

// Arithmetic values and strings: what a smart pointer may point to besides class objects.
template <class T>
inline constexpr bool is_plain_pointee_v = is_archive_arithmetic_v<T> || is_archive_string_v<T>;

// The integer an enumeration travels as.
template <class E>
using enum_wire_t = std::conditional_t<
    std::is_signed_v<std::underlying_type_t<E>>,
    std::conditional_t<(sizeof(E) <= sizeof(int)), int, long long>,
    std::conditional_t<(sizeof(E) <= sizeof(unsigned int)), unsigned int, unsigned long long>>;

// One level of nesting for the lifetime of a scope: counted as the scope opens (refused beyond
// the archive's depth limit) and as it closes. run runs the work of the level, on a stack
// segment of the archive's when the stack it is on has too little room left.
template <class Core>
class nesting {
public:
    explicit nesting(Core& ar) : ar_(ar) { ar_.enter_nested(); }
    nesting(const nesting&) = delete;
    nesting& operator=(const nesting&) = delete;
    ~nesting() { ar_.leave_nested(); }

    template <class Work>
    void run(Work&& work) const {
        ar_.run_nested(work);
    }

private:
    Core& ar_;
};

}  // namespace kelvo::serialization::detail

#endif
