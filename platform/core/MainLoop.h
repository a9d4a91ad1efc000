#pragma once
// The driver of a windowed game's frames. Each platform gives its own: on the desktop a loop
// that paces the frames to the target rate, in a browser the page's animation frames.
#include <functional>

namespace tq {

// Calls frame() until it returns false. After each frame, targetFps() above 0 asks for the
// rest of 1/fps seconds (from the frame's start) to pass before the next one.
// In a browser the page owns the loop: the call does not return, frame is kept and called
// from the page's callback, so it must hold only what outlives the caller's stack.
void runMainLoop(const std::function<bool()>& frame, const std::function<int()>& targetFps);

}  // namespace tq
