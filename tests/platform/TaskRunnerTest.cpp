// The platform's task runner (the desktop's: a thread of its own): the order tasks run in,
// tasks that post tasks, and what stop() leaves behind.
#include "platform/core/TaskRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tq {
namespace {

using namespace std::chrono_literals;

// What the tasks did, in the order they did it, and a gate that holds the runner's thread.
class Record {
public:
    std::function<void()> add(std::string what) {
        return [this, what] {
            std::lock_guard lock(mutex_);
            done_.push_back(what);
            changed_.notify_all();
        };
    }
    // A task that waits until open() before it records "gate".
    std::function<void()> gate() {
        return [this] {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 10s, [this] { return open_; });
            done_.push_back("gate");
            changed_.notify_all();
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The records once there are n of them (fewer after 10 s).
    std::vector<std::string> waitFor(size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return done_.size() >= n; });
        return done_;
    }
    std::vector<std::string> now() {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> done_;
    bool open_ = false;
};

TEST(TaskRunner, RunsTasksInDueOrderAndTiesInPostingOrder) {
    Record record;  // outlives the runner and so every task
    auto runner = makeTaskRunner();
    // The gate holds the thread until everything is posted, so the order below depends on the
    // due times alone, not on how fast this thread posts.
    runner->post(0, record.gate());
    runner->post(0.4, record.add("late 1"));
    runner->post(0, record.add("now 1"));
    runner->post(0.2, record.add("soon"));
    runner->post(-5, record.add("now 2"));  // a delay below 0 counts as 0
    runner->post(0, nullptr);               // no task, and no hold-up for the others
    runner->post(0.4, record.add("late 2"));
    runner->post(0, [&] {
        // A task posts another: it joins the queue like any post.
        record.add("now 3")();
        runner->post(0, record.add("posted by a task"));
    });
    std::this_thread::sleep_for(500ms);  // every task above is due
    record.open();
    EXPECT_EQ(record.waitFor(8), (std::vector<std::string>{"gate", "now 1", "now 2", "now 3", "soon", "late 1",
                                                           "late 2", "posted by a task"}));
}

TEST(TaskRunner, RunsATaskNoEarlierThanItsDelay) {
    Record record;
    auto runner = makeTaskRunner();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    runner->post(0.05, [&] {
        ran = std::chrono::steady_clock::now();
        record.add("ran")();
    });
    ASSERT_EQ(record.waitFor(1).size(), 1u);
    EXPECT_GE(ran - start, 50ms);
}

TEST(TaskRunner, StopWaitsForTheRunningTaskAndDropsTheRest) {
    Record record;
    auto runner = makeTaskRunner();
    auto pendingCapture = std::make_shared<int>(1);
    std::weak_ptr<int> pending = pendingCapture;
    runner->post(0, [&] {
        record.add("started")();
        std::this_thread::sleep_for(50ms);
        record.add("running")();
    });
    runner->post(30, [capture = std::move(pendingCapture), &record] { record.add("pending")(); });
    ASSERT_EQ(record.waitFor(1).size(), 1u);
    runner->stop();
    const std::vector<std::string> both{"started", "running"};
    EXPECT_EQ(record.now(), both) << "stop() returns after the running task";
    EXPECT_TRUE(pending.expired()) << "a dropped task's captures are released at stop()";

    // Nothing posted after stop() runs, and its captures go too.
    auto lateCapture = std::make_shared<int>(2);
    std::weak_ptr<int> late = lateCapture;
    runner->post(0, [capture = std::move(lateCapture), &record] { record.add("late")(); });
    EXPECT_TRUE(late.expired());
    runner->stop();  // a second stop is harmless
    runner.reset();
    EXPECT_EQ(record.now(), both);
}

TEST(TaskRunner, DestroyingTheRunnerStopsIt) {
    Record record;
    std::weak_ptr<int> pending;
    {
        auto runner = makeTaskRunner();
        auto capture = std::make_shared<int>(3);
        pending = capture;
        runner->post(30, [capture, &record] { record.add("pending")(); });
    }
    EXPECT_TRUE(pending.expired());
    EXPECT_TRUE(record.now().empty());
}

}  // namespace
}  // namespace tq
