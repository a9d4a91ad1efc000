/*
 * Turns fed finger, key and stick events into per-frame state, and splits each finger's movement
 * among the physics steps. beginFrame clears what belonged to the last frame, the feed calls then
 * update touches_ and the key sets, and beginPhysicsStep shares out the movement they left. Finger
 * 0 also drives the pointer fields.
 */
#include "platform/core/Input.h"

#include <algorithm>
#include <cmath>

namespace tq {

void Input::beginFrame() {
    // Touches are dropped here, not on release, so the game can still read the ended phase during
    // its frame.
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (Touch& t : touches_) {
        // What moved in the frame the finger went down in is part of the press.
        if (t.phase == TouchPhase::Began) t.stepPosition = t.position;
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
        t.framePosition = t.position;
    }
    pointerDown_ = false;
    pointerUp_ = false;
    keysDown_.clear();
    buttonsDown_.clear();
}

void Input::beginPhysicsStep(float fraction) {
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    for (Touch& t : touches_) {
        if (t.phase == TouchPhase::Began || t.phase == TouchPhase::Canceled) {
            t.stepDeltaPosition = {};
            t.stepPhase = t.phase;
            continue;
        }
        // A finger going from x 100 to 130 is at 115 for fraction 0.5, so this step gets 15. If no
        // other step runs, stepPosition stays at 115 and the next frame's first step picks up the
        // rest.
        const Vec2 at = t.framePosition + (t.position - t.framePosition) * fraction;
        t.stepDeltaPosition = at - t.stepPosition;
        t.stepPosition = at;
        if (t.phase == TouchPhase::Ended)
            t.stepPhase = TouchPhase::Ended;
        else
            t.stepPhase = t.stepDeltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved;
    }
}

void Input::setLeftStick(Vec2 axes) {
    // NaN fails the comparison and reads as 0. With the 0.2 zone, -0.6 becomes (0.6 - 0.2) / 0.8
    // with its sign restored, -0.5.
    auto dead = [](float v) {
        const float a = std::fabs(v);
        if (!(a > kStickDeadZone)) return 0.0f;
        // Rescaled so that the edge of the dead zone is 0 and full deflection stays 1.
        return std::copysign(std::min(1.0f, (a - kStickDeadZone) / (1.0f - kStickDeadZone)), v);
    };
    stick_ = {dead(axes.x), dead(axes.y)};
}

Vec2 Input::steer() const {
    auto held = [this](const char* a, const char* b) { return keyHeld(a) || keyHeld(b); };
    Vec2 keys{static_cast<float>(held("right", "d")) - static_cast<float>(held("left", "a")),
              static_cast<float>(held("up", "w")) - static_cast<float>(held("down", "s"))};
    Vec2 v = keys + stick_;
    const float len = v.length();
    // Up and right together give (1, 1), cut to about (0.71, 0.71); shorter vectors keep their
    // length, so a half-pushed stick steers less.
    return len > 1.0f ? v * (1.0f / len) : v;
}

void Input::pressKey(const std::string& name) {
    if (onFeed) onFeed({InputFeed::Kind::Key, 0, {}, name});
    keysDown_.insert(name);
}

// The result points into touches_ and holds only until a touch is added or erased.
Touch* Input::findTouch(int finger) {
    for (Touch& t : touches_)
        if (t.fingerId == finger) return &t;
    return nullptr;
}

void Input::fingerDown(int finger, Vec2 pos) {
    if (onFeed) onFeed({InputFeed::Kind::Down, finger, pos, {}});
    Touch* t = findTouch(finger);
    if (!t) {
        touches_.push_back({finger, TouchPhase::Began, pos, {}, {}, TouchPhase::Began, pos, pos});
    } else {
        // A second down without an up: treat as a fresh touch at the new place.
        *t = {finger, TouchPhase::Began, pos, {}, {}, TouchPhase::Began, pos, pos};
    }
    if (finger == 0) {
        pointerDown_ = true;
        pointerHeld_ = true;
        pointerPosition_ = pos;
    }
}

void Input::fingerMove(int finger, Vec2 pos) {
    if (onFeed) onFeed({InputFeed::Kind::Move, finger, pos, {}});
    Touch* t = findTouch(finger);
    if (!t) return;  // a move with no finger down is ignored
    // Adds up, since several moves can arrive in one frame.
    t->deltaPosition = t->deltaPosition + (pos - t->position);
    t->position = pos;
    // A touch that went down this frame stays Began, or the game would miss the press.
    if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
    if (finger == 0) pointerPosition_ = pos;
}

void Input::fingerUp(int finger, Vec2 pos) {
    if (onFeed) onFeed({InputFeed::Kind::Up, finger, pos, {}});
    Touch* t = findTouch(finger);
    if (!t) return;
    t->deltaPosition = t->deltaPosition + (pos - t->position);
    t->position = pos;
    t->phase = TouchPhase::Ended;
    // A tap within one frame leaves both pointerDown_ and pointerUp_ set.
    if (finger == 0) {
        pointerUp_ = true;
        pointerHeld_ = false;
        pointerPosition_ = pos;
    }
}

void Input::fingerCancel(int finger) {
    if (onFeed) onFeed({InputFeed::Kind::Cancel, finger, {}, {}});
    Touch* t = findTouch(finger);
    if (!t) return;
    // A cancel brings no position, so the touch keeps its last one.
    t->phase = TouchPhase::Canceled;
    if (finger == 0) {
        pointerUp_ = true;
        pointerHeld_ = false;
    }
}

}  // namespace tq
