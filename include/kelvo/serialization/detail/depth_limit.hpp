#ifndef KELVO_SERIALIZATION_DETAIL_DEPTH_LIMIT_HPP
#define KELVO_SERIALIZATION_DETAIL_DEPTH_LIMIT_HPP

namespace kelvo::archive::detail {

// The nesting depth (class objects, pointers, containers inside one another) an archive
// accepts unless told otherwise with set_depth_limit. Deeper structures raise
// archive_exception::stream_error on saving and on loading, long before the default 8 MiB
// stack runs out.
inline constexpr unsigned int default_depth_limit = 256;

}  // namespace kelvo::archive::detail

#endif
