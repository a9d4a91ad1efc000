#pragma once
// What the platform the game runs on offers, where that changes how the engine is set up.
// Each platform's folder gives its own (desktop/Host.cpp, web/Host.cpp).
namespace tq {

struct HostTraits {
    // Threads of the game's own: scenes are parsed in the background. A browser page has none,
    // so its scenes load on the frame loop.
    bool threads = true;
    // The only GL is GL ES 3.0 (WebGL2): a window asks for it at once instead of trying
    // desktop GL 3.3 first.
    bool glesOnly = false;
};

const HostTraits& hostTraits();

}  // namespace tq
