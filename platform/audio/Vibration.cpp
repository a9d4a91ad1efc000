/*
 * Turns a requested length in milliseconds into a rumble on one SDL game controller plus a record
 * of the call. A request passes the switch and the length check, is capped, tries the pad and is
 * then recorded whether or not the pad took it. The pad is opened at the first request or name
 * query, kept open between calls, and searched for again once it has been detached.
 */
#include "platform/audio/Vibration.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/core/Log.h"

namespace tq {
namespace {
// Both motors, the low one softer: a short buzz rather than a thump.
constexpr Uint16 kLowMotor = 0x9000;
constexpr Uint16 kHighMotor = 0xC000;
}  // namespace

struct Vibration::Gamepad {
    SDL_GameController* controller = nullptr;
    explicit Gamepad(SDL_GameController* c) : controller(c) {}
    ~Gamepad() { SDL_GameControllerClose(controller); }
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;
};

Vibration::Vibration(Engine& engine, Options options) : engine_(engine), options_(options) {
    if (options_.useGamepad) {
        gamepadsOn_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (!gamepadsOn_)
            engine_.log().error(std::string("vibration: gamepads unavailable (") + SDL_GetError() + ")");
    }
    engine_.addModule(this);
}

Vibration::~Vibration() {
    engine_.removeModule(this);
    // Closing the pad needs the controller subsystem, so this comes before the quit, which runs
    // only to match an init that succeeded.
    pad_.reset();
    if (gamepadsOn_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

Vibration* Vibration::of(Engine& engine) {
    for (EngineModule* m : engine.modules())
        if (auto* v = dynamic_cast<Vibration*>(m)) return v;
    return nullptr;
}

Vibration::Gamepad* Vibration::gamepad() {
    if (!gamepadsOn_) return nullptr;
    if (pad_ && !SDL_GameControllerGetAttached(pad_->controller)) pad_.reset();
    if (!pad_) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!SDL_IsGameController(i)) continue;
            if (SDL_GameController* c = SDL_GameControllerOpen(i)) {
                pad_ = std::make_unique<Gamepad>(c);
                break;
            }
        }
    }
    return pad_.get();
}

std::string Vibration::gamepadName() {
    Gamepad* pad = gamepad();
    const char* name = pad ? SDL_GameControllerName(pad->controller) : nullptr;
    return name ? name : "";
}

void Vibration::setEnabled(bool on) {
    enabled_ = on;
    // Uses pad_ directly, so switching off never opens a controller.
    if (!on && pad_) SDL_GameControllerRumble(pad_->controller, 0, 0, 0);
}

void Vibration::vibrate(int milliseconds) {
    if (!enabled_) return;
    // A negative length would reach the gamepad as an almost endless rumble.
    if (milliseconds <= 0) return;
    milliseconds = std::min(milliseconds, kMaxMilliseconds);
    VibrationRecord record{milliseconds, engine_.clock().timeSec, false};
    if (Gamepad* pad = gamepad())
        record.rumbled = SDL_GameControllerRumble(pad->controller, kLowMotor, kHighMotor,
                                                  static_cast<Uint32>(milliseconds)) == 0;
    records_.push_back(record);
    // Trims to a tenth below the limit, so the front erase, which shifts all that stays, is rare:
    // at 100000, record 100001 leaves the newest 90000. With a limit under 10 the tenth rounds to
    // 0 and only the excess goes.
    if (records_.size() > keepLimit_) {
        const size_t keep = keepLimit_ - keepLimit_ / 10;
        records_.erase(records_.begin(), records_.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

void Vibration::beginFrame() {
    if (gamepadsOn_) SDL_GameControllerUpdate();
}

}  // namespace tq
