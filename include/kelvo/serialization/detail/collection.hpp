#ifndef KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP
#define KELVO_SERIALIZATION_DETAIL_COLLECTION_HPP

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/load.hpp>
#include <kelvo/serialization/detail/save.hpp>

// The shapes of the standard containers in an archive: a "count" element, then one "item"
// element per element in iteration order (a contiguous arithmetic run goes out as one raw
// block on the binary archive). Loading never trusts the count with memory: storage grows as
// elements arrive.
namespace kelvo::archive::detail {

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

// list, deque: each element is made at the back and loaded in place.
template <class Archive, class C>
void load_at_back(Archive& ar, C& c) {
    c.clear();
    const std::size_t n = load_count(ar);
    element_watch watch(ar);
    for (std::size_t i = 0; i != n; ++i) {
        c.emplace_back();
        load_named(ar, "item", c.back());
        watch.next();
    }
}

// Keeps the archive told that a container is loading whose elements may still move or die.
class container_scope {
public:
    explicit container_scope(basic_iarchive& ar) : ar_(ar), mark_(ar.enter_container()) {}
    container_scope(const container_scope&) = delete;
    container_scope& operator=(const container_scope&) = delete;
    ~container_scope() { ar_.leave_container(); }
    const load_mark& mark() const noexcept { return mark_; }

private:
    basic_iarchive& ar_;
    load_mark mark_;
};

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

// vector: the elements are loaded in place. The first reservation is bounded, so that a lying
// count costs little; beyond it the storage grows geometrically with what arrived.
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
        const container_scope scope(core);
        element_watch watch(ar);
        v.reserve(initial_capacity<T>(n));
        for (std::size_t i = 0; i != n; ++i) {
            if (v.size() == v.capacity())
                grow_vector(core, scope.mark(), v,
                            std::min(n, std::max<std::size_t>(2 * v.capacity(), 16)));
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
    const container_scope scope(core);
    element_watch watch(ar);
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

}  // namespace kelvo::archive::detail

#endif
