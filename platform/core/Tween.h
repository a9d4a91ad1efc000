#pragma once
// Tweens: a value of a scene object or UI part moving to a target over time, and sequences
// of them.
//
//   tweens.moveAxisTo(ball, Axis::X, 0.0f, 1.0f).onComplete([this] { movedToCenter(); });
//   tweens.sequence().appendInterval(2.0f).append(tweens.scaleTo(img, {0.9f, 0.9f, 1}, 0.4f))
//       .append(tweens.scaleTo(img, {1, 1, 1}, 0.4f)).setLoops(-1);
//
// Time. Durations and delays are seconds of scaled game time. The engine advances every tween
// once per frame, after the components' onFrame and before routines resume (Engine.h). A
// tween made earlier in a frame advances by that whole frame; one made while tweens are being
// advanced (in a callback) first moves at the next frame's update. Nothing moves at creation:
// a tween of duration 0 lands on its target at the next update, then completes.
//
// Start values. A tween reads the value it starts from when it begins (its first update after
// its delay; inside a sequence, when the sequence reaches it), so it starts wherever earlier
// steps left the value. Loops reuse the start values read the first time.
//
// Lifetime. A tween holds checked references to its target (and to an optional owner set by
// linkTo). Once one of them is destroyed the tween is killed silently at its next update, with
// no completion callback; a sequence dies with the target of any of its steps. Tweens keep
// running on inactive objects. Killed or completed tweens are released by the manager, and every
// handle to them reads as dead from then on.
//
// Calls. Everything here runs on the frame loop's thread. Creating, changing and killing tweens
// is allowed at any time, also from a tween's own callbacks. An exception thrown by a callback
// is caught and logged (when a log is set); the tween goes on.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Easing.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class Log;
class SceneObject;
class Rect;
class Image;
class TweenManager;

enum class LoopType {
    Restart,      // each cycle starts again from the start value
    Yoyo,         // every second cycle plays backwards
    Incremental,  // each cycle starts where the last ended and moves by the same change again
};

enum class RotateMode {
    Shortest,  // to the target orientation the short way round
    FullTurn,  // each Euler angle moves from its current value to the target's, however far:
               // from (0, 0, 0) to (0, 0, -360) turns once clockwise about z
};

enum class Axis { X, Y, Z };

namespace detail {
struct TweenCore;
struct Runner;
}  // namespace detail

// A checked handle to a tween or sequence. Copies refer to the same tween; an empty handle
// and a handle to a finished or killed tween read as dead, and calls on them do nothing.
class Tween {
public:
    Tween() = default;

    // Not yet completed, not killed, targets alive. A step of a sequence lives as long as its
    // sequence does.
    bool isAlive() const;
    explicit operator bool() const { return isAlive(); }

    // The curve of this tween (default Ease::Default; sequences: Ease::Linear, and the curve
    // then applies to the sequence's whole timeline, its steps keeping their own).
    Tween& setEase(Ease e);
    // loops: the number of cycles (1: play once); -1 plays without end. Inside a sequence an
    // endless step plays once. Only before the tween begins, and before it joins a sequence.
    Tween& setLoops(int loops, LoopType type = LoopType::Restart);
    // A pause before the first cycle, not repeated by loops. Same restrictions as setLoops.
    Tween& setDelay(float delaySec);
    // Runs once, when the last cycle ends (for a sequence step: each time the sequence passes
    // the step's end going forward). Not run when the tween is killed. Replaces an earlier one.
    Tween& onComplete(std::function<void()> callback);
    // Also ties the tween's life to owner (a component or object): once owner is destroyed the
    // tween dies silently, so its callbacks never reach a destroyed component.
    Tween& linkTo(const Lifetime& owner);
    // Stops the tween where it is; no completion callback. A step of a sequence cannot be
    // killed on its own (kill the sequence).
    void kill();

    bool isSequence() const;
    // Length of one cycle in seconds (a sequence: the span of its steps and intervals).
    float durationSec() const;
    // Cycles finished so far.
    int completedLoops() const;

protected:
    friend class TweenManager;
    friend class Sequence;
    explicit Tween(std::shared_ptr<detail::TweenCore> core) : core_(core) {}
    std::shared_ptr<detail::TweenCore> lock() const { return core_.lock(); }

    std::weak_ptr<detail::TweenCore> core_;
};

// A timeline of steps (tweens placed at times), callbacks and pauses, played as one tween.
// Steps are added only before the sequence begins; a tween can join one sequence, and only
// before it has begun on its own. Rejected additions are logged and ignored.
class Sequence : public Tween {
public:
    Sequence() = default;

    // At the current end of the timeline.
    Sequence& append(const Tween& step);
    // At the start time of the last appended or inserted step: runs alongside it.
    Sequence& join(const Tween& step);
    // At atSec from the start of the timeline (the timeline grows to hold it).
    Sequence& insert(float atSec, const Tween& step);
    Sequence& appendInterval(float sec);
    // A pause at the very start: everything already placed moves later by sec. Part of every
    // cycle, unlike setDelay.
    Sequence& prependInterval(float sec);
    Sequence& appendCallback(std::function<void()> callback);
    // Runs each time the playhead passes atSec (forward, or backward in a yoyo cycle).
    Sequence& insertCallback(float atSec, std::function<void()> callback);

    Sequence& setEase(Ease e) { return self(Tween::setEase(e)); }
    Sequence& setLoops(int loops, LoopType type = LoopType::Restart) {
        return self(Tween::setLoops(loops, type));
    }
    Sequence& setDelay(float delaySec) { return self(Tween::setDelay(delaySec)); }
    Sequence& onComplete(std::function<void()> callback) {
        return self(Tween::onComplete(std::move(callback)));
    }
    Sequence& linkTo(const Lifetime& owner) { return self(Tween::linkTo(owner)); }

private:
    friend class TweenManager;
    explicit Sequence(std::shared_ptr<detail::TweenCore> core) : Tween(std::move(core)) {}
    Sequence& self(Tween&) { return *this; }
    // The sequence's core while steps may still be added (else logs and gives nullptr).
    std::shared_ptr<detail::TweenCore> editable() const;
    void place(double atSec, const Tween& step);
};

// Owns and advances every tween of one engine. Create tweens through it; keep the returned
// handle only if you need to change or kill the tween later.
class TweenManager {
public:
    TweenManager();
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // Where callback failures and rejected calls are logged; may stay unset.
    void setLog(Log* log) { log_ = log; }
    Log* log() const { return log_; }

    // Advances every tween by dtSec of scaled game time and runs completion callbacks. Called
    // by the frame loop once per frame; a call from inside a callback is ignored.
    void update(float dtSec);
    // Tweens and sequences alive at top level (steps of a sequence count with their sequence).
    size_t activeCount() const;
    // Kills, silently, every tween whose target or linked owner is target (an object also
    // matches the UI parts on it), and every sequence with such a step. Returns how many.
    size_t killTweensOf(const Lifetime& target);
    void killAll();

    // Moves. A dead target gives a dead handle. durationSec below 0 counts as 0.
    Tween moveTo(Ref<SceneObject> obj, Vec3 worldPosition, float durationSec);
    Tween moveLocalTo(Ref<SceneObject> obj, Vec3 localPosition, float durationSec);
    // One coordinate of the world (or local) position; the other two stay free for other code.
    Tween moveAxisTo(Ref<SceneObject> obj, Axis axis, float worldValue, float durationSec);
    Tween moveLocalAxisTo(Ref<SceneObject> obj, Axis axis, float localValue, float durationSec);
    Tween scaleTo(Ref<SceneObject> obj, Vec3 localScale, float durationSec);
    Tween scaleTo(Ref<SceneObject> obj, float uniformScale, float durationSec);
    // Rotation to Euler angles in degrees (see Quat::fromEuler for their order).
    Tween rotateTo(Ref<SceneObject> obj, Vec3 worldEulerDeg, float durationSec,
                   RotateMode mode = RotateMode::Shortest);
    Tween rotateLocalTo(Ref<SceneObject> obj, Vec3 localEulerDeg, float durationSec,
                        RotateMode mode = RotateMode::Shortest);
    // A Rect's anchored position in reference pixels, or one coordinate of it (X or Y).
    // (Defined with the UI toolkit, platform/ui/UiTweens.cpp.)
    Tween anchorTo(Ref<Rect> rect, Vec2 anchoredPosition, float durationSec);
    Tween anchorAxisTo(Ref<Rect> rect, Axis axis, float value, float durationSec);
    // An Image's colour alpha.
    Tween fadeTo(Ref<Image> image, float alpha, float durationSec);
    // An empty sequence; it completes at the next update unless steps are added before.
    Sequence sequence();

    // A value of some part read and written through accessors: target is what carries the
    // value, object the scene object holding target (both must be alive).
    Tween valueTo(const Lifetime* target, const Lifetime* object, float to, float durationSec,
                  std::function<float()> read, std::function<void(const float&)> write);
    Tween valueTo(const Lifetime* target, const Lifetime* object, Vec2 to, float durationSec,
                  std::function<Vec2()> read, std::function<void(const Vec2&)> write);

private:
    friend class Tween;
    friend class Sequence;
    friend struct detail::Runner;
    Tween add(std::shared_ptr<detail::TweenCore> core);
    Tween rotation(SceneObject* obj, bool world, Vec3 eulerDeg, float durationSec, RotateMode mode);
    // Runs a callback, logging what it throws. Takes a copy: the callback may replace itself.
    void runCallback(std::function<void()> fn);
    void reject(const char* what);

    Log* log_ = nullptr;
    std::vector<std::shared_ptr<detail::TweenCore>> active_;
    // Made during update: they join active_ when the update ends.
    std::vector<std::shared_ptr<detail::TweenCore>> staged_;
    bool updating_ = false;
};

}  // namespace tq
