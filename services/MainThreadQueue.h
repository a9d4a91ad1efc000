#pragma once
// Work handed from other threads to the frame loop: any thread posts, the frame loop drains
// (runs everything posted so far, oldest first, on its own thread). Nothing posted runs
// anywhere else, so what the work touches needs no lock.
#include <functional>
#include <mutex>
#include <vector>

namespace tq {

class MainThreadQueue {
public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    // Runs what was posted before the call; work posted while it runs waits for the next one.
    // Returns how many ran.
    size_t drain() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
        }
        for (auto& w : batch) w();
        return batch.size();
    }
    size_t pending() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace tq
