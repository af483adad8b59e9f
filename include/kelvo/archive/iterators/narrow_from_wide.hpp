#ifndef KELVO_ARCHIVE_ITERATORS_NARROW_FROM_WIDE_HPP
#define KELVO_ARCHIVE_ITERATORS_NARROW_FROM_WIDE_HPP

#include <kelvo/config.hpp>

#include <climits>
#include <cstdlib>

#include <kelvo/archive/detail/input_iterator_facade.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

namespace kelvo::archive::iterators {

// Delivers, for each wide character of its base, the bytes of its multibyte form in the
// current global locale. A wide character with no such form throws
// dataflow_exception(invalid_multibyte_conversion) rather than delivering a made-up byte.
template <class Base>
class narrow_from_wide
    : public archive::detail::input_iterator_facade<narrow_from_wide<Base>, char> {
public:
    explicit narrow_from_wide(Base base) : m_base(base) {}

    char operator*() const {
        if (!m_filled) {
            const int n = std::wctomb(m_buffer, static_cast<wchar_t>(*m_base));
            if (n < 0) {
                std::wctomb(nullptr, 0);
                throw dataflow_exception(dataflow_exception::invalid_multibyte_conversion);
            }
            m_count = static_cast<unsigned int>(n);
            m_position = 0;
            m_filled = true;
        }
        return m_buffer[m_position];
    }

    narrow_from_wide& operator++() {
        if (m_position + 1 < m_count) {
            ++m_position;
        } else {
            ++m_base;
            m_count = 0;
            m_position = 0;
            m_filled = false;
        }
        return *this;
    }

    friend bool operator==(const narrow_from_wide& a, const narrow_from_wide& b) {
        return a.m_base == b.m_base && a.idle() && b.idle();
    }

private:
    bool idle() const { return m_count == 0 && m_position == 0; }

    Base m_base;
    mutable char m_buffer[MB_LEN_MAX] = {};
    mutable unsigned int m_count = 0;
    mutable unsigned int m_position = 0;
    mutable bool m_filled = false;
};

}  // namespace kelvo::archive::iterators

#endif
