// The desktop's frame driver: a plain loop that sleeps out the rest of each frame.
#include "platform/core/MainLoop.h"

#include <chrono>
#include <thread>

namespace tq {

void runMainLoop(const std::function<bool()>& frame, const std::function<int()>& targetFps) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto start = Clock::now();
        if (!frame()) return;
        const int fps = targetFps();
        if (fps > 0)
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps)));
    }
}

}  // namespace tq
