// Replaces the program's operator new and delete with ones that count (AllocationCount.h).
#include "bench/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace tq::bench {
// Every form of new here ends in one of two helpers, which add to the shared total only while the
// calling thread's flag is set, then take memory from the C heap. Delete leaves the total alone,
// so it counts requests made, not blocks still live.
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
}  // namespace tq::bench

namespace {
using tq::bench::gAllocations;
using tq::bench::tCounting;

void* allocate(std::size_t n) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t n, std::align_val_t al) {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(al);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64
    // become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        // The helper reports failure by throwing; letting that leave a noexcept function would end
        // the program.
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Memory from aligned_alloc goes back through plain free, so the alignment is not needed.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
