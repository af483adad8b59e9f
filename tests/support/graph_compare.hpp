#ifndef KELVO_FUZZ_GRAPH_COMPARE_HPP
#define KELVO_FUZZ_GRAPH_COMPARE_HPP

// Deep equality of two object graphs, one loaded and one it must equal: values compared as the
// archives must keep them (floating-point values by their bits, any NaN equal to any NaN), and
// identity compared as a one-to-one pairing of the objects of both graphs, so that two pointers
// that share an object in one graph must share the corresponding object in the other, and a
// pointer to an object held by value must point at the corresponding object held by value.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo_fuzz {

// Pairs the objects of graph `a` with those of graph `b`, by address and kind (an object and
// its first member share an address but are different objects).
class identity_map {
public:
    // Records that `x` of graph a is `y` of graph b. False if either was paired with another
    // object before; `fresh` tells whether the pair is new (its contents are then still to be
    // compared).
    bool pair(const void* x, const void* y, std::type_index kind, bool& fresh) {
        const auto ax = a_to_b_.find({x, kind});
        const auto by = b_to_a_.find({y, kind});
        fresh = ax == a_to_b_.end() && by == b_to_a_.end();
        if (fresh) {
            a_to_b_.emplace(key{x, kind}, y);
            b_to_a_.emplace(key{y, kind}, x);
            return true;
        }
        return ax != a_to_b_.end() && by != b_to_a_.end() && ax->second == y && by->second == x;
    }
    // Records that two objects held by value at the same place of both graphs are the same;
    // false if a pointer compared before paired either with another object.
    bool place(const void* x, const void* y, std::type_index kind) {
        bool fresh = false;
        return pair(x, y, kind, fresh);
    }

private:
    using key = std::pair<const void*, std::type_index>;
    struct key_hash {
        std::size_t operator()(const key& k) const noexcept {
            return std::hash<const void*>()(k.first) * 31 + k.second.hash_code();
        }
    };
    std::unordered_map<key, const void*, key_hash> a_to_b_;
    std::unordered_map<key, const void*, key_hash> b_to_a_;
};

template <class T>
struct is_ordered_range : std::false_type {};
template <class... A>
struct is_ordered_range<std::vector<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::list<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::deque<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::set<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::multiset<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::map<A...>> : std::true_type {};
template <class... A>
struct is_ordered_range<std::multimap<A...>> : std::true_type {};
template <class T, std::size_t N>
struct is_ordered_range<std::array<T, N>> : std::true_type {};

template <class T>
struct is_unordered_set : std::false_type {};
template <class... A>
struct is_unordered_set<std::unordered_set<A...>> : std::true_type {};
template <class T>
struct is_unordered_map : std::false_type {};
template <class... A>
struct is_unordered_map<std::unordered_map<A...>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... A>
struct is_tuple<std::tuple<A...>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class A>
struct is_optional<std::optional<A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};
template <class T>
struct is_complex : std::false_type {};
template <class A>
struct is_complex<std::complex<A>> : std::true_type {};

// Equality of plain values: no pointers inside, so no identity to compare.
template <class T>
bool same_value(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        // Bit for bit: every format keeps a NaN's sign and payload.
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else if constexpr (is_ordered_range<T>::value) {
        if (a.size() != b.size()) return false;
        auto j = b.begin();
        for (auto i = a.begin(); i != a.end(); ++i, ++j)
            if (!same_value<typename T::value_type>(*i, *j)) return false;
        return true;
    } else if constexpr (is_unordered_set<T>::value) {
        if (a.size() != b.size()) return false;
        for (const auto& x : a)
            if (b.count(x) != 1) return false;
        return true;
    } else if constexpr (is_unordered_map<T>::value) {
        if (a.size() != b.size()) return false;
        for (const auto& x : a) {
            const auto it = b.find(x.first);
            if (it == b.end() || !same_value(x.second, it->second)) return false;
        }
        return true;
    } else if constexpr (is_pair<T>::value) {
        using first_t = std::remove_const_t<typename T::first_type>;
        return same_value<first_t>(a.first, b.first) && same_value(a.second, b.second);
    } else if constexpr (is_tuple<T>::value) {
        return std::apply(
            [&](const auto&... x) {
                return std::apply([&](const auto&... y) { return (same_value(x, y) && ...); }, b);
            },
            a);
    } else if constexpr (is_optional<T>::value) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || same_value(*a, *b);
    } else if constexpr (is_variant<T>::value) {
        if (a.index() != b.index()) return false;
        return std::visit(
            [&](const auto& x) { return same_value(x, std::get<std::decay_t<decltype(x)>>(b)); },
            a);
    } else if constexpr (is_complex<T>::value) {
        return same_value(a.real(), b.real()) && same_value(a.imag(), b.imag());
    } else if constexpr (std::is_array_v<T>) {
        for (std::size_t i = 0; i != std::extent_v<T>; ++i)
            if (!same_value(a[i], b[i])) return false;
        return true;
    } else {
        return a == b;
    }
}

}  // namespace kelvo_fuzz

#endif
