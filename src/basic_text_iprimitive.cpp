/*
 * Instantiates the text input primitive for wide streams in this translation unit.
 */
#include <kelvo/archive/basic_text_iprimitive.hpp>

namespace kelvo::archive {

template class basic_text_iprimitive<std::wistream>;

}  // namespace kelvo::archive
