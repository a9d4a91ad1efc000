#pragma once
// Counting heap allocations in a benchmark program: AllocationCount.cpp replaces every
// operator new of the program; those made on a thread while it counts are added up. The GL
// driver and C libraries allocate apart from operator new: not counted.
#include <atomic>

#include "app/Autoplay.h"
#include "platform/core/Engine.h"

namespace tq::bench {

// Whether this thread's allocations count now.
extern thread_local bool tCounting;
// Allocations counted so far, over every thread.
extern std::atomic<long> gAllocations;

// The built-in player's own search, kept out of the count: it is not part of the game.
class UncountedPlayer final : public EngineModule {
public:
    explicit UncountedPlayer(Autoplay& player) : player_(player) {}
    void beginFrame() override {
        const bool was = tCounting;
        tCounting = false;
        player_.beginFrame();
        tCounting = was;
    }

private:
    Autoplay& player_;
};

}  // namespace tq::bench
