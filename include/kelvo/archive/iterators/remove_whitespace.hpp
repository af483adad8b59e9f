#ifndef KELVO_ARCHIVE_ITERATORS_REMOVE_WHITESPACE_HPP
#define KELVO_ARCHIVE_ITERATORS_REMOVE_WHITESPACE_HPP

#include <kelvo/config.hpp>

#include <cwctype>
#include <iterator>

#include <kelvo/archive/detail/input_iterator_facade.hpp>

namespace kelvo::archive::iterators {

// Skips the characters of its base that iswspace classifies as white space. The skipping is
// done at dereference, so an increment consumes exactly one character of the base.
template <class Base>
class remove_whitespace
    : public archive::detail::input_iterator_facade<
          remove_whitespace<Base>, typename std::iterator_traits<Base>::value_type> {
public:
    explicit remove_whitespace(Base base) : m_base(base) {}

    auto operator*() const {
        if (!m_accepted) {
            // The end-of-file value is not white space, so the loop stops at the end.
            while (std::iswspace(static_cast<std::wint_t>(*m_base)))
                ++m_base;
            m_accepted = true;
        }
        return *m_base;
    }

    remove_whitespace& operator++() {
        ++m_base;
        m_accepted = false;
        return *this;
    }

    friend bool operator==(const remove_whitespace& a, const remove_whitespace& b) {
        return a.m_base == b.m_base;
    }

private:
    mutable Base m_base;
    mutable bool m_accepted = false;
};

}  // namespace kelvo::archive::iterators

#endif
