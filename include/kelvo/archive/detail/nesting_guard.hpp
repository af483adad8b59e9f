#ifndef KELVO_ARCHIVE_DETAIL_NESTING_GUARD_HPP
#define KELVO_ARCHIVE_DETAIL_NESTING_GUARD_HPP

#include <cstdint>

#include <kelvo/archive/detail/depth_limit.hpp>
#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/stack_guard.hpp>
#include <kelvo/archive/detail/stack_segment.hpp>

namespace kelvo::archive::detail {

// How deep a run of an archive nests, and where the work of its levels runs. Every class
// object, pointer and container opens a level (enter, leave), refused beyond the depth limit;
// the work of a level runs on the stack it is on while that has room, and otherwise on a
// stack segment of the archive's (run), so that the depth does not depend on the stack of the
// calling thread.
class KELVO_SERIALIZATION_DECL nesting_guard {
public:
    unsigned int depth_limit = default_depth_limit;

    // One more level; refused with stream_error beyond the depth limit.
    void enter() {
        if (depth_ >= depth_limit) refuse();
        ++depth_;
    }
    void leave() noexcept { --depth_; }

    // Runs work(), the work of the level entered last: here, or on a fresh stack segment when
    // the stack here has too little room left. An exception leaving work() leaves run.
    template <class Work>
    void run(Work& work) {
        if (stack_.has_room(KELVO_FRAME_ADDRESS(), depth_))
            work();
        else
            run_elsewhere(&call<Work>, &work);
    }

    // Called as a top-level operation begins (see stack_guard::check_thread).
    void begin_operation() noexcept { stack_.check_thread(); }

private:
    template <class Work>
    static void call(void* work) {
        (*static_cast<Work*>(work))();
    }
    void run_elsewhere(void (*invoke)(void*), void* work);
    [[noreturn]] void refuse() const;

    unsigned int depth_ = 0;
    stack_guard stack_;
    stack_segment_pool segments_;
};

}  // namespace kelvo::archive::detail

#endif
