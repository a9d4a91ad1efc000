#pragma once
// Touch, pointer and keyboard state for one frame. A window fills it from its events, a
// headless run from the input script; the game reads it the same way in both cases.
// Positions are screen pixels with the origin at the bottom left.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace tq {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    TouchPhase phase = TouchPhase::Began;
    Vec2 position{};
    Vec2 deltaPosition{};  // movement since the last frame, pixels
};

// One event fed into Input, as it was fed.
struct InputFeed {
    enum class Kind { Down, Move, Up, Cancel, Key };
    Kind kind = Kind::Down;
    int finger = 0;
    Vec2 position{};
    std::string key;
};

class Input {
public:
    // ---- read by the game (valid for the current frame)
    int touchCount() const { return static_cast<int>(touches_.size()); }
    // Touch i in the order the fingers went down; i < touchCount().
    const Touch& getTouch(int i) const { return touches_[static_cast<size_t>(i)]; }
    // The primary pointer (finger 0, or the mouse's left button).
    bool pointerDown() const { return pointerDown_; }
    bool pointerHeld() const { return pointerHeld_; }
    bool pointerUp() const { return pointerUp_; }
    Vec2 pointerPosition() const { return pointerPosition_; }
    // A key went down this frame ("escape", "space", "f11", "a" ...).
    bool keyDown(const std::string& name) const { return keysDown_.count(name) != 0; }

    // ---- fed by the window or the input script, between frames
    // Ends the previous frame: ended and cancelled touches go, the others become stationary
    // until moved again, and this-frame flags clear.
    void beginFrame();
    void fingerDown(int finger, Vec2 pos);
    void fingerMove(int finger, Vec2 pos);
    void fingerUp(int finger, Vec2 pos);
    void fingerCancel(int finger);
    void pressKey(const std::string& name);
    // Sees every event fed in, before it is applied (the session recorder).
    std::function<void(const InputFeed&)> onFeed;

private:
    Touch* findTouch(int finger);

    std::vector<Touch> touches_;
    bool pointerDown_ = false, pointerHeld_ = false, pointerUp_ = false;
    Vec2 pointerPosition_{};
    std::set<std::string> keysDown_;
};

}  // namespace tq
