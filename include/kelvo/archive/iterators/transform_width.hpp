#ifndef KELVO_ARCHIVE_ITERATORS_TRANSFORM_WIDTH_HPP
#define KELVO_ARCHIVE_ITERATORS_TRANSFORM_WIDTH_HPP

#include <kelvo/config.hpp>

#include <kelvo/archive/detail/input_iterator_facade.hpp>

namespace kelvo::archive::iterators {

// Regroups a sequence of BitsIn-bit values into a sequence of BitsOut-bit values, most
// significant bit first. Constructed with an end, it never reads the element at the end and
// completes a last group that runs past it with zero bits.
template <class Base, int BitsOut, int BitsIn, class CharType = char>
class transform_width : public archive::detail::input_iterator_facade<
                            transform_width<Base, BitsOut, BitsIn, CharType>, CharType> {
    static_assert(BitsOut > 0 && BitsOut < 32 && BitsIn > 0 && BitsIn < 32,
                  "group widths must fit an unsigned int");

public:
    // An unbounded sequence: the caller stops before the base runs out.
    explicit transform_width(Base start) : m_base(start), m_end(start), m_bounded(false) {}

    // The values of [start, end).
    transform_width(Base start, Base end) : m_base(start), m_end(end), m_bounded(true) {}

    CharType operator*() const {
        if (!m_output_ready) {
            m_output = fill();
            m_output_ready = true;
        }
        return m_output;
    }

    transform_width& operator++() {
        // Computing the value first keeps the base where the next value expects it, even
        // when the caller steps over a value without looking at it.
        if (!m_output_ready) {
            m_output = fill();
        }
        m_displacement += BitsOut;
        while (m_displacement >= static_cast<unsigned int>(BitsIn)) {
            m_displacement -= BitsIn;
            if (m_displacement == 0) m_buffer_full = false;
            if (!m_buffer_full) ++m_base;
        }
        m_output_ready = false;
        return *this;
    }

    friend bool operator==(const transform_width& a, const transform_width& b) {
        return a.m_base == b.m_base;
    }

    // Computes the current output value from the input bits not yet used.
    CharType fill() const {
        unsigned int missing = BitsOut;
        unsigned int result = 0;
        for (;;) {
            unsigned int available;
            if (!m_buffer_full) {
                if (m_bounded && m_base == m_end) {
                    m_buffer_in = 0;
                } else {
                    m_buffer_in = static_cast<unsigned int>(*m_base) & mask(BitsIn);
                }
                m_buffer_full = true;
                available = BitsIn;
            } else {
                available = BitsIn - m_displacement;
            }
            const unsigned int take = available < missing ? available : missing;
            const unsigned int bits = (m_buffer_in >> (available - take)) & mask(take);
            result = (result << take) | bits;
            missing -= take;
            if (missing == 0) return static_cast<CharType>(result);
            ++m_base;
            m_buffer_full = false;
        }
    }

private:
    static constexpr unsigned int mask(unsigned int bits) { return (1u << bits) - 1u; }

    mutable Base m_base;
    Base m_end;
    bool m_bounded;
    mutable CharType m_output{};
    mutable unsigned int m_displacement = 0;
    mutable unsigned int m_buffer_in = 0;
    mutable bool m_output_ready = false;
    mutable bool m_buffer_full = false;
};

}  // namespace kelvo::archive::iterators

#endif
