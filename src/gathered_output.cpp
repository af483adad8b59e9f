/*
 * Instantiates the gathered_output template for std::wostream, with 1024 as second argument.
 */
#include <kelvo/archive/detail/gathered_output.hpp>

namespace kelvo::archive::detail {

template class gathered_output<std::wostream, 1024>;

}  // namespace kelvo::archive::detail
