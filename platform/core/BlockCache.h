#pragma once
// Small blocks kept for reuse: objects, components and their life tokens are made and freed
// by the thousand on every scene load, and the general allocator spends more on each of them
// than a per-size free list does. Each thread keeps its own lists; a block may be freed on
// another thread than the one that made it.
#include <cstddef>
#include <memory>

namespace tq::blocks {

void* allocate(std::size_t size);
void release(void* p, std::size_t size) noexcept;

// For std::allocate_shared: the control block and the value in one kept block.
template <typename T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(blocks::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { blocks::release(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const Allocator<U>&) const { return true; }
};

}  // namespace tq::blocks
