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
#include <functional>
#include <memory>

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

}  // namespace tq
