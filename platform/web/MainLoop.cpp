// The browser's frame driver: one frame per display refresh from the page's animation-frame
// callback. The browser owns the loop, so this never returns to its caller: the call's stack
// is given up (the frame function is kept, so it must hold nothing that lives on that stack).
// A frame that returns false stops the loop; the page stays as it was last drawn.
#include "platform/core/MainLoop.h"

#include <emscripten.h>

namespace tq {

namespace {

std::function<bool()>* gFrame = nullptr;

void step() {
    if (!(*gFrame)()) emscripten_cancel_main_loop();
}

}  // namespace

void runMainLoop(const std::function<bool()>& frame, const std::function<int()>&) {
    delete gFrame;
    gFrame = new std::function<bool()>(frame);
    // The browser paces the frames (its refresh rate); the game's own clock takes the real dt.
    emscripten_set_main_loop(&step, 0, 1);
}

}  // namespace tq
