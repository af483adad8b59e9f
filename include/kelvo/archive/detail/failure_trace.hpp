#ifndef KELVO_ARCHIVE_DETAIL_FAILURE_TRACE_HPP
#define KELVO_ARCHIVE_DETAIL_FAILURE_TRACE_HPP

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/extended_type_info.hpp>

// How the serialization layer records where an exception passed (exception_context::where()).
// Each call here is made from a handler, while the exception unwinds; it adds to the trace of
// the exception being handled if that is one of the library's, and does nothing otherwise (nor
// when memory runs out). Nothing of it runs while all goes well.
namespace kelvo::archive::detail {

// The exception passed through the item `name` whose value is at `address`.
KELVO_SERIALIZATION_DECL void trace_item(const char* name, const void* address) noexcept;
// The address of the innermost item recorded so far if it is a container element (an item
// named "item" whose index is not known yet), or null.
KELVO_SERIALIZATION_DECL const void* traced_element() noexcept;
// Gives the element traced_element() found its index in its container.
KELVO_SERIALIZATION_DECL void trace_element_index(std::size_t index) noexcept;
// The exception passed through an object of `type`; the innermost class is kept.
KELVO_SERIALIZATION_DECL void trace_class(
    const kelvo::serialization::extended_type_info& type) noexcept;

template <class C, class = void>
struct is_iterable : std::false_type {};
template <class C>
struct is_iterable<C, std::void_t<decltype(std::begin(std::declval<const C&>())),
                                  decltype(std::end(std::declval<const C&>()))>> : std::true_type {
};

template <class C, class = void>
struct has_size : std::false_type {};
template <class C>
struct has_size<C, std::void_t<decltype(std::declval<const C&>().size())>> : std::true_type {};

// Turns the innermost traced element of the container `c` into its index. An element loaded
// outside the container (in a node of its own, or into a local) is not found in it; it is
// the next one to go in, so on loading its index is the container's size.
template <class C>
void trace_element_of(const C& c, bool loading) noexcept {
    if constexpr (is_iterable<C>::value) {
        const void* const element = traced_element();
        if (element == nullptr) return;
        std::size_t index = 0;
        for (const auto& e : c) {
            if (static_cast<const void*>(std::addressof(e)) == element) {
                trace_element_index(index);
                return;
            }
            ++index;
        }
        if constexpr (has_size<C>::value) {
            if (loading) trace_element_index(static_cast<std::size_t>(c.size()));
        }
    }
}

}  // namespace kelvo::archive::detail

#endif
