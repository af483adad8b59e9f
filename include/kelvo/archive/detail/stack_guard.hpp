#ifndef KELVO_ARCHIVE_DETAIL_STACK_GUARD_HPP
#define KELVO_ARCHIVE_DETAIL_STACK_GUARD_HPP

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <kelvo/archive/detail/export.hpp>

namespace kelvo::archive::detail {

// Decides whether the work of one more level of nesting fits on the stack it runs on: the
// calling thread's, by its real bounds, or a stack segment of the archive's. It measures, on
// the way down, how much stack a level of the archive in use costs; the stack has no room for
// a level when what would remain below it drops under a margin (for the work below the
// deepest level and for throwing) plus two levels' cost.
class KELVO_SERIALIZATION_DECL stack_guard {
public:
    // The frame of the call that asks, and the depth of the level. A frame within the bounds
    // last found is on that stack whatever thread asks (live threads' stacks do not overlap),
    // so only a frame outside them asks the system which thread this is.
    bool has_room(std::uintptr_t frame, unsigned int depth) noexcept {
        if (frame <= low_ || frame > high_) return has_room_elsewhere(frame, depth);
        // The stack grows down from high_ to low_.
        if (depth == last_depth_ + 1 && last_frame_ > frame)
            level_cost_ = std::max(level_cost_, static_cast<std::size_t>(last_frame_ - frame));
        last_frame_ = frame;
        last_depth_ = depth;
        return frame - low_ >= margin_ + 2 * level_cost_;
    }

    // Called as a top-level operation begins: an archive used by another thread since its
    // last operation takes that thread's bounds.
    void check_thread() noexcept;

    // The stack the guard watches, and what it has seen on it last.
    struct place {
        std::uintptr_t low = 0;
        std::uintptr_t high = 0;
        std::uintptr_t last_frame = 0;
        unsigned int last_depth = 0;
    };
    // Watches the stack [low, high) from now on; returns the place to come back to.
    place move_to(std::uintptr_t low, std::uintptr_t high) noexcept {
        const place before{low_, high_, last_frame_, last_depth_};
        low_ = low;
        high_ = high;
        last_frame_ = 0;
        return before;
    }
    void move_back(const place& before) noexcept {
        low_ = before.low;
        high_ = before.high;
        last_frame_ = before.last_frame;
        last_depth_ = before.last_depth;
    }

    // Levels whose work runs on a stack whose bounds are unknown (a fiber's, a signal stack):
    // none, so that such a stack holds only the top-level call and the level it opens; the
    // work of that level and everything below it runs on a segment.
    static constexpr unsigned int unknown_stack_levels = 0;
    static std::size_t margin() noexcept;

private:
    bool has_room_elsewhere(std::uintptr_t frame, unsigned int depth) noexcept;
    void find_bounds() noexcept;

    pthread_t thread_{};
    bool known_ = false;
    std::uintptr_t low_ = 0;
    std::uintptr_t high_ = 0;
    std::uintptr_t last_frame_ = 0;
    unsigned int last_depth_ = 0;
    std::size_t level_cost_ = 0;
    std::size_t margin_ = margin();
};

// The address of the caller's frame.
#define KELVO_FRAME_ADDRESS() reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0))

}  // namespace kelvo::archive::detail

#endif
