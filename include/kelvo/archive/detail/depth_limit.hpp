#ifndef KELVO_ARCHIVE_DETAIL_DEPTH_LIMIT_HPP
#define KELVO_ARCHIVE_DETAIL_DEPTH_LIMIT_HPP

namespace kelvo::archive::detail {

// The nesting depth (class objects, pointers, containers inside one another; a node of a list
// linked by std::unique_ptr takes two levels, the smart pointer and its pointer) an archive accepts unless told
// otherwise with set_depth_limit, stricter or looser. Deeper nesting is refused with
// archive_exception::stream_error. The depth does not depend on the calling thread's stack:
// the work of levels that would not fit on it runs on stack segments the archive maps, and
// those are refused too beyond stack_segment_pool::memory_cap (256 MiB) together.
inline constexpr unsigned int default_depth_limit = 1000000;

}  // namespace kelvo::archive::detail

#endif
