#ifndef KELVO_ARCHIVE_DETAIL_GET_AREA_HPP
#define KELVO_ARCHIVE_DETAIL_GET_AREA_HPP

// Direct reads from a stream buffer's get area: the characters the buffer already holds are
// looked at where they lie and consumed by moving its read position, so a reader copies
// nothing it does not keep and leaves the buffer exactly after what it took. The get area is
// protected; a pointer to a protected member formed in a derived class may be applied to any
// buffer of the base class, which is all this class does.

#include <climits>
#include <cstddef>
#include <streambuf>

namespace kelvo::archive::detail {

template <class Char, class Traits>
class get_area : private std::basic_streambuf<Char, Traits> {
public:
    using buffer_type = std::basic_streambuf<Char, Traits>;

    // The characters the buffer holds now, from its read position on; [first, last).
    struct view {
        const Char* first = nullptr;
        const Char* last = nullptr;
        std::size_t size() const noexcept { return static_cast<std::size_t>(last - first); }
        bool empty() const noexcept { return first == last; }
    };

    static view held(buffer_type& buffer) noexcept {
        return {(buffer.*&get_area::gptr)(), (buffer.*&get_area::egptr)()};
    }

    // The held view into `v`, refilled first when it is empty: sgetc asks the buffer for its
    // next character, which fills the get area, and `next` gets its answer (untouched when
    // characters were held). False when that answer is the end-of-file value: the end of
    // the input, or a character of that value, which a refill answers the same way. A buffer
    // that keeps no get area leaves `v` empty; `next` is then its character. What the buffer
    // throws passes through.
    static bool held_or_refill(buffer_type& buffer, view& v, typename Traits::int_type& next) {
        v = held(buffer);
        if (!v.empty()) return true;
        next = buffer.sgetc();
        v = held(buffer);
        return !Traits::eq_int_type(next, Traits::eof());
    }

    // Marks the first n characters of the held view as read; n at most its size.
    static void consume(buffer_type& buffer, std::size_t n) noexcept {
        while (n > 0) {
            const std::size_t step = n < static_cast<std::size_t>(INT_MAX) ? n : INT_MAX;
            (buffer.*&get_area::gbump)(static_cast<int>(step));
            n -= step;
        }
    }
};

}  // namespace kelvo::archive::detail

#endif
