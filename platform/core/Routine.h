#pragma once
// Timed routines: member coroutines of the component that owns them.
//
//   Routine Blink() { co_await waitSeconds(2.0); show(); }
//   ... startRoutine(Blink());
//
// A routine runs at once up to its first wait. Waits are in scaled game time. When the
// owner is deactivated or destroyed the suspended frame is destroyed, so its locals unwind
// and it never resumes. An exception ends that routine alone and is logged.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <vector>

namespace tq {

class Component;
class RoutineScheduler;

class Routine {
public:
    struct promise_type {
        double wakeAtSec = 0.0;
        RoutineScheduler* scheduler = nullptr;
        std::exception_ptr failure;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { failure = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Routine& operator=(Routine&&) = delete;
    Routine(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }
    Handle release() {
        Handle h = h_;
        h_ = nullptr;
        return h;
    }

private:
    explicit Routine(Handle h) : h_(h) {}
    Handle h_;
};

// co_await waitSeconds(s): resume once s seconds of scaled game time have passed
// (at the first routine phase at or after that moment). s <= 0 waits for the next frame.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) const noexcept;
    void await_resume() const noexcept {}
};
inline WaitSeconds waitSeconds(double s) { return {s}; }
inline WaitSeconds nextFrame() { return {0.0}; }

// Runs routines in phase 5 of the frame. One per engine.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const double* gameTimeSec) : now_(gameTimeSec) {}
    ~RoutineScheduler();

    // Takes ownership and runs the routine up to its first wait.
    void start(Component* owner, Routine routine);
    // Destroys every routine of owner (safe to call from inside one of them).
    void stopOwnedBy(const Component* owner);
    // Resumes every routine whose wait is over. Routines started during this call wait
    // for the next one.
    void resumeDue();
    size_t count() const { return entries_.size(); }
    size_t countOwnedBy(const Component* owner) const;
    double now() const { return *now_; }

private:
    struct Entry {
        Routine::Handle handle;
        Component* owner;
        bool cancelled = false;
    };
    void resume(size_t index);
    void sweep();

    const double* now_;
    std::vector<Entry> entries_;
    Routine::Handle running_ = nullptr;
    bool sweepNeeded_ = false;
};

template <typename P>
void WaitSeconds::await_suspend(std::coroutine_handle<P> h) const noexcept {
    auto& p = h.promise();
    // A tiny epsilon keeps "wait 2 s" from slipping a frame to float rounding of the clock.
    p.wakeAtSec = p.scheduler->now() + (seconds - 1e-9 > 1e-7 ? seconds - 1e-9 : 1e-7);
}

}  // namespace tq
