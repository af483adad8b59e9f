#ifndef KELVO_ARCHIVE_ITERATORS_WCHAR_FROM_MB_HPP
#define KELVO_ARCHIVE_ITERATORS_WCHAR_FROM_MB_HPP

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include <kelvo/archive/iterators/dataflow_exception.hpp>

namespace kelvo::archive::iterators {

// Turns narrow multibyte text, in the current global locale, into wide characters. It knows
// the end of its input and never gathers bytes past it.
template <class Base>
class wchar_from_mb {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = wchar_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const wchar_t*;
    using reference = wchar_t;

    wchar_from_mb(Base base, Base end) : m_base(base), m_end(end) {}

    wchar_t operator*() const {
        if (!m_ready) {
            m_current = drain();
            m_ready = true;
        }
        return m_current;
    }

    wchar_from_mb& operator++() {
        if (!m_ready) drain();
        m_ready = false;
        ++m_base;
        return *this;
    }

    friend bool operator==(const wchar_from_mb& a, const wchar_from_mb& b) {
        return a.m_base == b.m_base;
    }
    friend bool operator!=(const wchar_from_mb& a, const wchar_from_mb& b) { return !(a == b); }

    // Gathers the bytes of the next character and converts it, leaving the base on its last
    // byte. A sequence that is invalid, incomplete at the end of input, or the zero byte
    // throws dataflow_exception(invalid_multibyte_conversion).
    wchar_t drain() const {
        char buffer[MB_LEN_MAX];
        const auto limit = static_cast<std::size_t>(MB_CUR_MAX);
        std::size_t n = 1;
        buffer[0] = static_cast<char>(*m_base);
        while (n < limit && std::mblen(buffer, n) == -1) {
            Base next = m_base;
            ++next;
            if (next == m_end) break;
            m_base = next;
            buffer[n++] = static_cast<char>(*m_base);
        }
        wchar_t wc = 0;
        if (std::mbtowc(&wc, buffer, n) < 1) {
            // Leave no half-read shift state behind for the next conversion.
            std::mblen(nullptr, 0);
            std::mbtowc(nullptr, nullptr, 0);
            throw dataflow_exception(dataflow_exception::invalid_multibyte_conversion);
        }
        return wc;
    }

private:
    mutable Base m_base;
    Base m_end;
    mutable wchar_t m_current = 0;
    mutable bool m_ready = false;
};

}  // namespace kelvo::archive::iterators

#endif
