#ifndef KELVO_TESTS_COUNTING_OPERATOR_NEW_HPP
#define KELVO_TESTS_COUNTING_OPERATOR_NEW_HPP

// Replaces the global operator new and delete of a test program so that it can tell the live
// and peak heap memory while it loads (a hostile) archive, and how many allocations it made.
// Include it in exactly one translation unit of a program: the replacements are ordinary
// definitions.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};
std::atomic<std::size_t> allocation_count{0};

// Each block carries its size in front of it, at the alignment new must provide.
constexpr std::size_t header_size = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) {
    void* raw = std::malloc(n + header_size);
    if (raw == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(raw) = n;
    allocation_count.fetch_add(1);
    const std::size_t now = live_bytes.fetch_add(n) + n;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(raw) + header_size;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    void* raw = static_cast<char*>(p) - header_size;
    live_bytes.fetch_sub(*static_cast<std::size_t*>(raw));
    std::free(raw);
}

}  // namespace

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

#endif
