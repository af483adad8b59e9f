#ifndef KELVO_ARCHIVE_DETAIL_STACK_SEGMENT_HPP
#define KELVO_ARCHIVE_DETAIL_STACK_SEGMENT_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// A stack an archive maps for itself, to continue nested work that would not fit on the stack
// it runs on. [low, high) is what the work may use; below low lies an inaccessible guard page.
struct stack_segment {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// Runs call(work) on `segment` and comes back; an exception leaving call(work) is thrown again
// here, on the stack of the caller.
KELVO_SERIALIZATION_DECL void run_on_segment(const stack_segment& segment, void (*call)(void*),
                                             void* work);

// The segments of one archive. Nested work takes them in last-in, first-out order; a segment
// given back is kept for the next one, and once no segment is in use all but a few are freed.
class KELVO_SERIALIZATION_DECL stack_segment_pool {
public:
    // The stack one segment offers, and the most all segments of an archive may map together.
    static constexpr std::size_t segment_bytes = std::size_t(1) << 20;
    static constexpr std::size_t memory_cap = std::size_t(256) << 20;
    static constexpr std::size_t kept_segments = 2;

    stack_segment_pool() = default;
    stack_segment_pool(const stack_segment_pool&) = delete;
    stack_segment_pool& operator=(const stack_segment_pool&) = delete;
    ~stack_segment_pool();

    // A segment not in use, mapped if none is kept; refused with stream_error when it would
    // take the archive's segments beyond memory_cap or the system has no memory for it.
    stack_segment acquire();
    void release() noexcept;

private:
    void trim() noexcept;

    std::vector<stack_segment> segments_;
    std::size_t in_use_ = 0;
};

}  // namespace kelvo::archive::detail

#endif
