/*
 * Instantiates the text output primitive for wide streams in this translation unit.
 */
#include <kelvo/archive/basic_text_oprimitive.hpp>

namespace kelvo::archive {

template class basic_text_oprimitive<std::wostream>;

}  // namespace kelvo::archive
