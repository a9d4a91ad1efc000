// The desktop's task runner: one thread that sleeps until the next task is due.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/TaskRunner.h"

namespace tq {

namespace {

class ThreadTaskRunner final : public TaskRunner {
public:
    ThreadTaskRunner() { thread_ = std::thread([this] { run(); }); }
    ~ThreadTaskRunner() override { stop(); }

    void post(double delaySec, std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, delaySec)));
            tasks_.push_back({due, nextOrder_++, std::move(fn)});
        }
        wake_.notify_one();
    }

    void stop() override {
        std::vector<Task> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(tasks_);
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        // Outside the lock: a task's captures may post again as they go (and are refused).
        dropped.clear();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Task {
        Clock::time_point due;
        uint64_t order;
        std::function<void()> fn;
    };

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (first->due > Clock::now()) {
                wake_.wait_until(lock, first->due);
                continue;
            }
            std::function<void()> fn = std::move(first->fn);
            tasks_.erase(first);
            lock.unlock();
            fn();
            fn = nullptr;  // its captures go before the lock is taken again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Task> tasks_;
    uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<TaskRunner> makeTaskRunner() { return std::make_unique<ThreadTaskRunner>(); }

}  // namespace tq
