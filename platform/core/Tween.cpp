/*
 * Animates values over time: update() advances the top-level tweens by the frame time and writes
 * eased values to their targets. The move functions build a core with read and write accessors,
 * and the manager holds it in active_, or in staged_ while an update runs. A Runner carries one
 * top-level tween forward; for a sequence it turns time into a cycle and an inner playhead, which
 * places the steps, recursively, and fires callbacks. Killing and completing only set flags, and
 * update() sweeps the lists at its end. Loops, delay and steps have to be set before the tween
 * begins.
 */
#include "platform/core/Tween.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

namespace tq {
namespace detail {

namespace {
// Frame times arrive as floats (1/50 s is 0.0199999996): a tween within a microsecond of its
// end has ended, rather than completing one frame late.
constexpr double kEndSnapSec = 1e-6;
// Sums of step lengths drift by an ulp or so; inside a timeline that counts as the same moment.
constexpr double kEdgeSec = 1e-9;
// A long frame over a tiny endless cycle would otherwise run the loop body millions of times.
constexpr long kMaxCyclesPerUpdate = 1000;
}  // namespace

// State common to plain tweens and sequences. A step runs on its own timeline, which starts at 0
// where the sequence placed it and includes the step's delay.
struct TweenCore {
    virtual ~TweenCore() = default;

    TweenManager* manager = nullptr;
    bool isSequence = false;
    bool nested = false;  // a step of a sequence
    std::weak_ptr<TweenCore> parent;

    double delaySec = 0.0;
    double durationSec = 0.0;  // one cycle
    int loops = 1;             // -1: endless
    LoopType loopType = LoopType::Restart;
    Ease ease = Ease::Default;
    std::function<void()> onComplete;

    // What the tween writes to and the owner it is linked to; the tween dies with either.
    const Lifetime* target = nullptr;
    // The raw pointers serve as identities to compare; this token tells whether the target still
    // exists before it is read or written.
    std::weak_ptr<char> targetToken;
    const Lifetime* targetObject = nullptr;  // the object carrying target (for killTweensOf)
    const Lifetime* link = nullptr;
    std::weak_ptr<char> linkToken;

    bool begun = false;  // start value read
    bool completed = false;
    bool killed = false;
    double position = 0.0;  // seconds since the first update, delay included
    // Counted from 0, so it also equals the number of cycles already finished.
    long cycle = 0;         // current cycle

    // An unset target or link counts as alive. A sequence has no target of its own, so here only
    // its link matters.
    bool ownAlive() const { return (!target || !targetToken.expired()) && (!link || !linkToken.expired()); }
    virtual bool targetsAlive() const { return ownAlive(); }
    virtual bool involves(const Lifetime* x) const { return x == target || x == targetObject || x == link; }

    // Without the delay: 2 s with 3 loops gives 6, an endless tween infinity. Zero length gives 0
    // even when endless, which also keeps the loop count out of the sum.
    double playSpanSec() const {
        if (durationSec <= 0.0) return 0.0;
        if (loops < 0) return std::numeric_limits<double>::infinity();
        return durationSec * loops;
    }
    // The delay is counted once, not per cycle: 0.5 s of delay before 3 loops of 2 s spans 6.5 s.
    double spanSec() const { return delaySec + playSpanSec(); }
    // An endless tween of zero length counts as finite, so update() can complete it rather than
    // keep it forever.
    bool finite() const { return durationSec <= 0.0 || loops >= 0; }

    // Reads the start value from the target (the target is known to be alive).
    virtual void capture() {}
    // Writes the value at eased fraction e of the cycle, shifted by k whole changes
    // (incremental loops).
    virtual void apply(float, long) {}
};

namespace {

// A value read and written through accessors; V has +, - and * float.
template <typename V>
struct ValueCore final : TweenCore {
    std::function<V()> read;
    std::function<void(const V&)> write;
    V from{}, to{};

    // Runs when the delay is over, not when the tween is made, so the tween starts from wherever
    // the target is by then.
    void capture() override { from = read(); }
    void apply(float e, long k) override {
        // From 10 to 15 with k = 2 the cycle runs from 20 to 25, and e = 0.5 writes 22.5. With k =
        // 0 both ends are used untouched, free of rounding.
        V delta = to - from;
        V a = k ? from + delta * static_cast<float>(k) : from;
        V b = k ? to + delta * static_cast<float>(k) : to;
        // The ends are written exactly, so a move lands on its target bit for bit.
        write(e == 0.0f ? a : e == 1.0f ? b : a + (b - a) * e);
    }
};

// Rotation the short way round, by spherical interpolation.
struct ShortRotationCore final : TweenCore {
    SceneObject* obj = nullptr;
    bool world = true;
    Quat from, to;
    Vec3 axis{0, 1, 0};
    float angleDeg = 0.0f;  // of the change from -> to, for incremental loops

    void capture() override {
        from = world ? obj->rotation() : obj->localRotation();
        // The change d satisfies d * from = to, so it is applied from the left, as shift is in
        // apply().
        Quat d = (to * from.conjugate()).normalized();
        // A quaternion and its negative are the same rotation; the one with w >= 0 turns by at
        // most 180 degrees.
        if (d.w < 0) d = {-d.x, -d.y, -d.z, -d.w};
        // w is the cosine of half the angle: 0.7071 gives 90 degrees. The clamp keeps a w rounded
        // just past 1 from making acos return NaN.
        angleDeg = 2.0f * std::acos(std::clamp(d.w, -1.0f, 1.0f)) * kRadToDeg;
        float s = std::sqrt(std::max(0.0f, 1.0f - d.w * d.w));
        // s is the sine of half the angle. Near 0 the division would blow up, and the axis hardly
        // matters for so small a turn, so the previous axis stays.
        if (s > 1e-6f) axis = Vec3{d.x / s, d.y / s, d.z / s};
    }
    void apply(float e, long k) override {
        // For a 90 degree change and k = 2, both ends are turned a further 180 degrees about the
        // same axis.
        Quat shift = k ? Quat::axisAngle(axis, angleDeg * static_cast<float>(k)) : Quat::identity();
        Quat a = shift * from, b = shift * to;
        Quat q = e == 0.0f ? a : e == 1.0f ? b : Quat::slerp(a, b, e);
        if (world)
            obj->setRotation(q);
        else
            obj->setLocalRotation(q);
    }
};

// Returns a reference, so the same helper serves for reading a coordinate and for assigning it.
float& component(Vec3& v, Axis a) { return a == Axis::X ? v.x : a == Axis::Y ? v.y : v.z; }

}  // namespace

// A timeline of steps and callbacks whose durationSec grows as they are placed. It owns its steps
// through shared pointers, while a step's parent pointer is weak, so the two do not keep each
// other alive.
struct SequenceCore final : TweenCore {
    struct Item {
        double atSec = 0.0;
        std::shared_ptr<TweenCore> step;  // or:
        std::function<void()> callback;
    };
    std::vector<Item> items;  // by time; equal times in the order they were added
    // Start of the step placed last, which is where join() puts the next one. Callbacks do not
    // change it.
    double lastStepAtSec = 0.0;

    // One dead target among the steps, at any depth, ends the whole sequence.
    bool targetsAlive() const override {
        if (!ownAlive()) return false;
        for (auto& it : items)
            if (it.step && !it.step->targetsAlive()) return false;
        return true;
    }
    // Asks the steps too, so killing the tweens of one step's object kills the whole sequence.
    bool involves(const Lifetime* x) const override {
        if (TweenCore::involves(x)) return true;
        for (auto& it : items)
            if (it.step && it.step->involves(x)) return true;
        return false;
    }
    void add(Item item) {
        // upper_bound finds the place behind items of equal time, which keeps the order of adding.
        auto pos = std::upper_bound(items.begin(), items.end(), item.atSec,
                                    [](double t, const Item& i) { return t < i.atSec; });
        items.insert(pos, std::move(item));
    }
};

// Plays one top-level tween for one update. Positions are seconds of the tween's own timeline.
struct Runner {
    TweenManager& manager;
    TweenCore& root;

    // A callback may kill the tween being played, so this is checked after events and nested moves
    // before anything else is written.
    bool stopped() const { return root.killed; }
    void fire(const std::function<void()>& fn) {
        if (fn) manager.runCallback(fn);
    }

    // Moves c from where it was left to pos (delay included). entering: the parent's move starts
    // exactly at this step's start, so the step's own events at time 0 are due.
    void goTo(TweenCore& c, double pos, long outerK, bool fireEvents, bool entering) {
        // The old position is kept because a sequence has to know the whole stretch it crosses,
        // not just where it lands.
        double from = c.position;
        c.position = pos;
        double pt = pos - c.delaySec;
        bool first = false;
        if (!c.begun) {
            // Still inside the delay: the position is stored, but the start value is not read yet.
            if (pt < 0.0) return;
            // Checked before capture(), which reads through a raw pointer.
            if (!c.ownAlive()) return kill();
            c.capture();
            c.begun = true;
            first = true;
        }
        // A rewind into the delay holds the tween at its start value.
        pt = std::max(0.0, pt);
        // A plain tween's value depends on pt alone, so it can jump there; a sequence has to
        // travel to fire what lies between.
        if (!c.isSequence) return evaluate(c, pt, outerK);
        double pf = first ? 0.0 : std::max(0.0, from - c.delaySec);
        travel(static_cast<SequenceCore&>(c), pf, pt, first || entering, outerK, fireEvents);
    }

    // Marks the top-level tween, even when the dead target belongs to a nested step.
    void kill() { root.killed = true; }

    // Counts the whole changes made before this cycle. A step with 3 incremental loops, in its
    // cycle 1 of the parent's shift 2, has 2 * 3 + 1 = 7 behind it. Other loop types end each pass
    // without a gain of their own and hand on the parent's shift.
    long shiftFor(const TweenCore& c, long cyc, long outerK) const {
        if (c.loopType != LoopType::Incremental) return outerK;
        return outerK * std::max(c.loops, 1) + cyc;
    }

    void evaluate(TweenCore& c, double p, long outerK) {
        // Checked again at each write, since a callback fired earlier in the same update may have
        // destroyed the target.
        if (!c.ownAlive()) return kill();
        const double d = c.durationSec;
        long cyc;
        double frac;
        if (d <= 0.0) {
            // Zero length lands at the end of the last cycle without dividing by d. A yoyo of 2
            // loops has cyc = 1, so frac flips to 0 and the start value is written.
            cyc = std::max(c.loops, 1) - 1;
            frac = 1.0;
        } else if (c.loops > 0 && p >= d * c.loops - kEdgeSec) {
            // The end belongs to the last cycle. For 3 loops of 2 s, p = 6 gives cycle 2 at
            // fraction 1; floor would give cycle 3 at fraction 0, a jump back to the start.
            cyc = c.loops - 1;
            frac = 1.0;
        } else {
            // With d = 2, p = 5 gives cycle 2 and fraction 0.5.
            cyc = static_cast<long>(std::floor(p / d));
            frac = std::clamp((p - static_cast<double>(cyc) * d) / d, 0.0, 1.0);
        }
        c.cycle = cyc;
        if (c.loopType == LoopType::Yoyo && (cyc & 1)) frac = 1.0 - frac;
        c.apply(ease(c.ease, static_cast<float>(frac)), shiftFor(c, cyc, outerK));
    }

    // The sequence's inner playhead at time t of cycle cyc: its own ease and yoyo applied.
    static double innerTime(const TweenCore& c, long cyc, double t) {
        const double d = c.durationSec;
        // Times within the tolerance of either end snap to it, so events placed exactly there are
        // reached. Callers pass d > 0, since travel() returns early otherwise.
        if (t >= d - kEdgeSec) t = d;
        if (t <= kEdgeSec) t = 0.0;
        double f = t / d;
        // With d = 4, linear ease and an odd yoyo cycle, t = 1 gives f = 0.75, an inner time of 3.
        if (c.loopType == LoopType::Yoyo && (cyc & 1)) f = 1.0 - f;
        // Linear stays in double so inner events are not moved by float rounding.
        double e = c.ease == Ease::Linear ? f : static_cast<double>(ease(c.ease, static_cast<float>(f)));
        // An ease that overshoots cannot push the playhead off the timeline. One that swings back
        // moves it backward, which moveInner() handles as a rewind.
        return std::clamp(d * e, 0.0, d);
    }

    void travel(SequenceCore& s, double pf, double pt, bool inclusive, long outerK, bool fireEvents) {
        const double d = s.durationSec;
        if (d <= 0.0) {
            // A timeline of length 0: everything on it happens once, when it is entered.
            if (inclusive) moveInner(s, 0.0, 0.0, true, shiftFor(s, 0, outerK), fireEvents);
            s.cycle = std::max(s.loops, 1) - 1;
            return;
        }
        const long lastCycle = s.loops > 0 ? s.loops - 1 : LONG_MAX;
        // Snaps to the exact end, so the last cycle finishes at d despite rounding.
        if (s.loops > 0 && pt >= s.playSpanSec() - kEdgeSec) pt = s.playSpanSec();
        long cyc = s.cycle;
        // Measured from the stored cycle, not from pf / d: with d = 2, pf = 2 and cycle 0, t is 2,
        // the end of that cycle, rather than 0 in the next.
        double t = pf - static_cast<double>(cyc) * d;
        // A move of no length still counts on first entry, so events at time 0 run even when the
        // frame time is 0.
        if (pt > pf || (pt == pf && inclusive)) {
            // Forward. Exactly on a cycle boundary counts as the end of the earlier cycle.
            long targetCycle =
                pt <= 0.0 ? 0 : std::min(lastCycle, static_cast<long>(std::ceil(pt / d - kEdgeSec)) - 1);
            // With d = 2, pt = 5 gives cycle 2, and pt = 4 gives cycle 1, at its end. A backward
            // move leaves the same boundary as the start of cycle 2, so the maximum keeps a
            // forward move from stepping back a cycle.
            targetCycle = std::max(targetCycle, cyc);
            // Plays the crossed cycles one after another to their ends, so their events fire in
            // order.
            while (cyc < targetCycle) {
                moveInner(s, innerTime(s, cyc, t), innerTime(s, cyc, d), inclusive, shiftFor(s, cyc, outerK),
                          fireEvents);
                if (stopped()) return;
                long next = cyc + 1;
                // With cyc = 0 and targetCycle = 5000, next becomes 1 + 4998 = 4999. The cycles
                // between are left out, events included, and the even jump keeps a yoyo's
                // direction right.
                if (targetCycle - cyc > kMaxCyclesPerUpdate)
                    next += (targetCycle - next) / 2 * 2;  // keeps parity
                // Called before cyc changes, because the rewind needs the shift of the cycle that
                // just ended.
                inclusive = beginCycle(s, cyc, outerK);
                cyc = next;
                t = 0.0;
            }
            // Stored before the last stretch, so a callback there that asks for completedLoops()
            // gets the cycle being played.
            s.cycle = cyc;
            moveInner(s, innerTime(s, cyc, t), innerTime(s, cyc, pt - static_cast<double>(cyc) * d),
                      inclusive, shiftFor(s, cyc, outerK), fireEvents);
        } else if (pt < pf) {
            // Backward: a step of a sequence being rewound or playing a yoyo cycle backwards.
            long targetCycle = std::min(lastCycle, static_cast<long>(std::floor(pt / d + kEdgeSec)));
            while (cyc > targetCycle) {
                moveInner(s, innerTime(s, cyc, t), innerTime(s, cyc, 0.0), false, shiftFor(s, cyc, outerK),
                          fireEvents);
                if (stopped()) return;
                // A yoyo cycle begins where the previous one ended, so it has no restart to undo.
                if (s.loopType != LoopType::Yoyo) {
                    // Undo the restart: the steps go back to how the previous cycle left them.
                    resetPlayheads(s);
                    // Replays the previous cycle silently from 0 to its end, with that cycle's
                    // shift, so that the loop can then rewind it from t = d.
                    moveInner(s, 0.0, d, false, shiftFor(s, cyc - 1, outerK), false);
                    if (stopped()) return;
                }
                --cyc;
                t = d;
            }
            s.cycle = cyc;
            moveInner(s, innerTime(s, cyc, t), innerTime(s, cyc, pt - static_cast<double>(cyc) * d), false,
                      shiftFor(s, cyc, outerK), fireEvents);
        }
    }

    // Prepares cycle `next` after cycle `cyc` ended; returns whether events at its time 0 are due.
    bool beginCycle(SequenceCore& s, long cyc, long outerK) {
        switch (s.loopType) {
            case LoopType::Restart:
                // Rewind without events, so every step is back at its start value.
                moveInner(s, s.durationSec, 0.0, false, shiftFor(s, cyc, outerK), false);
                // The new cycle starts at 0 again, so events placed there are due once more.
                return true;
            case LoopType::Incremental:
                // Steps carry on from where they are; only nested playheads go back to 0.
                resetPlayheads(s);
                return true;
            case LoopType::Yoyo:
                // Turning round: events at the turning point already ran.
                return false;
        }
        return false;
    }

    // Touches the playheads alone: nothing is written to the targets, and begun stays set, so
    // start values are not read again and incremental shifts keep counting from the first one.
    static void resetPlayheads(SequenceCore& s) {
        for (auto& it : s.items) {
            if (!it.step) continue;
            it.step->position = 0.0;
            it.step->cycle = 0;
            if (it.step->isSequence) resetPlayheads(static_cast<SequenceCore&>(*it.step));
        }
    }

    // Moves the inner playhead of s from a to b, placing steps and running events on the way.
    void moveInner(SequenceCore& s, double a, double b, bool inclusive, long k, bool fireEvents) {
        auto& items = s.items;
        // Forward covers times after a up to and including b, backward from b up to but not
        // including a. Consecutive moves 0 to 1 and 1 to 2 thus fire a callback at 1 once, in the
        // first. inclusive adds a itself.
        if (b >= a) {
            for (size_t i = 0; i < items.size(); ++i) {
                const auto& it = items[i];
                if (!it.step) {
                    if (fireEvents && ((a < it.atSec && it.atSec <= b) || (inclusive && it.atSec == a))) {
                        fire(it.callback);
                        if (stopped()) return;
                    }
                    continue;
                }
                TweenCore& step = *it.step;
                const double st = it.atSec, span = step.spanSec(), en = st + span;
                // Skips steps not yet reached or already finished. Touching counts as reached, so
                // a step that starts exactly at b is placed at its start.
                if (st > b || en < a) continue;
                bool entering = a < st || (inclusive && st == a);
                // The step's end is crossed in this move. The inclusive case catches a step of
                // zero length sitting exactly at a.
                bool leaving = (a < en && en <= b) || (inclusive && en == a);
                // A step at 1 with a span of 2 gets position 1.5 for b = 2.5, and its full span
                // for b = 4, so a long frame still leaves it on its end value.
                goTo(step, b >= en ? span : std::max(0.0, b - st), k, fireEvents, entering);
                if (stopped()) return;
                if (leaving && fireEvents) {
                    fire(step.onComplete);
                    if (stopped()) return;
                }
            }
        } else {
            // Last to first, so where steps share a target the earlier one writes last and its
            // value stands.
            for (size_t i = items.size(); i-- > 0;) {
                const auto& it = items[i];
                if (!it.step) {
                    if (fireEvents && b <= it.atSec && it.atSec < a) {
                        fire(it.callback);
                        if (stopped()) return;
                    }
                    continue;
                }
                TweenCore& step = *it.step;
                const double st = it.atSec, span = step.spanSec(), en = st + span;
                // A step that has not begun has read no start value, so there is nothing to rewind
                // it to.
                if (!step.begun || st > a || en < b) continue;
                // Rewinding past a step's end does not fire its onComplete; only the forward
                // branch does.
                goTo(step, b >= en ? span : std::max(0.0, b - st), k, fireEvents, false);
                if (stopped()) return;
            }
        }
    }
};

}  // namespace detail

using detail::SequenceCore;
using detail::TweenCore;

// ---------------------------------------------------------------- Tween

namespace {
// The top of the sequence chain holding c (c itself when it is not a step).
const TweenCore* rootOf(const TweenCore* c, std::shared_ptr<TweenCore>& keep) {
    // keep holds the parent while the returned raw pointer is in use, so it must outlive that use.
    // A parent that is gone gives null, and isAlive() then reports the step as dead.
    while (c->nested) {
        keep = c->parent.lock();
        if (!keep) return nullptr;
        c = keep.get();
    }
    return c;
}
}  // namespace

bool Tween::isAlive() const {
    auto c = lock();
    if (!c) return false;
    std::shared_ptr<TweenCore> keep;
    const TweenCore* r = rootOf(c.get(), keep);
    // A step has no life of its own: the flags and targets of the top sequence decide.
    return r && !r->killed && !r->completed && r->targetsAlive();
}

Tween& Tween::setEase(Ease e) {
    if (auto c = lock()) c->ease = e;
    return *this;
}

Tween& Tween::setLoops(int loops, LoopType type) {
    auto c = lock();
    if (!c) return *this;
    // place() adds the step's span to the sequence's length once, so a later change would leave
    // the two out of step. The same holds for the delay.
    if (c->begun || c->nested) {
        c->manager->reject("loops can only be set before a tween begins or joins a sequence");
        return *this;
    }
    // Negative counts mean endless and are stored as -1; 0 becomes 1.
    c->loops = loops < 0 ? -1 : std::max(loops, 1);
    c->loopType = type;
    return *this;
}

Tween& Tween::setDelay(float delaySec) {
    auto c = lock();
    if (!c) return *this;
    if (c->begun || c->nested) {
        c->manager->reject("a delay can only be set before a tween begins or joins a sequence");
        return *this;
    }
    c->delaySec = std::isfinite(delaySec) ? std::max(0.0f, delaySec) : 0.0f;
    return *this;
}

Tween& Tween::onComplete(std::function<void()> callback) {
    // There is one callback per tween; a second call replaces the first.
    if (auto c = lock()) c->onComplete = std::move(callback);
    return *this;
}

Tween& Tween::linkTo(const Lifetime& owner) {
    if (auto c = lock()) {
        // A later call replaces the earlier link. When the owner dies, the tween stops without its
        // onComplete.
        c->link = &owner;
        c->linkToken = owner.lifeToken();
    }
    return *this;
}

void Tween::kill() {
    auto c = lock();
    if (!c) return;
    if (c->nested) return c->manager->reject("a step of a sequence cannot be killed on its own");
    // Just a flag: the core stays in the manager's list until the sweep in update(), and
    // onComplete does not run.
    c->killed = true;
}

bool Tween::isSequence() const {
    auto c = lock();
    return c && c->isSequence;
}

float Tween::durationSec() const {
    auto c = lock();
    return c ? static_cast<float>(c->durationSec) : 0.0f;
}

int Tween::completedLoops() const {
    auto c = lock();
    if (!c) return 0;
    // An endless tween completes only at zero length, and then reports 1 rather than -1.
    if (c->completed) return std::max(c->loops, 1);
    return static_cast<int>(c->cycle);
}

// ---------------------------------------------------------------- Sequence

std::shared_ptr<TweenCore> Sequence::editable() const {
    auto c = lock();
    if (!c) return nullptr;
    // Once a sequence plays or is itself a step, its length is already in use, so it can no longer
    // grow.
    if (c->begun || c->nested || c->killed) {
        c->manager->reject("steps can only be added to a sequence that has not begun and is not a step");
        return nullptr;
    }
    return c;
}

void Sequence::place(double atSec, const Tween& step) {
    auto c = editable();
    if (!c) return;
    auto& seq = static_cast<SequenceCore&>(*c);
    auto s = step.lock();
    // A second placement would have two timelines drive one playhead, and s == c would make the
    // sequence contain itself.
    if (!s || s == c || s->begun || s->nested || s->killed || s->completed) {
        seq.manager->reject("a tween joins a sequence only once, before it begins, and while alive");
        return;
    }
    // From here the sequence plays the step. update() passes over nested tweens and drops them
    // from its lists, while the item's shared pointer keeps the step alive.
    s->nested = true;
    s->parent = c;
    // An endless step would make the sequence's length infinite and leave nothing reachable after
    // it.
    if (s->loops < 0) s->loops = 1;
    atSec = std::isfinite(atSec) ? std::max(0.0, atSec) : 0.0;
    seq.add({atSec, s, {}});
    seq.lastStepAtSec = atSec;
    // The length is the latest end, not a sum: a step of 2 s placed at 1 in a sequence of 2 s
    // makes it 3 s.
    seq.durationSec = std::max(seq.durationSec, atSec + s->spanSec());
}

Sequence& Sequence::append(const Tween& step) {
    // The current length is the start, so intervals appended before are respected.
    if (auto c = lock()) place(c->durationSec, step);
    return *this;
}

Sequence& Sequence::join(const Tween& step) {
    // Starts together with the step placed last, by whichever call, not with the end of the
    // sequence.
    if (auto c = lock()) place(static_cast<SequenceCore&>(*c).lastStepAtSec, step);
    return *this;
}

Sequence& Sequence::insert(float atSec, const Tween& step) {
    place(atSec, step);
    return *this;
}

Sequence& Sequence::appendInterval(float sec) {
    auto c = editable();
    // Only the length grows: the next append() starts later, and an interval at the end delays
    // completion.
    if (c && std::isfinite(sec)) c->durationSec += std::max(0.0f, sec);
    return *this;
}

Sequence& Sequence::prependInterval(float sec) {
    auto c = editable();
    if (!c || !std::isfinite(sec) || sec <= 0.0f) return *this;
    auto& seq = static_cast<SequenceCore&>(*c);
    // Moving the items by one amount keeps them sorted, so no new insertion is needed.
    for (auto& it : seq.items) it.atSec += sec;
    seq.lastStepAtSec += sec;
    seq.durationSec += sec;
    return *this;
}

Sequence& Sequence::appendCallback(std::function<void()> callback) {
    // Placed at the current end, behind items of the same time. The length stays, so a step
    // appended next starts at that very moment.
    if (auto c = editable())
        static_cast<SequenceCore&>(*c).add({c->durationSec, nullptr, std::move(callback)});
    return *this;
}

Sequence& Sequence::insertCallback(float atSec, std::function<void()> callback) {
    auto c = editable();
    if (!c) return *this;
    double at = std::isfinite(atSec) ? std::max(0.0f, atSec) : 0.0;
    static_cast<SequenceCore&>(*c).add({at, nullptr, std::move(callback)});
    // Without this a callback past the end would lie beyond the playhead's reach.
    c->durationSec = std::max(c->durationSec, at);
    return *this;
}

// ---------------------------------------------------------------- TweenManager

TweenManager::TweenManager() = default;
TweenManager::~TweenManager() = default;

// A misused call is logged and ignored; nothing is thrown at the caller.
void TweenManager::reject(const char* what) {
    if (log_) log_->error(std::string("tween: ") + what);
}

// Takes a copy, so a callback that replaces its own tween's onComplete does not destroy the
// function while it runs.
void TweenManager::runCallback(std::function<void()> fn) {
    if (!fn) return;
    // An exception leaving update() would skip the reset of updating_, and later updates would
    // return at once.
    try {
        fn();
    } catch (const std::exception& e) {
        if (log_) log_->error(std::string("tween callback failed: ") + e.what());
    } catch (...) {
        if (log_) log_->error("tween callback failed");
    }
}

Tween TweenManager::add(std::shared_ptr<TweenCore> core) {
    core->manager = this;
    // A negative or non-finite duration becomes 0, so the tween jumps to its end at its first
    // update after the delay.
    if (!std::isfinite(core->durationSec) || core->durationSec < 0.0) core->durationSec = 0.0;
    (updating_ ? staged_ : active_).push_back(core);
    return Tween(std::move(core));
}

void TweenManager::update(float dtSec) {
    // A callback that calls update() again is ignored, as the lists are being walked.
    if (updating_) return;
    updating_ = true;
    const double dt = std::isfinite(dtSec) && dtSec > 0.0f ? dtSec : 0.0;
    // By index: callbacks only ever add to staged_, never to active_.
    for (size_t i = 0; i < active_.size(); ++i) {
        // The copy keeps the core alive whatever the callbacks do to other handles.
        std::shared_ptr<TweenCore> c = active_[i];
        if (c->killed || c->completed || c->nested) continue;
        if (!c->targetsAlive()) {
            c->killed = true;  // its target died: no callback
            continue;
        }
        double pos = c->position + dt;
        const double end = c->spanSec();
        // Also cuts an overshoot: for a span of 1, both 0.9999995 and 1.3 become exactly 1.
        if (c->finite() && pos > end - detail::kEndSnapSec) pos = end;
        detail::Runner runner{*this, *c};
        runner.goTo(*c, pos, 0, true, false);
        // Killed by a callback or a dead target during the move, so it ends without onComplete.
        if (c->killed) continue;
        if (c->begun && c->finite() && pos >= end) {
            // Set before the callback runs, so inside it isAlive() is already false and
            // killTweensOf() does not count this tween.
            c->completed = true;
            runCallback(c->onComplete);
        }
    }
    auto over = [](const std::shared_ptr<TweenCore>& c) { return c->killed || c->completed || c->nested; };
    // Nested tweens leave the lists here too, since their sequence holds them now.
    std::erase_if(active_, over);
    std::erase_if(staged_, over);
    // Tweens made by callbacks join behind the others and make their first move in the next
    // update.
    active_.insert(active_.end(), staged_.begin(), staged_.end());
    staged_.clear();
    updating_ = false;
}

size_t TweenManager::activeCount() const {
    size_t n = 0;
    // Both lists count, so tweens made during an update are included; entries that are dead but
    // not yet swept are not.
    for (auto* list : {&active_, &staged_})
        for (auto& c : *list)
            if (!c->killed && !c->completed && !c->nested && c->targetsAlive()) ++n;
    return n;
}

// Returns the number of top-level tweens killed: a sequence counts as one, however many of its
// steps involve the target.
size_t TweenManager::killTweensOf(const Lifetime& target) {
    size_t n = 0;
    for (auto* list : {&active_, &staged_})
        for (auto& c : *list)
            if (!c->killed && !c->completed && !c->nested && c->targetsAlive() && c->involves(&target)) {
                c->killed = true;
                ++n;
            }
    return n;
}

void TweenManager::killAll() {
    // Flags rather than clears, because a callback may call this while update() walks active_.
    for (auto* list : {&active_, &staged_})
        for (auto& c : *list) c->killed = true;
}

// ---------------------------------------------------------------- moves

namespace {

template <typename V>
std::shared_ptr<detail::ValueCore<V>> valueCore(const Lifetime* target, const Lifetime* object, V to,
                                                float durationSec) {
    auto c = std::make_shared<detail::ValueCore<V>>();
    // The token comes from target, so its death ends the tween; object is only compared in
    // killTweensOf().
    c->target = target;
    c->targetToken = target->lifeToken();
    c->targetObject = object;
    c->to = to;
    c->durationSec = durationSec;
    return c;
}

}  // namespace

Tween TweenManager::moveTo(Ref<SceneObject> obj, Vec3 worldPosition, float durationSec) {
    SceneObject* o = obj.get();
    // Without an object the caller gets an empty handle, and nothing is added to the manager.
    if (!o) return Tween();
    auto c = valueCore(o, o, worldPosition, durationSec);
    // The accessors hold a raw pointer; the Runner checks the lifetime token before it calls
    // either of them.
    c->read = [o] { return o->position(); };
    c->write = [o](const Vec3& v) { o->setPosition(v); };
    return add(c);
}

Tween TweenManager::moveLocalTo(Ref<SceneObject> obj, Vec3 localPosition, float durationSec) {
    SceneObject* o = obj.get();
    if (!o) return Tween();
    auto c = valueCore(o, o, localPosition, durationSec);
    c->read = [o] { return o->localPosition(); };
    c->write = [o](const Vec3& v) { o->setLocalPosition(v); };
    return add(c);
}

Tween TweenManager::moveAxisTo(Ref<SceneObject> obj, Axis axis, float worldValue, float durationSec) {
    SceneObject* o = obj.get();
    if (!o) return Tween();
    auto c = valueCore(o, o, worldValue, durationSec);
    c->read = [o, axis] {
        Vec3 p = o->position();
        return detail::component(p, axis);
    };
    // The other coordinates are read at each write: other code may move them meanwhile.
    c->write = [o, axis](const float& v) {
        Vec3 p = o->position();
        detail::component(p, axis) = v;
        o->setPosition(p);
    };
    return add(c);
}

Tween TweenManager::moveLocalAxisTo(Ref<SceneObject> obj, Axis axis, float localValue, float durationSec) {
    SceneObject* o = obj.get();
    if (!o) return Tween();
    auto c = valueCore(o, o, localValue, durationSec);
    c->read = [o, axis] {
        Vec3 p = o->localPosition();
        return detail::component(p, axis);
    };
    // Reads the whole position afresh and replaces one coordinate, so tweens on different axes of
    // one object can run together.
    c->write = [o, axis](const float& v) {
        Vec3 p = o->localPosition();
        detail::component(p, axis) = v;
        o->setLocalPosition(p);
    };
    return add(c);
}

Tween TweenManager::scaleTo(Ref<SceneObject> obj, Vec3 localScale, float durationSec) {
    SceneObject* o = obj.get();
    if (!o) return Tween();
    auto c = valueCore(o, o, localScale, durationSec);
    c->read = [o] { return o->localScale(); };
    c->write = [o](const Vec3& v) { o->setLocalScale(v); };
    return add(c);
}

Tween TweenManager::scaleTo(Ref<SceneObject> obj, float uniformScale, float durationSec) {
    return scaleTo(std::move(obj), Vec3{uniformScale, uniformScale, uniformScale}, durationSec);
}

Tween TweenManager::rotation(SceneObject* o, bool world, Vec3 eulerDeg, float durationSec, RotateMode mode) {
    if (mode == RotateMode::FullTurn) {
        // Euler angles interpolated one by one: the turn goes as far as the numbers say.
        auto c = valueCore(o, o, eulerDeg, durationSec);
        c->read = [o, world] { return world ? o->eulerAngles() : o->localEulerAngles(); };
        c->write = [o, world](const Vec3& v) {
            if (world)
                o->setEulerAngles(v);
            else
                o->setLocalEulerAngles(v);
        };
        return add(c);
    }
    // Otherwise the shortest arc is taken: from 0 to 270 degrees about one axis turns 90 degrees
    // the other way.
    auto c = std::make_shared<detail::ShortRotationCore>();
    c->target = o;
    c->targetToken = o->lifeToken();
    c->targetObject = o;
    c->obj = o;
    c->world = world;
    c->to = Quat::fromEuler(eulerDeg);
    c->durationSec = durationSec;
    return add(c);
}

Tween TweenManager::rotateTo(Ref<SceneObject> obj, Vec3 worldEulerDeg, float durationSec, RotateMode mode) {
    SceneObject* o = obj.get();
    return o ? rotation(o, true, worldEulerDeg, durationSec, mode) : Tween();
}

Tween TweenManager::rotateLocalTo(Ref<SceneObject> obj, Vec3 localEulerDeg, float durationSec,
                                  RotateMode mode) {
    SceneObject* o = obj.get();
    return o ? rotation(o, false, localEulerDeg, durationSec, mode) : Tween();
}

// target must not be null, as its token is taken at once. The accessors must stay usable for as
// long as target lives.
Tween TweenManager::valueTo(const Lifetime* target, const Lifetime* object, float to, float durationSec,
                           std::function<float()> read, std::function<void(const float&)> write) {
    auto c = valueCore(target, object, to, durationSec);
    c->read = std::move(read);
    c->write = std::move(write);
    return add(c);
}

Tween TweenManager::valueTo(const Lifetime* target, const Lifetime* object, Vec2 to, float durationSec,
                           std::function<Vec2()> read, std::function<void(const Vec2&)> write) {
    auto c = valueCore(target, object, to, durationSec);
    c->read = std::move(read);
    c->write = std::move(write);
    return add(c);
}

Sequence TweenManager::sequence() {
    auto c = std::make_shared<SequenceCore>();
    // The static casts to SequenceCore rely on this flag.
    c->isSequence = true;
    // Inner time runs evenly unless setEase() bends the whole timeline.
    c->ease = Ease::Linear;
    // An empty sequence has length 0 and would complete at its first update, so its steps have to
    // be added before then.
    add(c);
    return Sequence(std::move(c));
}

}  // namespace tq
