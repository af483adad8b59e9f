#ifndef KELVO_ARCHIVE_ITERATORS_XML_ESCAPE_HPP
#define KELVO_ARCHIVE_ITERATORS_XML_ESCAPE_HPP

#include <kelvo/config.hpp>

#include <cstddef>
#include <iterator>

#include <kelvo/archive/detail/input_iterator_facade.hpp>

namespace kelvo::archive::iterators {

namespace detail {

// The entity strings, spelled once for each character type.
template <class CharType>
struct xml_entities;

template <>
struct xml_entities<char> {
    static constexpr char quot[] = "&quot;";
    static constexpr char amp[] = "&amp;";
    static constexpr char apos[] = "&apos;";
    static constexpr char lt[] = "&lt;";
    static constexpr char gt[] = "&gt;";
};

template <>
struct xml_entities<wchar_t> {
    static constexpr wchar_t quot[] = L"&quot;";
    static constexpr wchar_t amp[] = L"&amp;";
    static constexpr wchar_t apos[] = L"&apos;";
    static constexpr wchar_t lt[] = L"&lt;";
    static constexpr wchar_t gt[] = L"&gt;";
};

}  // namespace detail

// Delivers the characters of narrow or wide text with the five XML special characters
// replaced by their entities. The entity characters come from constant strings; nothing is
// copied or allocated.
template <class Base>
class xml_escape : public archive::detail::input_iterator_facade<
                       xml_escape<Base>, typename std::iterator_traits<Base>::value_type> {
public:
    using char_type = typename std::iterator_traits<Base>::value_type;

    explicit xml_escape(Base base) : m_base(base) {}

    // Looks at the character under the base. For a special character, points the range at
    // its entity and returns the entity's first character; otherwise returns the character
    // and leaves the range alone.
    char_type fill(const char_type*& entity_begin, const char_type*& entity_end) const {
        using entities = detail::xml_entities<char_type>;
        const char_type c = *m_base;
        switch (c) {
            case '"':
                return point(entities::quot, entity_begin, entity_end);
            case '&':
                return point(entities::amp, entity_begin, entity_end);
            case '\'':
                return point(entities::apos, entity_begin, entity_end);
            case '<':
                return point(entities::lt, entity_begin, entity_end);
            case '>':
                return point(entities::gt, entity_begin, entity_end);
            default:
                return c;
        }
    }

    char_type operator*() const {
        examine();
        return m_current;
    }

    xml_escape& operator++() {
        examine();
        if (m_entity_pos != nullptr && m_entity_pos + 1 < m_entity_end) {
            ++m_entity_pos;
            m_current = *m_entity_pos;
        } else {
            ++m_base;
            m_entity_pos = nullptr;
            m_entity_end = nullptr;
            m_examined = false;
        }
        return *this;
    }

    // An iterator in the middle of an entity is never equal to another position.
    friend bool operator==(const xml_escape& a, const xml_escape& b) {
        return a.m_entity_pos == nullptr && b.m_entity_pos == nullptr && a.m_base == b.m_base;
    }

private:
    template <std::size_t N>
    static char_type point(const char_type (&entity)[N], const char_type*& entity_begin,
                           const char_type*& entity_end) {
        entity_begin = entity;
        entity_end = entity + (N - 1);
        return entity[0];
    }

    void examine() const {
        if (!m_examined) {
            m_current = fill(m_entity_pos, m_entity_end);
            m_examined = true;
        }
    }

    Base m_base;
    mutable const char_type* m_entity_pos = nullptr;
    mutable const char_type* m_entity_end = nullptr;
    mutable char_type m_current{};
    mutable bool m_examined = false;
};

}  // namespace kelvo::archive::iterators

#endif
