#ifndef KELVO_ARCHIVE_ITERATORS_ISTREAM_ITERATOR_HPP
#define KELVO_ARCHIVE_ITERATORS_ISTREAM_ITERATOR_HPP

#include <kelvo/config.hpp>

#include <istream>
#include <string>

#include <kelvo/archive/detail/input_iterator_facade.hpp>

namespace kelvo::archive::iterators {

// Reads the characters of a stream one at a time with get(), one character ahead. Once get()
// leaves the stream in any error state the iterator is at its end and delivers the end-of-file
// value from then on.
template <class Elem>
class istream_iterator
    : public archive::detail::input_iterator_facade<istream_iterator<Elem>,
                                                    typename std::char_traits<Elem>::int_type> {
public:
    using traits_type = std::char_traits<Elem>;
    using int_type = typename traits_type::int_type;

    // The end iterator.
    istream_iterator() : m_current(traits_type::eof()) {}

    // Consumes the first character of the stream.
    explicit istream_iterator(std::basic_istream<Elem>& is) : m_is(&is) { read(); }

    int_type operator*() const { return m_current; }

    istream_iterator& operator++() {
        if (m_is != nullptr) read();
        return *this;
    }

    // Iterators are equal when both are at the end or both read the same stream.
    friend bool operator==(const istream_iterator& a, const istream_iterator& b) {
        return a.m_is == b.m_is;
    }

private:
    void read() {
        m_current = m_is->get();
        if (!m_is->good()) m_is = nullptr;
    }

    std::basic_istream<Elem>* m_is = nullptr;
    int_type m_current;
};

}  // namespace kelvo::archive::iterators

#endif
