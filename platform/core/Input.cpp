#include "platform/core/Input.h"

#include <algorithm>

namespace tq {

void Input::beginFrame() {
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (Touch& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    pointerDown_ = false;
    pointerUp_ = false;
    keysDown_.clear();
}

void Input::pressKey(const std::string& name) {
    if (onFeed) onFeed({InputFeed::Kind::Key, 0, {}, name});
    keysDown_.insert(name);
}

Touch* Input::findTouch(int finger) {
    for (Touch& t : touches_)
        if (t.fingerId == finger) return &t;
    return nullptr;
}

void Input::fingerDown(int finger, Vec2 pos) {
    if (onFeed) onFeed({InputFeed::Kind::Down, finger, pos, {}});
    Touch* t = findTouch(finger);
    if (!t) {
        touches_.push_back({finger, TouchPhase::Began, pos, {}});
    } else {
        // A second down without an up: treat as a fresh touch at the new place.
        *t = {finger, TouchPhase::Began, pos, {}};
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
    t->deltaPosition = t->deltaPosition + (pos - t->position);
    t->position = pos;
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
    t->phase = TouchPhase::Canceled;
    if (finger == 0) {
        pointerUp_ = true;
        pointerHeld_ = false;
    }
}

}  // namespace tq
