// The browser's task runner: a page has no threads, so each post sets a timer on the page's
// event loop, and the timer runs every task that is due by then, in the same order as the
// desktop's thread would.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <vector>

#include "platform/core/TaskRunner.h"

namespace tq {

namespace {

class TimerTaskRunner final : public TaskRunner {
public:
    TimerTaskRunner() { live().insert(this); }
    ~TimerTaskRunner() override { stop(); }

    void post(double delaySec, std::function<void()> fn) override {
        if (stopping_) return;
        const double delay = std::max(0.0, delaySec);
        const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay));
        tasks_.push_back({due, nextOrder_++, std::move(fn)});
        emscripten_async_call(&TimerTaskRunner::pump, this, static_cast<int>(std::ceil(delay * 1000.0)));
    }

    void stop() override {
        stopping_ = true;
        live().erase(this);
        std::vector<Task> dropped;
        dropped.swap(tasks_);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Task {
        Clock::time_point due;
        uint64_t order;
        std::function<void()> fn;
    };

    // Timers already set cannot be cancelled: a timer of a runner gone since finds it missing.
    static std::set<TimerTaskRunner*>& live() {
        static std::set<TimerTaskRunner*> runners;
        return runners;
    }

    static void pump(void* arg) {
        auto* r = static_cast<TimerTaskRunner*>(arg);
        if (!live().count(r)) return;
        for (;;) {
            auto first = std::min_element(r->tasks_.begin(), r->tasks_.end(), [](const Task& a, const Task& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (first == r->tasks_.end() || first->due > Clock::now()) return;
            std::function<void()> fn = std::move(first->fn);
            r->tasks_.erase(first);
            fn();
            if (!live().count(r)) return;  // the task stopped (or destroyed) its runner
        }
    }

    std::vector<Task> tasks_;
    uint64_t nextOrder_ = 0;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<TaskRunner> makeTaskRunner() { return std::make_unique<TimerTaskRunner>(); }

}  // namespace tq
