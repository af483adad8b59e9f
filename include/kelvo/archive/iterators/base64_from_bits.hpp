/*
 * Encodes lazily: the base is read only on dereference, which looks its value up in the alphabet,
 * while increment and comparison pass straight to the base, so one character comes out per value
 * and no '=' padding is added.
 */
#ifndef KELVO_ARCHIVE_ITERATORS_BASE64_FROM_BITS_HPP
#define KELVO_ARCHIVE_ITERATORS_BASE64_FROM_BITS_HPP

#include <kelvo/config.hpp>

#include <kelvo/archive/detail/input_iterator_facade.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

namespace kelvo::archive::iterators {

// Turns each 6-bit value of its base into the base64 character of that value.
template <class Base, class CharType = char>
class base64_from_bits
    : public archive::detail::input_iterator_facade<base64_from_bits<Base, CharType>, CharType> {
public:
    explicit base64_from_bits(Base base) : m_base(base) {}

    CharType operator*() const {
        static constexpr char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto value = static_cast<unsigned int>(*m_base);
        // A negative value has become a large unsigned one in the cast, so this single comparison
        // refuses it too; 63 still gives '/', while 64 would pick up the array's terminating zero.
        if (value >= 64) throw dataflow_exception(dataflow_exception::value_exceeds_6_bits);
        return static_cast<CharType>(alphabet[value]);
    }

    base64_from_bits& operator++() {
        ++m_base;
        return *this;
    }

    friend bool operator==(const base64_from_bits& a, const base64_from_bits& b) {
        return a.m_base == b.m_base;
    }

private:
    Base m_base;
};

}  // namespace kelvo::archive::iterators

#endif
