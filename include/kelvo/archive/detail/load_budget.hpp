#ifndef KELVO_ARCHIVE_DETAIL_LOAD_BUDGET_HPP
#define KELVO_ARCHIVE_DETAIL_LOAD_BUDGET_HPP

#include <cstddef>
#include <limits>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/serialization/detail/inlining.hpp>

namespace kelvo::archive::detail {

// What a load may do without reading. A container element that reads nothing from the stream
// (an empty class, std::monostate) costs work and memory that no input pays for, and a count
// that lies, or containers nested in one another, would multiply it without end. Across the
// whole archive, all containers and all nesting together, the elements that read nothing and
// the bytes they occupy are kept within an allowance plus a multiple of the items read so far;
// every item read takes at least one character or byte of the input, so both stay in
// proportion to the input consumed. Only a refusal goes out of line.
class KELVO_SERIALIZATION_DECL load_budget {
public:
    // Elements that read nothing: two million of them (std::monostate in a vector) fit the
    // allowance, and each item read adds room for more.
    static constexpr std::size_t free_elements = std::size_t(1) << 21;
    static constexpr std::size_t elements_per_item = 256;
    // The bytes of storage those elements occupy (with the links of their nodes in a
    // node-based container).
    static constexpr std::size_t free_bytes = std::size_t(1) << 21;
    static constexpr std::size_t bytes_per_item = 256;

    // One more element of `size` bytes that read nothing, `items_read` items into the input;
    // beyond the budget, stream_error.
    KELVO_ALWAYS_INLINE void charge_idle_element(std::size_t size, std::size_t items_read) {
        ++elements_;
        bytes_ += size;
        if (elements_ > allowance(free_elements, elements_per_item, items_read) ||
            bytes_ > allowance(free_bytes, bytes_per_item, items_read))
            refuse(items_read);
    }

private:
    static constexpr std::size_t allowance(std::size_t free, std::size_t per_item,
                                           std::size_t items) noexcept {
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        return items > (most - free) / per_item ? most : free + per_item * items;
    }
    [[noreturn]] void refuse(std::size_t items_read) const;

    std::size_t elements_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace kelvo::archive::detail

#endif
