// The desktop's window: x11 or wayland for a visible window, EGL offscreen for a hidden one
// (no display needed); desktop GL 3.3 core, with GL ES 3.0 where the machine has only that.
#include "platform/render/GlWindow.h"

#include <cstdlib>

namespace tq {

namespace {

// Picks the driver, or says why there is none.
Result<std::string> chooseDriver(bool visible) {
    if (const char* forced = std::getenv("SDL_VIDEODRIVER"); forced && *forced) return std::string(forced);
    if (!visible) return std::string("offscreen");
    if (const char* d = std::getenv("DISPLAY"); d && *d) return std::string("x11");
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) return std::string("wayland");
    return Error{"", "", "no display to open a window on (DISPLAY is not set); run with --headless"};
}

}  // namespace

Result<GlWindow> openGlWindow(const WindowOptions& options) {
    auto driver = chooseDriver(options.visible);
    if (!driver) return driver.error();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.value().c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error{"", "",
                     std::string("the video driver ") + driver.value() + " cannot start: " + SDL_GetError()};

    // The video subsystem and one reference to the GL driver are held for the life of the
    // process: closing the last window leaves the driver loaded, so a window opened again
    // (tests, benchmarks) does not load it anew, and the driver's own allocations stay
    // reachable at exit instead of dangling from an unloaded library.
    static const bool glLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    (void)glLoaded;
    GlWindow g;
    g.driver = driver.value();
    windowSizePx(options, g.widthPx, g.heightPx);
    g.window = createSdlWindow(options, g.widthPx, g.heightPx);
    if (g.window && !options.glesOnly) g.context = createGlContext(g.window, false);
    if (!g.context) {
        // Some machines give GL ES only; the window must be made again for it.
        if (g.window) SDL_DestroyWindow(g.window);
        g.window = createSdlWindow(options, g.widthPx, g.heightPx);
        if (g.window) g.context = createGlContext(g.window, true);
        g.gles = true;
    }
    if (!g.window || !g.context) return openingFailed(g.window, "no OpenGL 3.3 or OpenGL ES 3.0 context");
    return g;
}

}  // namespace tq
