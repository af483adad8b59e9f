#ifndef KELVO_ARCHIVE_ITERATORS_BINARY_FROM_BASE64_HPP
#define KELVO_ARCHIVE_ITERATORS_BINARY_FROM_BASE64_HPP

#include <kelvo/config.hpp>

#include <kelvo/archive/detail/input_iterator_facade.hpp>
#include <kelvo/archive/iterators/dataflow_exception.hpp>

namespace kelvo::archive::iterators {

namespace detail {

// The 6-bit value of each character code below 128; -1 for codes outside the alphabet.
inline constexpr signed char base64_decoding_table[128] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x00
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 0x10
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, -1, 63,  // 0x20
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, -1, -1, -1,  // 0x30
    -1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,  // 0x40
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, -1,  // 0x50
    -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,  // 0x60
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1,  // 0x70
};

}  // namespace detail

// Turns each base64 character of its base into its 6-bit value. Anything else, the end of
// input included, throws dataflow_exception(not_base64_character).
template <class Base, class CharType = char>
class binary_from_base64
    : public archive::detail::input_iterator_facade<binary_from_base64<Base, CharType>, CharType> {
public:
    explicit binary_from_base64(Base base) : m_base(base) {}

    CharType operator*() const {
        const auto code = static_cast<unsigned long>(*m_base);
        const int value = code < 128 ? detail::base64_decoding_table[code] : -1;
        if (value < 0) throw dataflow_exception(dataflow_exception::not_base64_character);
        return static_cast<CharType>(value);
    }

    binary_from_base64& operator++() {
        ++m_base;
        return *this;
    }

    friend bool operator==(const binary_from_base64& a, const binary_from_base64& b) {
        return a.m_base == b.m_base;
    }

private:
    Base m_base;
};

}  // namespace kelvo::archive::iterators

#endif
