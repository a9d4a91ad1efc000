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
    // What the physics step under way sees (set by Input::beginPhysicsStep): the finger's
    // movement since the previous physics step, pixels, and the phase that goes with it
    // (Moved when it moved since that step, even in a frame of its own that did not move).
    // Frames and physics steps do not line up, so a step reads these, never the frame's.
    Vec2 stepDeltaPosition{};
    TouchPhase stepPhase = TouchPhase::Began;
    // Where the finger was when the frame began, and where the last physics step left it.
    Vec2 framePosition{};
    Vec2 stepPosition{};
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
    // A key is held down now (it went down and has not come up yet).
    bool keyHeld(const std::string& name) const { return keysHeld_.count(name) != 0; }
    // A gamepad button went down this frame ("a", "b", "start" ...), on any pad.
    bool buttonDown(const std::string& name) const { return buttonsDown_.count(name) != 0; }
    // The left stick of the pads plugged in (the one pushed furthest), each axis in
    // [-1, 1] with y upwards; a dead zone around the centre reads as 0.
    Vec2 leftStick() const { return stick_; }
    // Steering from keys and stick, as a second input beside the finger: arrow keys or WASD
    // give -1, 0 or 1 per axis, the stick its own deflection; y upwards; length at most 1.
    Vec2 steer() const;
    // Gamepads plugged in now (they may come and go while the game runs).
    int gamepadCount() const { return gamepads_; }

    // ---- fed by the window or the input script, between frames
    // Ends the previous frame: ended and cancelled touches go, the others become stationary
    // until moved again, and this-frame flags clear.
    void beginFrame();
    void fingerDown(int finger, Vec2 pos);
    void fingerMove(int finger, Vec2 pos);
    void fingerUp(int finger, Vec2 pos);
    void fingerCancel(int finger);
    // A key's tap: down this frame, not held (the input script's and a replay's `key`).
    void pressKey(const std::string& name);
    // A key going down and coming up again (the window's keys): down this frame, then held
    // until released. The press is fed on as a tap; the hold is not recorded.
    void keyPressed(const std::string& name) {
        pressKey(name);
        keysHeld_.insert(name);
    }
    void keyReleased(const std::string& name) { keysHeld_.erase(name); }
    void releaseAllKeys() { keysHeld_.clear(); }
    void pressButton(const std::string& name) { buttonsDown_.insert(name); }
    // Stick deflection, each axis -1..1, y upwards; the dead zone is applied here.
    void setLeftStick(Vec2 axes);
    void setGamepadCount(int count) { gamepads_ = count; }
    // Fills each touch's step fields for the physics step about to run. fraction is where
    // that step ends inside the frame's time, 0 (its start) to 1 (now): the finger is taken
    // to move evenly across a frame, so a step reads the part of the frame's movement that
    // falls before it and the next step gets the rest. The frame a touch went down in does
    // not steer (a press is not a drag).
    void beginPhysicsStep(float fraction);
    // Sees every event fed in, before it is applied (the session recorder).
    std::function<void(const InputFeed&)> onFeed;

    static constexpr float kStickDeadZone = 0.2f;

private:
    Touch* findTouch(int finger);

    std::vector<Touch> touches_;
    bool pointerDown_ = false, pointerHeld_ = false, pointerUp_ = false;
    Vec2 pointerPosition_{};
    std::set<std::string> keysDown_;
    std::set<std::string> keysHeld_;
    std::set<std::string> buttonsDown_;
    Vec2 stick_{};
    int gamepads_ = 0;
};

}  // namespace tq
