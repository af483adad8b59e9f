// The platform side of stack segments: mapping them, switching to them with ucontext, and
// telling the sanitizers about every switch.
#include <kelvo/archive/detail/stack_segment.hpp>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <exception>

#include <kelvo/archive/archive_exception.hpp>
#include <kelvo/archive/detail/sanitizers.hpp>

#include "failure_trace_impl.hpp"

#if defined(KELVO_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(KELVO_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace kelvo::archive::detail {

namespace {

std::size_t page_size() noexcept {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The mapping of a segment: its guard page and its stack.
std::size_t mapped_bytes() noexcept {
    return stack_segment_pool::segment_bytes + page_size();
}

// What a switch to a segment and back needs, kept on the caller's stack.
struct segment_switch {
    void (*call)(void*) = nullptr;
    void* work = nullptr;
    std::exception_ptr failure;
    ucontext_t caller{};
    ucontext_t inside{};
#if defined(KELVO_ADDRESS_SANITIZER)
    void* caller_fake_stack = nullptr;
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
#if defined(KELVO_THREAD_SANITIZER)
    void* caller_fiber = nullptr;
    void* segment_fiber = nullptr;
#endif
};

// The switch a segment's entry is to serve: makecontext passes no pointer portably.
thread_local segment_switch* entering = nullptr;

void segment_entry() {
    segment_switch& s = *entering;
#if defined(KELVO_ADDRESS_SANITIZER)
    __sanitizer_finish_switch_fiber(nullptr, &s.caller_bottom, &s.caller_size);
#endif
    try {
        s.call(s.work);
    } catch (...) {
        s.failure = std::current_exception();
    }
    // Out of the handler before switching: the exception is thrown again on the caller's
    // stack. The segment is left for good; the next run starts it afresh.
#if defined(KELVO_ADDRESS_SANITIZER)
    __sanitizer_start_switch_fiber(nullptr, s.caller_bottom, s.caller_size);
#endif
#if defined(KELVO_THREAD_SANITIZER)
    __tsan_switch_to_fiber(s.caller_fiber, 0);
#endif
    swapcontext(&s.inside, &s.caller);
}

// Unmaps the last segment mapped, with its guard page.
void unmap_back(std::vector<stack_segment>& segments) noexcept {
    munmap(reinterpret_cast<void*>(segments.back().low - page_size()), mapped_bytes());
    segments.pop_back();
}

}  // namespace

void run_on_segment(const stack_segment& segment, void (*call)(void*), void* work) {
    segment_switch s;
    s.call = call;
    s.work = work;
    const std::size_t size = segment.high - segment.low;
    void* const low = reinterpret_cast<void*>(segment.low);
#if defined(KELVO_ADDRESS_SANITIZER)
    // Red zones of frames an earlier run left behind.
    __asan_unpoison_memory_region(low, size);
#endif
    if (getcontext(&s.inside) != 0) fail_with(archive_exception::stream_error, "no stack segment");
    s.inside.uc_stack.ss_sp = low;
    s.inside.uc_stack.ss_size = size;
    s.inside.uc_link = nullptr;
    makecontext(&s.inside, &segment_entry, 0);
    entering = &s;
#if defined(KELVO_THREAD_SANITIZER)
    s.caller_fiber = __tsan_get_current_fiber();
    s.segment_fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(s.segment_fiber, 0);
#endif
#if defined(KELVO_ADDRESS_SANITIZER)
    __sanitizer_start_switch_fiber(&s.caller_fake_stack, low, size);
#endif
    swapcontext(&s.caller, &s.inside);
#if defined(KELVO_ADDRESS_SANITIZER)
    __sanitizer_finish_switch_fiber(s.caller_fake_stack, nullptr, nullptr);
#endif
#if defined(KELVO_THREAD_SANITIZER)
    __tsan_destroy_fiber(s.segment_fiber);
#endif
    if (s.failure) std::rethrow_exception(s.failure);
}

stack_segment_pool::~stack_segment_pool() {
    while (!segments_.empty())
        unmap_back(segments_);
}

stack_segment stack_segment_pool::acquire() {
    if (in_use_ < segments_.size()) return segments_[in_use_++];
    if ((segments_.size() + 1) * mapped_bytes() > memory_cap)
        fail_with(archive_exception::stream_error,
                  "nesting deeper than the memory cap of the stack segments allows");
    segments_.reserve(segments_.size() + 1);
    void* const p = mmap(nullptr, mapped_bytes(), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (p == MAP_FAILED)
        fail_with(archive_exception::stream_error, "no memory for a stack segment");
    // Without its guard page an overflow of the segment would write into other memory.
    if (mprotect(p, page_size(), PROT_NONE) != 0) {
        munmap(p, mapped_bytes());
        fail_with(archive_exception::stream_error, "no memory for a stack segment");
    }
    const auto low = reinterpret_cast<std::uintptr_t>(p) + page_size();
    segments_.push_back(stack_segment{low, low + segment_bytes});
    return segments_[in_use_++];
}

void stack_segment_pool::release() noexcept {
    if (--in_use_ == 0) trim();
}

void stack_segment_pool::trim() noexcept {
    while (segments_.size() > kept_segments)
        unmap_back(segments_);
}

}  // namespace kelvo::archive::detail
