#ifndef KELVO_SRC_CORE_RUN_STATE_HPP
#define KELVO_SRC_CORE_RUN_STATE_HPP

#include <cstdint>
#include <exception>
#include <ios>

#include <kelvo/serialization/detail/depth_limit.hpp>

#include "stack_guard.hpp"

namespace kelvo::archive::detail {

// What both archive bases keep of a run as a whole, the same for saving and loading: how deep
// it nests (against the depth limit and the thread's stack), the stream a failure's position
// is read from, and the exception that ended the run.
class run_state {
public:
    unsigned int depth_limit = default_depth_limit;

    void begin_operation() noexcept { stack_.check_thread(); }

    // One more level, entered from the frame `frame`; refused with stream_error beyond the
    // depth limit or when the thread's stack would run short.
    void enter_nested(std::uintptr_t frame);
    void leave_nested() noexcept { --depth_; }

    void note_stream(std::basic_ios<wchar_t>& stream, bool lines) noexcept {
        stream_ = &stream;
        stream_lines_ = lines;
    }

    // Called from the handler of the exception leaving a top-level operation: keeps it and
    // completes its trace with where the stream stands.
    void keep_failure(bool input) noexcept;
    [[noreturn]] void rethrow_failure() const { std::rethrow_exception(failure_); }

private:
    unsigned int depth_ = 0;
    stack_guard stack_;
    std::basic_ios<wchar_t>* stream_ = nullptr;
    bool stream_lines_ = false;
    std::exception_ptr failure_;
};

}  // namespace kelvo::archive::detail

#endif
