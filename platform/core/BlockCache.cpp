#include "platform/core/BlockCache.h"

#include <array>
#include <new>

namespace tq::blocks {

namespace {

constexpr std::size_t kGrain = 16;    // what the general allocator aligns to anyway
constexpr std::size_t kLargest = 1024;  // larger blocks are rare and go straight through
constexpr std::size_t kClasses = kLargest / kGrain;

struct FreeBlock {
    FreeBlock* next;
};

struct Cache {
    std::array<FreeBlock*, kClasses> heads{};
    ~Cache();
};

// Trivially destroyed, so still readable while other thread-local objects are torn down.
thread_local bool cacheGone = false;
thread_local Cache cache;

Cache::~Cache() {
    cacheGone = true;
    for (FreeBlock*& head : heads)
        while (head) {
            FreeBlock* b = head;
            head = b->next;
            ::operator delete(b);
        }
}

// Sizes (1..kLargest) by class: 1..16 -> 0, 17..32 -> 1, ...
std::size_t classOf(std::size_t size) { return (size - 1) / kGrain; }

// Blocks with nowhere to go: after the thread's cache is gone, or not kept at all where the
// memory checker must see every block freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif

}  // namespace

void* allocate(std::size_t size) {
    if (size == 0) size = 1;
    if (!kKeep || size > kLargest || cacheGone) return ::operator new(size);
    const std::size_t c = classOf(size);
    if (FreeBlock* b = cache.heads[c]) {
        cache.heads[c] = b->next;
        // A load takes blocks by the thousand, long after they were freed: the next one is
        // fetched while this one is filled.
        if (b->next) __builtin_prefetch(b->next, 1);
        return b;
    }
    // Made at the full size of its class, so that any size of the class may reuse it.
    return ::operator new((c + 1) * kGrain);
}

void release(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (size == 0) size = 1;
    if (!kKeep || size > kLargest || cacheGone) {
        ::operator delete(p);
        return;
    }
    auto* b = static_cast<FreeBlock*>(p);
    const std::size_t c = classOf(size);
    b->next = cache.heads[c];
    cache.heads[c] = b;
}

}  // namespace tq::blocks
