#pragma once
// What the frame loop writes out at the end of every frame and at quit (the preference
// store). The core knows only this much of storage.

namespace tq {

class FrameStore {
public:
    virtual void commit() = 0;

protected:
    ~FrameStore() = default;
};

}  // namespace tq
