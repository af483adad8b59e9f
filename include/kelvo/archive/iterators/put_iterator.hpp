#ifndef KELVO_ARCHIVE_ITERATORS_PUT_ITERATOR_HPP
#define KELVO_ARCHIVE_ITERATORS_PUT_ITERATOR_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <iterator>
#include <ostream>

namespace kelvo::archive::iterators {

// An output iterator that puts characters on a stream. Once a put leaves the stream in any
// error state, it lets go of the stream and discards every later character.
template <class Elem = wchar_t>
class put_iterator {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit put_iterator(std::basic_ostream<Elem>& os) : m_os(&os) {}

    put_iterator& operator=(Elem c) {
        if (m_os != nullptr) {
            m_os->put(c);
            if (!m_os->good()) m_os = nullptr;
        }
        return *this;
    }

    put_iterator& operator*() { return *this; }
    put_iterator& operator++() { return *this; }
    put_iterator& operator++(int) { return *this; }

private:
    std::basic_ostream<Elem>* m_os;
};

}  // namespace kelvo::archive::iterators

#endif
