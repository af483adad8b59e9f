#ifndef KELVO_ARCHIVE_DETAIL_NESTING_GUARD_HPP
#define KELVO_ARCHIVE_DETAIL_NESTING_GUARD_HPP

#include <cstdint>

#include <kelvo/archive/detail/export.hpp>
#include <kelvo/archive/detail/stack_guard.hpp>
#include <kelvo/serialization/detail/depth_limit.hpp>
#include <kelvo/serialization/detail/inlining.hpp>

namespace kelvo::archive::detail {

// How deep a run of an archive nests, against its depth limit and the calling thread's stack.
// Every class object, pointer and container opens a level, so the admitted case is decided
// inline; only a refusal goes out of line.
class KELVO_SERIALIZATION_DECL nesting_guard {
public:
    unsigned int depth_limit = default_depth_limit;

    // One more level, entered from the frame `frame`; refused with stream_error beyond the
    // depth limit or when the thread's stack would run short.
    KELVO_ALWAYS_INLINE void enter(std::uintptr_t frame) {
        if (depth_ >= depth_limit || !stack_.admits(frame, depth_)) refuse();
        ++depth_;
    }
    void leave() noexcept { --depth_; }

    // Called as a top-level operation begins (see stack_guard::check_thread).
    void begin_operation() noexcept { stack_.check_thread(); }

private:
    [[noreturn]] void refuse() const;

    unsigned int depth_ = 0;
    stack_guard stack_;
};

}  // namespace kelvo::archive::detail

#endif
