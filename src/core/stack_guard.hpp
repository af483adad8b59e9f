#ifndef KELVO_SRC_CORE_STACK_GUARD_HPP
#define KELVO_SRC_CORE_STACK_GUARD_HPP

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace kelvo::archive::detail {

// Decides whether one more level of nesting fits on the stack of the calling thread. It knows
// the thread's real stack bounds and measures, on the way down, how much stack a level of the
// archive in use costs; a level is refused when what would remain below it drops under a
// margin (for the work below the deepest level and for throwing) plus two levels' cost.
class stack_guard {
public:
    // The frame of the call that asks, and the depth before the new level.
    bool admits(std::uintptr_t frame, unsigned int depth) noexcept;

    // Levels allowed on a stack whose bounds are unknown (a fiber, a signal stack).
    static constexpr unsigned int unknown_stack_levels = 256;
    static std::size_t margin() noexcept;

private:
    void find_bounds() noexcept;

    pthread_t thread_{};
    bool known_ = false;
    std::uintptr_t low_ = 0;
    std::uintptr_t high_ = 0;
    std::uintptr_t last_frame_ = 0;
    unsigned int last_depth_ = 0;
    std::size_t level_cost_ = 0;
};

// The address of the caller's frame.
#define KELVO_FRAME_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))

}  // namespace kelvo::archive::detail

#endif
