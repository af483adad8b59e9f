#ifndef KELVO_SERIALIZATION_DETAIL_DEPTH_LIMIT_HPP
#define KELVO_SERIALIZATION_DETAIL_DEPTH_LIMIT_HPP

#include <limits>

namespace kelvo::archive::detail {

// The nesting depth (class objects, pointers, containers inside one another) an archive
// accepts unless told otherwise with set_depth_limit: no count of its own. Saving and loading
// refuse a level instead when the stack left to the calling thread (its real bounds) would
// drop below a margin, with archive_exception::stream_error; on a stack whose bounds are
// unknown (a fiber's) they refuse beyond 256 levels. set_depth_limit sets a stricter bound.
inline constexpr unsigned int default_depth_limit = std::numeric_limits<unsigned int>::max();

}  // namespace kelvo::archive::detail

#endif
