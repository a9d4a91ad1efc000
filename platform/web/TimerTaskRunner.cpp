// The browser's task runner: a page has no threads, so each post sets a timer on the page's
// event loop, and the timer runs every task that is due by then, in the same order as the
// desktop's thread would.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/TaskRunner.h"

namespace tq {

namespace {

class TimerTaskRunner final : public TaskRunner {
public:
    TimerTaskRunner() { live().insert(this); }
    ~TimerTaskRunner() override { stop(); }

    void post(double delaySec, std::function<void()> fn) override {
        if (stopping_) return;
        tasks_.add(delaySec, std::move(fn));
        emscripten_async_call(&TimerTaskRunner::pump, this, static_cast<int>(std::ceil(std::max(0.0, delaySec) * 1000.0)));
    }

    void stop() override {
        stopping_ = true;
        live().erase(this);
        tasks_.takeAll();
    }

private:
    // Timers already set cannot be cancelled: a timer of a runner gone since finds it missing.
    static std::set<TimerTaskRunner*>& live() {
        static std::set<TimerTaskRunner*> runners;
        return runners;
    }

    static void pump(void* arg) {
        auto* r = static_cast<TimerTaskRunner*>(arg);
        if (!live().count(r)) return;
        while (std::function<void()> fn = r->tasks_.takeDue(DueTasks::Clock::now())) {
            fn();
            if (!live().count(r)) return;  // the task stopped (or destroyed) its runner
        }
    }

    DueTasks tasks_;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<TaskRunner> makeTaskRunner() { return std::make_unique<TimerTaskRunner>(); }

}  // namespace tq
