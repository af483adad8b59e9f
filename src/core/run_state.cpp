#include "run_state.hpp"

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>

#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

void run_state::enter_nested(std::uintptr_t frame) {
    if (depth_ >= depth_limit)
        fail_with(archive_exception::stream_error, "nesting deeper than the depth limit");
    if (!stack_.admits(frame, depth_))
        fail_with(archive_exception::stream_error, "nesting deeper than the thread's stack allows");
    ++depth_;
}

void run_state::keep_failure(bool input) noexcept {
    failure_ = std::current_exception();
    if (failure_trace* t = current_trace()) {
        trace_position(*t, stream_, input, input && stream_lines_);
        try {
            t->compose();
        } catch (...) {
        }
    }
}

}  // namespace kelvo::archive::detail
