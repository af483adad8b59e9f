#ifndef KELVO_ARCHIVE_SAVE_ITERATOR_HPP
#define KELVO_ARCHIVE_SAVE_ITERATOR_HPP

#include <kelvo/config.hpp>

#include <ostream>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/iterators/put_iterator.hpp>
#include <kelvo/archive/iterators/wchar_from_mb.hpp>
#include <kelvo/archive/iterators/xml_escape.hpp>

namespace kelvo::archive {

// Writes the narrow text [begin, end) to a wide stream, XML-escaped and then widened
// character by character in the current global locale. Once the stream fails, the rest is
// still converted (so conversion errors are still raised) but nothing more is written.
template <class InputIterator>
void save_iterator(std::wostream& os, InputIterator begin, InputIterator end) {
    using escaped = iterators::xml_escape<InputIterator>;
    using widened = iterators::wchar_from_mb<escaped>;
    const escaped escaped_end(end);
    widened it(escaped(begin), escaped_end);
    const widened last(escaped_end, escaped_end);
    iterators::put_iterator<wchar_t> out(os);
    for (; it != last; ++it) {
        *out = *it;
    }
}

// Puts one narrow character, converted in the current global locale, on a wide stream. The
// zero byte puts the zero wide character; a byte that is not a complete character on its own
// throws iterators::dataflow_exception(invalid_multibyte_conversion) and puts nothing.
KELVO_WSERIALIZATION_DECL std::wostream& operator<<(std::wostream& os, char ch);

// Puts a zero-terminated narrow multibyte string, converted in the current global locale, on
// a wide stream. An invalid sequence throws
// iterators::dataflow_exception(invalid_multibyte_conversion) after the characters before it.
KELVO_WSERIALIZATION_DECL std::wostream& operator<<(std::wostream& os, const char* s);

}  // namespace kelvo::archive

#endif
