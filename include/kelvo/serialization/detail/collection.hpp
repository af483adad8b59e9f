#ifndef KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP
#define KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/archive/detail/input_extent.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>

// The shapes of the standard containers in an archive: a "count" element, then one "item"
// element per element in iteration order (a contiguous arithmetic run goes out as one raw
// block on the binary archive). Loading never trusts the count with memory: storage grows as
// elements arrive.
namespace kelvo::serialization::detail {

using kelvo::archive::detail::input_extent;

// How many elements' worth of storage a load commits before any element arrived.
template <class T>
constexpr std::size_t initial_capacity(std::size_t count) noexcept {
    constexpr std::size_t budget = 64 * 1024;  // bytes
    constexpr std::size_t cap = budget / sizeof(T) > 0 ? budget / sizeof(T) : 1;
    return count < cap ? count : cap;
}

template <class N, class = void>
struct is_map_node : std::false_type {};
template <class N>
struct is_map_node<N, std::void_t<typename N::mapped_type>> : std::true_type {};

template <class Archive, class C>
void save_range(Archive& ar, const C& c) {
    save_count(ar, static_cast<std::size_t>(std::distance(c.begin(), c.end())));
    for (const auto& x : c)
        save_named(ar, "item", x);
}

template <class C, class = void>
struct is_contiguous : std::false_type {};
template <class C>
struct is_contiguous<C, std::void_t<decltype(std::declval<const C&>().data())>> : std::true_type {};

template <class C, class = void>
struct has_keys : std::false_type {};
template <class C>
struct has_keys<C, std::void_t<typename C::key_type>> : std::true_type {};
template <class C, class = void>
struct has_mapped : std::false_type {};
template <class C>
struct has_mapped<C, std::void_t<typename C::mapped_type>> : std::true_type {};

// Where the elements of a container of type C lie now: one run for contiguous storage, one
// range per element otherwise. The keys of an associative container are left out: they order
// it, and a failed load must not change them.
template <class C>
void list_elements(const void* container, std::vector<address_range>& out) {
    const C& c = *static_cast<const C*>(container);
    const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    if constexpr (is_contiguous<C>::value) {
        out.push_back(address_range{at(c.data()), at(c.data() + c.size())});
    } else if constexpr (has_mapped<C>::value) {
        for (const auto& e : c)
            out.push_back(address_range{at(&e.second), at(&e.second) + sizeof e.second});
    } else if constexpr (!has_keys<C>::value) {
        for (const auto& e : c)
            out.push_back(address_range{at(&e), at(&e) + sizeof e});
    }
}

// Keeps the archive told that a container is loading whose elements may still move or die.
class container_scope {
public:
    explicit container_scope(basic_iarchive& ar) : ar_(ar), mark_(ar.enter_container()) {}
    template <class C>
    container_scope(basic_iarchive& ar, const C& c)
        : ar_(ar), mark_(ar.enter_container(&c, &list_elements<C>)) {}
    container_scope(const container_scope&) = delete;
    container_scope& operator=(const container_scope&) = delete;
    ~container_scope() { ar_.leave_container(); }
    const load_mark& mark() const noexcept { return mark_; }

private:
    basic_iarchive& ar_;
    load_mark mark_;
};

// list, deque: each element is made at the back and loaded in place.
template <class Archive, class C>
void load_at_back(Archive& ar, C& c) {
    c.clear();
    const std::size_t n = load_count(ar);
    const container_scope scope(ar, c);
    element_watch watch(ar, c);
    for (std::size_t i = 0; i != n; ++i) {
        c.emplace_back();
        load_named(ar, "item", c.back());
        watch.next();
    }
}

// Moves the elements of v into storage for `capacity` elements as the vector itself would
// (copying those whose move might throw), and tells the archive while both are alive.
template <class V>
void grow_vector(basic_iarchive& core, const load_mark& mark, V& v, std::size_t capacity) {
    using T = typename V::value_type;
    constexpr bool moves =
        std::is_nothrow_move_constructible_v<T> || !std::is_copy_constructible_v<T>;
    V bigger(v.get_allocator());
    bigger.reserve(capacity);
    for (T& e : v)
        bigger.push_back(std::move_if_noexcept(e));
    core.relocate(mark, v.data(), v.size() * sizeof(T), bigger.data(),
                  moves ? element_fate::moved : element_fate::copied);
    v.swap(bigger);
}

template <class Archive, class = void>
struct measures_input : std::false_type {};
template <class Archive>
struct measures_input<Archive, std::void_t<decltype(std::declval<Archive&>().measure_input())>>
    : std::true_type {};

// Tells how many more elements the rest of the input can hold, judged by how much input the
// elements loaded so far took: room for that many is what an honest archive of this length
// needs, so a lying count commits no more memory than its input could fill. Knows nothing
// (0) when the stream buffer cannot say where it stands, or the elements took no input.
template <class Archive>
class input_gauge {
public:
    // `wanted`: whether the count exceeds the first reservation, so that a gauge will be asked.
    input_gauge(Archive& ar, bool wanted) : ar_(ar) {
        if constexpr (measures_input<Archive>::value) {
            if (!wanted) return;
            if (const std::optional<input_extent> start = ar_.measure_input()) {
                start_ = *start;
                measured_ = true;
            }
        }
    }

    std::size_t more_after(std::size_t loaded, std::size_t count) {
        if constexpr (measures_input<Archive>::value) {
            if (!measured_ || loaded == 0) return 0;
            const std::optional<input_extent> now = ar_.measure_input();
            if (!now) return 0;
            const std::streamoff used = now->position - start_.position;
            if (used <= 0) return 0;
            // Elements vary; a little more than the average keeps the last step from growing.
            const double estimate = static_cast<double>(now->left()) * static_cast<double>(loaded) /
                                        static_cast<double>(used) * (1.0 + 1.0 / 64) +
                                    16;
            if (estimate >= static_cast<double>(count)) return count;
            return static_cast<std::size_t>(estimate);
        } else {
            static_cast<void>(loaded);
            static_cast<void>(count);
            return 0;
        }
    }

    // How many elements the rest of the input can hold at most, when the stream can say (each
    // element that holds anything reads one position at least), else none beyond `fallback`.
    std::size_t at_most(std::size_t count, std::size_t fallback) const noexcept {
        if (!measured_) return fallback;
        const auto left = static_cast<unsigned long long>(start_.left());
        return std::max(fallback, left < count ? static_cast<std::size_t>(left) : count);
    }

private:
    Archive& ar_;
    // Kept as a plain value and a flag rather than an optional, which GCC's -O2 flow analysis
    // reports as maybe used uninitialized in users' -Wall builds.
    input_extent start_;
    bool measured_ = false;
};

// Whether growing a vector of T would copy its elements rather than move them: their move
// might throw, and the vector keeps its elements intact if it does. A copy leaves what the old
// elements own on the heap behind, and with it the identity of the objects there.
template <class T>
constexpr bool relocation_copies_v =
    !std::is_nothrow_move_constructible_v<T> && std::is_copy_constructible_v<T>;

// The next capacity of a full vector of `size` elements out of `count`: what the input can
// still hold, and at least twice as much as now.
inline std::size_t next_capacity(std::size_t size, std::size_t count, std::size_t more) {
    const std::size_t doubled = std::max<std::size_t>(2 * size, 16);
    return std::min(count, std::max(doubled, size + more));
}

// vector: the elements are loaded in place. The first reservation is bounded, so that a lying
// count costs little; beyond it the storage grows to what the rest of the input can hold, or
// geometrically with what arrived where the input cannot say. Elements that growing would copy
// are given storage for the whole count at once instead, as far as the rest of the input can
// hold them, so that they never have to be relocated.
template <class Archive, class V>
void load_vector(Archive& ar, V& v) {
    using T = typename V::value_type;
    basic_iarchive& core = ar;
    v.clear();
    const std::size_t n = load_count(ar);
    if constexpr (Archive::bitwise_arrays && is_raw_block_element_v<T>) {
        const std::size_t chunk = initial_capacity<T>(n);
        for (std::size_t done = 0; done != n;) {
            const std::size_t k = std::min(chunk, n - done);
            v.resize(done + k);
            ar.load_binary(v.data() + done, k * sizeof(T));
            core.note_item_read();
            done += k;
        }
    } else {
        const container_scope scope(core, v);
        element_watch watch(ar, v);
        input_gauge<Archive> gauge(ar, n > initial_capacity<T>(n));
        if constexpr (relocation_copies_v<T>)
            v.reserve(gauge.at_most(n, initial_capacity<T>(n)));
        else
            v.reserve(initial_capacity<T>(n));
        for (std::size_t i = 0; i != n; ++i) {
            if (v.size() == v.capacity())
                grow_vector(core, scope.mark(), v,
                            next_capacity(v.size(), n, gauge.more_after(v.size(), n)));
            v.emplace_back();
            load_named(ar, "item", v.back());
            watch.next();
        }
    }
}

template <class C, class = void>
struct is_hashed : std::false_type {};
template <class C>
struct is_hashed<C, std::void_t<typename C::hasher>> : std::true_type {};

// An empty container that can exchange nodes with c.
template <class C>
C empty_like(const C& c) {
    if constexpr (is_hashed<C>::value)
        return C(0, c.hash_function(), c.key_eq(), c.get_allocator());
    else
        return C(c.key_comp(), c.get_allocator());
}

// Inserts a node whose element was loaded in place since `mark`. A unique container does not
// take the node of a duplicate key, which is destroyed: what it held is forgotten. (Whether
// the node is left in nh or destroyed at once differs between libraries; the size tells.)
template <class C>
void insert_node(basic_iarchive& core, const load_mark& mark, C& c, typename C::node_type&& nh) {
    const std::size_t before = c.size();
    c.insert(c.end(), std::move(nh));
    if (c.size() == before) core.forget(mark);
}

// Loads the element of a node in place.
template <class Archive, class Node>
void load_node(Archive& ar, Node& nh) {
    if constexpr (is_map_node<Node>::value) {
        // The layout of a std::pair item: "first", then "second".
        load_start_of(ar, "item");
        {
            const nesting<basic_iarchive> level(ar);
            load_named(ar, "first", nh.key());
            load_named(ar, "second", nh.mapped());
        }
        ar.load_end("item");
    } else {
        load_named(ar, "item", nh.value());
    }
}

// Associative containers: each element is made in a node of its own, loaded there in place
// and the node linked in, so that an element never moves once its members are loaded.
template <class Archive, class C>
void load_nodes(Archive& ar, C& c) {
    basic_iarchive& core = ar;
    c.clear();
    const std::size_t n = load_count(ar);
    const container_scope scope(core, c);
    element_watch watch(ar, c);
    C scratch = empty_like(c);
    for (std::size_t i = 0; i != n; ++i) {
        scratch.emplace();
        auto nh = scratch.extract(scratch.begin());
        const load_mark mark = core.current_mark();
        try {
            load_node(ar, nh);
        } catch (...) {
            core.forget(mark);  // the node dies with this frame
            throw;
        }
        insert_node(core, mark, c, std::move(nh));
        watch.next();
    }
}

// The serializer of a container saved as a count and its elements in order and loaded node by
// node (sets and maps, ordered or not, unique or multi).
template <class C>
struct node_serializer {
    template <class Archive>
    static void save(Archive& ar, const C& c) {
        save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, C& c) {
        load_nodes(ar, c);
    }
};

// The serializer of a sequence loaded by making each element at its back (list, deque).
template <class C>
struct back_loaded_serializer {
    template <class Archive>
    static void save(Archive& ar, const C& c) {
        save_range(ar, c);
    }
    template <class Archive>
    static void load(Archive& ar, C& c) {
        load_at_back(ar, c);
    }
};

}  // namespace kelvo::serialization::detail

#endif
