#include <kelvo/archive/detail/stack_guard.hpp>

#include <algorithm>

#include <kelvo/archive/detail/sanitizers.hpp>

namespace kelvo::archive::detail {

namespace {

// What the deepest level may still need below its own frame: a string or number read or
// written through the stream and its conversion facet, an XML tag parsed, an exception thrown
// and its trace recorded. The sanitizer's red zones make every frame several times larger.
constexpr std::size_t base_margin = 64 * 1024;
constexpr std::size_t sanitizer_margin = 192 * 1024;

struct stack_bounds {
    bool known = false;
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// The calling thread's stack, asked of the system once per thread: for the main thread the
// answer means reading the process's memory map, which costs more than a small archive's
// whole load. Zero bounds when the system cannot say.
const stack_bounds& calling_thread_stack() noexcept {
    thread_local stack_bounds bounds;
    if (bounds.known) return bounds;
    bounds.known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        bounds.low = reinterpret_cast<std::uintptr_t>(address);
        bounds.high = bounds.low + size;
    }
    pthread_attr_destroy(&attr);
    return bounds;
}

}  // namespace

std::size_t stack_guard::margin() noexcept {
    return address_sanitizer ? sanitizer_margin : base_margin;
}

void stack_guard::find_bounds() noexcept {
    thread_ = pthread_self();
    known_ = true;
    low_ = high_ = 0;
    last_frame_ = 0;
    level_cost_ = 0;
    const stack_bounds& bounds = calling_thread_stack();
    low_ = bounds.low;
    high_ = bounds.high;
}

void stack_guard::check_thread() noexcept {
    if (known_ && !pthread_equal(thread_, pthread_self())) find_bounds();
}

bool stack_guard::has_room_elsewhere(std::uintptr_t frame, unsigned int depth) noexcept {
    if (!known_ || !pthread_equal(thread_, pthread_self())) {
        find_bounds();
        if (frame > low_ && frame <= high_) return has_room(frame, depth);
    }
    return depth <= unknown_stack_levels;  // a fiber, a signal stack: bounds unknown
}

}  // namespace kelvo::archive::detail
