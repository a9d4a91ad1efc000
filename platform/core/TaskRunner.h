#pragma once
// Runs posted tasks one at a time, in due order, away from the caller: on the desktop on a
// thread of the runner's own; in a browser, which gives a page no threads, from the page's
// timers between its frames. Each platform gives its own (makeTaskRunner).
//
// Order: a task runs once its delay has passed (real time), after every task due earlier;
// tasks due at the same moment run in posting order. A task may post further tasks.
//
// Threads: post() may be called from any thread, also from a task. stop() is called by the
// runner's owner, never from a task.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tq {

class TaskRunner {
public:
    virtual ~TaskRunner() = default;

    // Runs fn once delaySec (real seconds; below 0 counts as 0) has passed. After stop()
    // the task is dropped unrun.
    virtual void post(double delaySec, std::function<void()> fn) = 0;

    // Drops every task not yet run, waits for one that is running to end, and runs nothing
    // from then on. Safe to call more than once; the destructor calls it.
    virtual void stop() = 0;
};

// The platform's runner, already accepting tasks.
std::unique_ptr<TaskRunner> makeTaskRunner();

// The tasks a runner holds, in the order above. Not thread-safe: the runner guards it.
class DueTasks {
public:
    using Clock = std::chrono::steady_clock;

    // Due delaySec (below 0: 0) from now. An empty function is no task.
    void add(double delaySec, std::function<void()> fn) {
        if (!fn) return;
        const auto due =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, delaySec)));
        tasks_.push_back({due, nextOrder_++, std::move(fn)});
    }
    bool empty() const { return tasks_.empty(); }
    // When the first task is due; only when not empty().
    Clock::time_point nextDue() const { return std::min_element(tasks_.begin(), tasks_.end(), earlier)->due; }
    // Takes out the first task when it is due by now; else an empty function.
    std::function<void()> takeDue(Clock::time_point now) {
        auto it = std::min_element(tasks_.begin(), tasks_.end(), earlier);
        if (it == tasks_.end() || it->due > now) return {};
        std::function<void()> fn = std::move(it->fn);
        tasks_.erase(it);
        return fn;
    }
    // Takes out every task (for the caller to destroy, outside its lock).
    std::vector<std::function<void()>> takeAll() {
        std::vector<std::function<void()>> all;
        for (Task& t : tasks_) all.push_back(std::move(t.fn));
        tasks_.clear();
        return all;
    }

private:
    struct Task {
        Clock::time_point due;
        uint64_t order;
        std::function<void()> fn;
    };
    static bool earlier(const Task& a, const Task& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; }

    std::vector<Task> tasks_;
    uint64_t nextOrder_ = 0;
};

}  // namespace tq
