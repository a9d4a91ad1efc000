// The browser's window: the page's canvas with WebGL2, which is GL ES 3.0 (the page says so
// plainly before the game starts when the browser has none). Its swap interval sets the
// timing of the page's loop, so the page opens the first window inside a frame of that loop.
#include "platform/render/GlWindow.h"

namespace tq {

Result<GlWindow> openGlWindow(const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "emscripten");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error{"", "", std::string("the page's canvas cannot start: ") + SDL_GetError()};
    GlWindow g;
    g.driver = "emscripten";
    g.gles = true;
    windowSizePx(options, g.widthPx, g.heightPx);
    g.window = createSdlWindow(options, g.widthPx, g.heightPx);
    if (g.window) g.context = createGlContext(g.window, true);
    if (!g.window || !g.context) return openingFailed(g.window, "no OpenGL ES 3.0 (WebGL2) context");
    return g;
}

}  // namespace tq
