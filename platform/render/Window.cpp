/*
 * Opens the game window, turns SDL events into Input calls and shows finished frames. Window::open
 * takes its handles from openGlWindow; the free functions for size, window, context and failure
 * are the single steps of such an opening. Each frame pollEvents drains SDL's queue, and pointer
 * positions go through windowToReference, which relies on the same letterbox rule as viewport(),
 * so presses and picture agree. Impl holds the handles, finger numbers and pads that pollEvents
 * changes and the destructor releases.
 */
#include "platform/render/Window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/render/GlWindow.h"
#include "platform/ui/UiLayout.h"

namespace tq {

// The reference shape is 1080/1920 = 0.5625. A 1920x1080 window is wider, so the height stays
// 1080, the width becomes 608 (607.5 rounded) and x is (1920 - 608) / 2 = 656.
ViewportPx letterbox(int w, int h) {
    // The all-zero rectangle marks a window without area; windowToReference tests for it before
    // dividing.
    if (w <= 0 || h <= 0) return {};
    const double ref = kReferenceScreenWidthPx / kReferenceScreenHeightPx;
    ViewportPx v;
    if (static_cast<double>(w) / h > ref) {  // wider than the reference: bars at the sides
        v.height = h;
        v.width = std::max(1, static_cast<int>(h * ref + 0.5));
    } else {
        v.width = w;
        v.height = std::max(1, static_cast<int>(w / ref + 0.5));
    }
    // With an odd remainder the spare pixel falls to the right or the top bar.
    v.x = (w - v.width) / 2;
    v.y = (h - v.height) / 2;
    return v;
}

// In a 540x960 window the point (270, 240) lies 720 above the bottom and becomes (540, 1440).
// Points over the bars are not clamped: they come out below 0 or past the reference size.
Vec2 windowToReference(Vec2 p, int w, int h) {
    const ViewportPx v = letterbox(w, h);
    if (v.width <= 0) return {};
    const float fromBottom = static_cast<float>(h) - p.y;
    return {(p.x - v.x) * kReferenceScreenWidthPx / v.width,
            (fromBottom - v.y) * kReferenceScreenHeightPx / v.height};
}

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // SDL finger id to our finger number.
    std::map<long long, int> fingers;
    // True from a left press to its release; meanwhile fingerFor keeps number 0 for the mouse.
    bool mouseHeld = false;
    // Gamepads plugged in, by SDL instance id; they come and go while the game runs.
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    // Whether the gamepad subsystem started, so that the destructor stops only what was started.
    bool padsOn = false;
    // Not owned; pollEvents writes to it, so the log must outlive the window.
    Log* log = nullptr;
};

namespace {

std::string lowercase(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can give for non-ASCII
    // bytes in a key name.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

void windowSizePx(const WindowOptions& options, int& w, int& h) {
    w = std::max(1, options.widthPx);
    h = std::max(1, options.heightPx);
    // A hidden window keeps the requested size whatever the display is.
    if (!options.visible || !options.fitToDisplay) return;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
        (w > usable.w || h > usable.h)) {
        // One factor for both sides keeps the shape: 540x960 on a usable 1920x720 gives min(3.56,
        // 0.75) = 0.75, so 405x720.
        const double s = std::min(static_cast<double>(usable.w) / w, static_cast<double>(usable.h) / h);
        w = std::max(1, static_cast<int>(w * s));
        h = std::max(1, static_cast<int>(h * s));
    }
}

SDL_Window* createSdlWindow(const WindowOptions& options, int w, int h) {
    // SDL reads these attributes while creating the window, so they must be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    return SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
}

SDL_GLContext createGlContext(SDL_Window* w, bool gles) {
    // Read when the context is created. Profile and version are all set on every call, so an
    // earlier request for the other kind leaves nothing behind.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    return SDL_GL_CreateContext(w);
}

Error openingFailed(SDL_Window* window, const std::string& what) {
    // Copied first, because the clean-up calls below may replace SDL's error text.
    const std::string why = SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{"", "", what + ": " + why};
}

Result<std::unique_ptr<Window>> Window::open(const WindowOptions& options, Log& log) {
    // Touches are read as touches; the mouse events SDL would make from them are not wanted.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // Otherwise a click could arrive a second time as a touch and take another finger number.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    auto opened = openGlWindow(options);
    if (!opened) return opened.error();
    const GlWindow& gl = opened.value();

    auto impl = std::make_unique<Impl>();
    impl->log = &log;
    // The handles now belong to the Window, whose destructor releases them; Impl has no destructor
    // of its own.
    impl->window = gl.window;
    impl->context = gl.context;
    // Gamepads are a second input; without them the game still runs. Pads already plugged
    // in arrive as "added" events with the first poll.
    impl->padsOn = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!impl->padsOn) log.info(std::string("gamepads unavailable: ") + SDL_GetError());
    // The swap interval and the glGetString calls below act on the current context, so this comes
    // before them.
    SDL_GL_MakeCurrent(impl->window, impl->context);
    // Fails harmlessly on software drivers; the frame loop keeps its own pace.
    SDL_GL_SetSwapInterval(options.visible ? 1 : 0);

    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Window> win(new Window(std::move(impl)));
    win->gles_ = gl.gles;
    win->driver_ = gl.driver;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString may return null, and a std::string must not be built from that.
    win->glDescription_ = std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
    log.info("window " + std::to_string(gl.widthPx) + "x" + std::to_string(gl.heightPx) + " (" + win->driver_ +
             ", " + win->glDescription_ + ")");
    return win;
}

Window::~Window() {
    // Pads close before their subsystem stops, and the context goes before its window.
    for (auto& [id, pad] : impl_->pads) SDL_GameControllerClose(pad);
    if (impl_->padsOn) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (impl_->context) SDL_GL_DeleteContext(impl_->context);
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    // The video subsystem and the GL driver stay for the process.
}

// Real pixels, which can outnumber the window's own units: 540x960 on a display of scale 2 may
// draw at 1080x1920.
int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return w;
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return h;
}

void Window::swap() { SDL_GL_SwapWindow(impl_->window); }

void Window::setFullscreen(bool on) {
    // The flag changes only when SDL accepts the switch, so the next F11 still toggles from the
    // real state.
    if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) fullscreen_ = on;
}

// Gives the number of a known finger. For an unknown one it hands out the lowest free number if
// create is set, else returns -1.
int Window::fingerFor(long long touchFinger, bool create) {
    auto it = impl_->fingers.find(touchFinger);
    if (it != impl_->fingers.end()) return it->second;
    if (!create) return -1;
    int n = 0;
    for (;; ++n) {
        // With the mouse held, two touches get 1 and 2; if the first lifts, the next touch gets 1
        // again.
        bool taken = impl_->mouseHeld && n == 0;
        for (auto& [sdl, ours] : impl_->fingers) taken = taken || ours == n;
        if (!taken) break;
    }
    impl_->fingers[touchFinger] = n;
    return n;
}

void Window::pollEvents() {
    int ww = 0, wh = 0;
    // SDL reports mouse positions in window units, so the window size is used here and not the
    // drawable size.
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    auto mouseToRef = [&](int x, int y) {
        return windowToReference({static_cast<float>(x), static_cast<float>(y)}, ww, wh);
    };
    // Touch positions arrive as fractions of the window: 0.5 across a width of 540 is 270.
    auto touchToRef = [&](float nx, float ny) { return windowToReference({nx * ww, ny * wh}, ww, wh); };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
                // Keys let go while another window had the focus never report their release.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && input_) input_->releaseAllKeys();
                break;
            case SDL_KEYDOWN:
                // Repeats of a held key are dropped, or holding F11 would keep flipping
                // fullscreen.
                if (e.key.repeat) break;
                if (e.key.keysym.sym == SDLK_F11) setFullscreen(!fullscreen_);
                if (input_) input_->keyPressed(lowercase(SDL_GetKeyName(e.key.keysym.sym)));
                break;
            case SDL_KEYUP:
                if (input_) input_->keyReleased(lowercase(SDL_GetKeyName(e.key.keysym.sym)));
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // In this event "which" is a device index; the removal event carries the instance
                // id, hence the map is keyed by that.
                if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
                    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                    if (impl_->pads.count(id)) {
                        // SDL counts opens of a pad, so this undoes only the second one and the
                        // stored pointer stays valid.
                        SDL_GameControllerClose(pad);  // the same pad reported twice
                        break;
                    }
                    impl_->pads[id] = pad;
                    const char* name = SDL_GameControllerName(pad);
                    impl_->log->info(std::string("gamepad connected: ") + (name ? name : "unnamed"));
                }
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (auto it = impl_->pads.find(e.cdevice.which); it != impl_->pads.end()) {
                    SDL_GameControllerClose(it->second);
                    impl_->pads.erase(it);
                    impl_->log->info("gamepad disconnected");
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
                if (const char* name = SDL_GameControllerGetStringForButton(
                        static_cast<SDL_GameControllerButton>(e.cbutton.button));
                    name && input_)
                    input_->pressButton(lowercase(name));
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                impl_->mouseHeld = true;
                if (input_) input_->fingerDown(0, mouseToRef(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                // Motion without the button held is no drag and is not passed on.
                if (e.motion.which == SDL_TOUCH_MOUSEID || !impl_->mouseHeld) break;
                if (input_) input_->fingerMove(0, mouseToRef(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                // A release counts only after a press seen here, so Input gets no stray fingerUp.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT ||
                    !impl_->mouseHeld)
                    break;
                impl_->mouseHeld = false;
                if (input_) input_->fingerUp(0, mouseToRef(e.button.x, e.button.y));
                break;
            case SDL_FINGERDOWN: {
                const int f = fingerFor(static_cast<long long>(e.tfinger.fingerId), true);
                if (input_) input_->fingerDown(f, touchToRef(e.tfinger.x, e.tfinger.y));
                break;
            }
            case SDL_FINGERMOTION: {
                const int f = fingerFor(static_cast<long long>(e.tfinger.fingerId), false);
                if (f >= 0 && input_) input_->fingerMove(f, touchToRef(e.tfinger.x, e.tfinger.y));
                break;
            }
            case SDL_FINGERUP: {
                const int f = fingerFor(static_cast<long long>(e.tfinger.fingerId), false);
                if (f < 0) break;
                // Frees the number for the next touch; f still holds it for the call below.
                impl_->fingers.erase(static_cast<long long>(e.tfinger.fingerId));
                if (input_) input_->fingerUp(f, touchToRef(e.tfinger.x, e.tfinger.y));
                break;
            }
            default:
                break;
        }
    }
    // Checked only after the queue is drained, so closing the window works without an Input.
    if (!input_) return;
    // The stick pushed furthest steers; SDL's y axis points down.
    Vec2 stick{};
    for (auto& [id, pad] : impl_->pads) {
        // Full deflection gives about 1; SDL's lowest value, -32768, goes slightly past -1.
        const Vec2 v{SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f,
                     -SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0f};
        if (v.length() > stick.length()) stick = v;
    }
    // Set every frame, so a pad pulled out while steering leaves a zero stick behind.
    input_->setLeftStick(stick);
    input_->setGamepadCount(static_cast<int>(impl_->pads.size()));
}

}  // namespace tq
