#pragma once
// The game window: an SDL window with an OpenGL 3.3 core context (OpenGL ES 3.0 where the
// machine offers only that; WebGL2, which is GL ES 3.0, in a browser). The portrait reference screen (1080x1920) is fitted into the
// window with bars at the sides or top (letterbox); the window can be resized, and F11
// switches fullscreen. Window events feed Input in reference-screen pixels with the origin
// at the bottom left, the same pixels as the input script:
//   mouse left button  finger 0, the primary pointer (down, drags, up)
//   touch fingers      the lowest free finger numbers from 0 (finger 0 is the primary pointer)
//   keys               by lowercase key name ("escape" is the phone's back, "space", "f11"),
//                      down this frame and held until released
//   gamepads           plugged in or out at any time: buttons by SDL's names ("a", "b"),
//                      the left stick of the pad pushed furthest
//
// A hidden window (visible = false) renders offscreen through EGL with no display at all.
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Result.h"

namespace tq {

class Input;
class Log;

struct WindowOptions {
    std::string title = "Tumble Quarry";
    int widthPx = 540;
    int heightPx = 960;
    // false: no window on a display; the picture is drawn offscreen (screenshots, benchmarks).
    bool visible = true;
    // Shrinks a visible window that is larger than the display, keeping its shape.
    bool fitToDisplay = true;
    // Skips desktop GL and asks for GL ES 3.0 at once (what a machine without desktop GL gets;
    // a browser has GL ES alone anyway).
    bool glesOnly = false;
};

// Where the reference screen goes inside a drawable of that size: the largest centred
// rectangle of the reference shape. Pixels, origin at the bottom left.
struct ViewportPx {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ViewportPx&) const = default;
};
ViewportPx letterbox(int drawableWidthPx, int drawableHeightPx);
// A point of the window (pixels, origin at the top left) on the reference screen.
Vec2 windowToReference(Vec2 windowPx, int windowWidthPx, int windowHeightPx);

class Window : public EngineModule {
public:
    // Opens the window and makes its GL context current, through the platform's own opening
    // (GlWindow.h). On the desktop the video driver is chosen explicitly: SDL_VIDEODRIVER
    // when set; else x11 (or wayland) for a visible window, offscreen for a hidden one; a
    // visible window with no display is an error. In a browser it is the page's canvas.
    static Result<std::unique_ptr<Window>> open(const WindowOptions& options, Log& log);
    ~Window() override;
    Window(const Window&) = delete;

    // Where window events go (Input of the engine); events are read at the start of each
    // frame (EngineModule::beginFrame, frame step 1).
    void setInput(Input* input) { input_ = input; }
    void beginFrame() override { pollEvents(); }
    void pollEvents();

    // The window was closed (or the system asked the program to quit).
    bool closeRequested() const { return closeRequested_; }
    void swap();
    int drawableWidth() const;
    int drawableHeight() const;
    ViewportPx viewport() const { return letterbox(drawableWidth(), drawableHeight()); }
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool on);
    // GL ES context (false: desktop GL 3.3 core).
    bool isGles() const { return gles_; }
    const std::string& driverName() const { return driver_; }
    const std::string& glDescription() const { return glDescription_; }

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    int fingerFor(long long touchFinger, bool create);

    std::unique_ptr<Impl> impl_;
    Input* input_ = nullptr;
    bool closeRequested_ = false;
    bool fullscreen_ = false;
    bool gles_ = false;
    std::string driver_;
    std::string glDescription_;
};

}  // namespace tq
