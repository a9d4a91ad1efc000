// Kept blocks: a reused block never overlaps one still in use, whatever sizes share a class
// and whichever thread frees it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/core/BlockCache.h"

namespace tq {
namespace {

struct Held {
    unsigned char* p;
    std::size_t size;
    unsigned char mark;
};

Held take(std::size_t size, unsigned char mark) {
    auto* p = static_cast<unsigned char*>(blocks::allocate(size));
    // The block really is that large, whatever size it was first made for.
    EXPECT_GE(malloc_usable_size(p), size);
    std::memset(p, mark, size);
    return {p, size, mark};
}

bool intact(const Held& h) {
    for (std::size_t i = 0; i < h.size; ++i)
        if (h.p[i] != h.mark) return false;
    return true;
}

}  // namespace

TEST(BlockCache, ReusedBlocksHoldTheirSizeAndNeverOverlapLiveOnes) {
    // Class edges, the largest kept size, one past it, and a large block.
    const std::vector<std::size_t> sizes = {1, 8, 16, 17, 31, 32, 33, 200, 1008, 1023, 1024, 1025, 5000};
    std::vector<Held> kept;
    unsigned char mark = 1;
    for (int round = 0; round < 3; ++round) {
        std::vector<Held> freed;
        for (std::size_t size : sizes) {
            kept.push_back(take(size, mark++));
            freed.push_back(take(size, mark++));
        }
        // Smallest last, so that it is the first to come back, for the largest of its class.
        for (auto it = freed.rbegin(); it != freed.rend(); ++it) blocks::release(it->p, it->size);
        // The freed blocks come back for sizes of the same class, larger first, and are
        // written to their full size.
        for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) kept.push_back(take(*it, mark++));
        for (const Held& h : kept) EXPECT_TRUE(intact(h)) << "block of " << h.size << " bytes overwritten";
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t j = i + 1; j < kept.size(); ++j) {
            const auto a = reinterpret_cast<std::uintptr_t>(kept[i].p), b = reinterpret_cast<std::uintptr_t>(kept[j].p);
            EXPECT_TRUE(a + kept[i].size <= b || b + kept[j].size <= a) << i << " and " << j << " overlap";
        }
    for (const Held& h : kept) blocks::release(h.p, h.size);
}

TEST(BlockCache, BlocksMayBeFreedOnAnotherThreadAndOutliveIt) {
    std::vector<Held> made;
    for (unsigned char i = 0; i < 64; ++i) made.push_back(take(24 + i % 3 * 16, i));
    // Freed into the worker's lists, reused there, and the worker ends with some still held.
    std::vector<Held> fromWorker;
    std::thread worker([&] {
        for (const Held& h : made) blocks::release(h.p, h.size);
        for (unsigned char i = 0; i < 32; ++i) fromWorker.push_back(take(24 + i % 3 * 16, 100 + i));
    });
    worker.join();
    std::vector<Held> here;
    for (unsigned char i = 0; i < 32; ++i) here.push_back(take(24 + i % 3 * 16, 200 + i));
    for (const Held& h : fromWorker) EXPECT_TRUE(intact(h));
    for (const Held& h : here) EXPECT_TRUE(intact(h));
    for (const Held& h : fromWorker) blocks::release(h.p, h.size);
    for (const Held& h : here) blocks::release(h.p, h.size);
}

}  // namespace tq
