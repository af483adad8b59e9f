#ifndef KELVO_QUIRA_NIL_HPP
#define KELVO_QUIRA_NIL_HPP

#include <kelvo/config.hpp>

namespace kelvo::quira {

// The empty type: the attribute of parsers that produce no value, and the default of the
// kernel's context and tag parameters.
struct nil_t {};

}  // namespace kelvo::quira

#endif
