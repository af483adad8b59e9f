/*
 * Keeps the exception that ended a run, with its trace completed, and swaps it for archive_closed
 * on close.
 */
#include <kelvo/archive/detail/run_state.hpp>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/failure_trace.hpp>

#include "failure_trace_impl.hpp"

namespace kelvo::archive::detail {

void run_state::keep_failure(bool input) noexcept {
    failure_ = std::current_exception();
    if (failure_trace* t = current_trace()) {
        trace_position(*t, stream_, input, input && stream_lines_);
        try {
            // Comes after trace_position(), whose result it puts into the text.
            t->compose();
        } catch (...) {
        }
    }
}

std::exception_ptr run_state::close() noexcept {
    std::exception_ptr earlier = std::move(failure_);
    // After this, rethrow_failure() reports archive_closed; the caller gets the earlier failure,
    // or null if there was none.
    failure_ = std::make_exception_ptr(archive_exception(archive_exception::archive_closed));
    return earlier;
}

}  // namespace kelvo::archive::detail
