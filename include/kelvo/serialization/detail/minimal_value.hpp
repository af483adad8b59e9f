#ifndef KELVO_SERIALIZATION_DETAIL_MINIMAL_VALUE_HPP
#define KELVO_SERIALIZATION_DETAIL_MINIMAL_VALUE_HPP

#include <kelvo/archive/detail/basic_iarchive.hpp>
#include <kelvo/serialization/detail/archive_core_names.hpp>
#include <kelvo/serialization/detail/traits.hpp>

namespace kelvo::serialization::detail {

// Whether V can be the one value a class with a minimal form is stored as.
template <class V>
inline constexpr bool is_minimal_value_v = is_archive_arithmetic_v<V> || is_archive_string_v<V>;

template <class V>
void minimal_value_refused() {
    static_assert(sizeof(V) == 0,
                  "kelvo: save_minimal must return a number (bool, a character, an integer, "
                  "float or double) or a std::string or std::wstring");
}

// The value of a class with a minimal form, after the class's preamble: in XML the text of the
// class's own element, in binary and text the value where the members would be.
template <class Archive, class V>
void save_minimal_value(Archive& ar, const V& v) {
    if constexpr (is_minimal_value_v<V>) {
        ar.end_preamble();
        ar.save(v);
    } else {
        minimal_value_refused<V>();
    }
}
template <class Archive, class V>
void load_minimal_value(Archive& ar, V& v) {
    if constexpr (is_minimal_value_v<V>) {
        ar.load(v);
        static_cast<basic_iarchive&>(ar).note_item_read();
    } else {
        minimal_value_refused<V>();
    }
}

}  // namespace kelvo::serialization::detail

#endif
