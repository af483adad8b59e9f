/*
 * Refuses nesting that goes too deep, and runs work on a stack segment from the pool.
 */
#include <kelvo/archive/detail/nesting_guard.hpp>

#include <kelvo/archive/archive_exception.hpp>

#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

void nesting_guard::refuse() const {
    fail_with(archive_exception::stream_error, "nesting deeper than the depth limit");
}

void nesting_guard::run_elsewhere(void (*invoke)(void*), void* work) {
    const stack_segment segment = segments_.acquire();
    struct watched {
        nesting_guard& guard;
        stack_guard::place before;
        // Runs also when the work throws, as run_on_segment() throws its exception again on this
        // stack; stack bounds and segment are then given back.
        ~watched() {
            guard.stack_.move_back(before);
            guard.segments_.release();
        }
    } on_segment{*this, stack_.move_to(segment.low, segment.high)};
    run_on_segment(segment, invoke, work);
}

}  // namespace kelvo::archive::detail
