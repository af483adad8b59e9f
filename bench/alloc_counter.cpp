// Replaces the global allocation functions of the benchmark process, so that every
// allocation, in the libraries too, is counted: allocations per record, and the peak heap of
// a load against the size of what it loaded.

#include <malloc.h>

#include <sys/stat.h>
#include <cstdlib>
#include <new>

#include "harness.hpp"

namespace {

// Shared by all the operators below. The count only grows, while the live bytes rise and fall, and
// the peak follows them upward until it is reset.
std::size_t g_count = 0;
std::size_t g_live = 0;
std::size_t g_peak = 0;

void* counted(std::size_t size) noexcept {
    // malloc(0) may return null, which would look like a failure, so an empty request becomes one
    // byte.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        ++g_count;
        // Adds the usable size, not the requested one, because the same call in uncounted() then
        // subtracts the same amount without a stored size.
        g_live += malloc_usable_size(p);
        if (g_live > g_peak) g_peak = g_live;
    }
    return p;
}

void uncounted(void* p) noexcept {
    if (p == nullptr) return;
    // Must come before free(), after which the block can no longer be asked for its size.
    g_live -= malloc_usable_size(p);
    std::free(p);
}

void* counted_or_throw(std::size_t size) {
    void* p = counted(size);
    // The plain forms of new must not return null; the nothrow forms pass the null of counted()
    // through.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_or_throw(size);
}
void* operator new[](std::size_t size) {
    return counted_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
// The size argument is ignored, since the allocator itself reports the size of the block.
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    uncounted(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    uncounted(p);
}

namespace kelvo_bench {

alloc_snapshot alloc_now() noexcept {
    return {g_count, g_live, g_peak};
}
void alloc_reset_peak() noexcept {
    // Restarts from the live bytes, not from zero, so the peak stays at or above what is held.
    g_peak = g_live;
}
void* counted_malloc(std::size_t size) noexcept {
    return counted(size);
}
void counted_free(void* p) noexcept {
    uncounted(p);
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    // A failed stat gives 0, so a missing file and an empty one look the same to the caller.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}

}  // namespace kelvo_bench
