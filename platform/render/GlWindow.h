#pragma once
// Opening the SDL window and its GL context, the part of the window that differs between
// platforms: which video driver, which GL, what a window may not have. Each platform's folder
// gives openGlWindow (desktop/GlWindow.cpp, web/GlWindow.cpp) and adds it to tq_render;
// Window.cpp keeps events, letterbox and input. Only tq_render's sources include this header.
#include <SDL.h>

#include <string>

#include "platform/core/Result.h"
#include "platform/render/Window.h"

namespace tq {

struct GlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool gles = false;
    std::string driver;
    int widthPx = 0, heightPx = 0;
};

// Starts SDL's video subsystem on the platform's driver and opens the window with a current
// GL context. On failure nothing is left open (the video subsystem is stopped again).
Result<GlWindow> openGlWindow(const WindowOptions& options);

// For the platforms' openGlWindow (Window.cpp):
// The window's size: the one asked for, shrunk to fit the display when asked.
void windowSizePx(const WindowOptions& options, int& widthPx, int& heightPx);
// A window with the framebuffer the renderer draws into (double buffered, 24-bit depth).
SDL_Window* createSdlWindow(const WindowOptions& options, int widthPx, int heightPx);
// GL 3.3 core, or GL ES 3.0.
SDL_GLContext createGlContext(SDL_Window* window, bool gles);
// Undoes an opening that got no context (the window, the video subsystem) and says what
// failed, with SDL's reason.
Error openingFailed(SDL_Window* window, const std::string& what);

}  // namespace tq
