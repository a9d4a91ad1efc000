// The desktop's task runner: one thread that sleeps until the next task is due.
#include <condition_variable>
#include <mutex>
#include <thread>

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
            tasks_.add(delaySec, std::move(fn));
        }
        wake_.notify_one();
    }

    void stop() override {
        std::vector<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped = tasks_.takeAll();
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        // Outside the lock: a task's captures may post again as they go (and are refused).
        dropped.clear();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                wake_.wait(lock);
                continue;
            }
            std::function<void()> fn = tasks_.takeDue(DueTasks::Clock::now());
            if (!fn) {
                wake_.wait_until(lock, tasks_.nextDue());
                continue;
            }
            lock.unlock();
            fn();
            fn = nullptr;  // its captures go before the lock is taken again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    DueTasks tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<TaskRunner> makeTaskRunner() { return std::make_unique<ThreadTaskRunner>(); }

}  // namespace tq
