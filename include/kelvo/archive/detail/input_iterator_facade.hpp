#ifndef KELVO_ARCHIVE_DETAIL_INPUT_ITERATOR_FACADE_HPP
#define KELVO_ARCHIVE_DETAIL_INPUT_ITERATOR_FACADE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <iterator>

namespace kelvo::archive::detail {

// What every input iterator adaptor spells the same way: its member types (it delivers
// values, not references), the postfix increment and inequality. The derived iterator gives
// operator*, the prefix increment and operator==.
template <class Derived, class Value>
class input_iterator_facade {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = Value;

    // A friend rather than a member, so that the derived class's prefix increment does not
    // hide it.
    friend Derived operator++(Derived& it, int) {
        Derived old = it;
        ++it;
        return old;
    }

    friend bool operator!=(const Derived& a, const Derived& b) { return !(a == b); }
};

}  // namespace kelvo::archive::detail

#endif
