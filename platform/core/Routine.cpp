/*
 * Owns the coroutine frames of started routines and resumes them when their wait is over. start
 * and resumeDue both go through resume, and a routine may itself start or stop others while it
 * runs. Stopping therefore only marks entries as cancelled, and sweep destroys the frames once no
 * routine is running. Until then entries_ only grows, so indexes stay valid.
 */
#include "platform/core/Routine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace tq {

RoutineScheduler::~RoutineScheduler() {
    for (auto& e : entries_)
        if (e.handle) e.handle.destroy();
}

void RoutineScheduler::start(Component* owner, Routine routine) {
    Routine::Handle h = routine.release();
    if (!h) return;
    // Must be set before the first resume: waitSeconds reads the clock through it.
    h.promise().scheduler = this;
    entries_.push_back({h, owner});
    resume(entries_.size() - 1);
    sweep();
}

void RoutineScheduler::resume(size_t index) {
    Routine::Handle h = entries_[index].handle;
    Component* owner = entries_[index].owner;
    Routine::Handle outer = running_;
    // Calls nest when a routine starts another, so the outer handle is put back afterwards.
    // Clearing it instead would let sweep destroy the outer frame while it still executes.
    running_ = h;
    h.resume();  // may start or stop routines; entries_ may grow
    running_ = outer;
    // Taken only now, since a routine started during the resume may have reallocated entries_.
    Entry& e = entries_[index];
    if (h.promise().failure) {
        try {
            std::rethrow_exception(h.promise().failure);
        } catch (const std::exception& ex) {
            owner->engine().log().error(std::string("routine of ") + std::string(owner->typeName()) +
                                        " failed: " + ex.what());
        } catch (...) {
            owner->engine().log().error(std::string("routine of ") + std::string(owner->typeName()) + " failed");
        }
        e.cancelled = true;
    }
    if (h.done()) e.cancelled = true;
    if (e.cancelled) sweepNeeded_ = true;
}

// A routine that stops its own owner runs on to its next wait or its end; its frame is destroyed
// after that.
void RoutineScheduler::stopOwnedBy(const Component* owner) {
    for (auto& e : entries_)
        if (e.owner == owner && !e.cancelled) {
            e.cancelled = true;
            sweepNeeded_ = true;
        }
    if (!running_) sweep();
}

void RoutineScheduler::sweep() {
    if (!sweepNeeded_ || running_) return;
    // Cleared before any frame is destroyed, so that a stop from a destructor can set it again and
    // sweep its own batch.
    sweepNeeded_ = false;
    // Destroying a frame unwinds its locals; a destructor there may stop more routines,
    // so take the cancelled ones out first.
    std::vector<Routine::Handle> dead;
    auto it = std::remove_if(entries_.begin(), entries_.end(), [&](Entry& e) {
        if (!e.cancelled) return false;
        dead.push_back(e.handle);
        return true;
    });
    entries_.erase(it, entries_.end());
    for (auto h : dead) h.destroy();
}

void RoutineScheduler::resumeDue() {
    const double now = *now_;
    // Routines started during this pass land at index n or beyond and are left for the next call.
    const size_t n = entries_.size();
    for (size_t i = 0; i < n && i < entries_.size(); ++i) {
        if (entries_[i].cancelled) continue;
        if (entries_[i].handle.promise().wakeAtSec <= now) resume(i);
    }
    sweep();
}

// Leaves out cancelled entries at once, while count() includes them until the sweep.
size_t RoutineScheduler::countOwnedBy(const Component* owner) const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.owner == owner && !e.cancelled; }));
}

}  // namespace tq
