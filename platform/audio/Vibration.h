#pragma once
// Device vibration. The game asks for a number of milliseconds; on a desktop the first
// connected gamepad rumbles that long (SDL), headless nothing moves. Either way every
// vibration is recorded, so tests see each one and its length.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"

namespace tq {

struct VibrationRecord {
    int milliseconds = 0;
    double timeSec = 0;    // game time of the call
    bool rumbled = false;  // a gamepad took it
};

class Vibration : public EngineModule {
public:
    struct Options {
        // Desktop runs with a window: rumble a gamepad when one is connected.
        bool useGamepad = false;
    };

    // Registers itself with the engine. Must be destroyed before the engine.
    Vibration(Engine& engine, Options options);
    ~Vibration() override;
    Vibration(const Vibration&) = delete;
    Vibration& operator=(const Vibration&) = delete;

    // The engine's vibration, or nullptr when it has none.
    static Vibration* of(Engine& engine);

    // Vibrates for milliseconds (at most 65535, what a gamepad accepts); a length of zero or
    // less is no vibration and is not recorded. Switched off, nothing vibrates and nothing
    // is recorded.
    void vibrate(int milliseconds);
    // The player's switch (on by default); off also stops a rumble under way.
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    // Every vibration since the start, oldest first (at most keepLimit, the newest).
    const std::vector<VibrationRecord>& vibrations() const { return records_; }
    void clear() { records_.clear(); }
    void setKeepLimit(size_t entries) { keepLimit_ = entries; }

    // Name of the gamepad that rumbles ("" when none is connected or gamepads are off).
    std::string gamepadName();

    // Lets SDL notice gamepads plugged in or out and end rumbles that ran their time.
    void beginFrame() override;

    static constexpr int kMaxMilliseconds = 65535;

private:
    struct Gamepad;  // the open SDL controller
    Gamepad* gamepad();

    Engine& engine_;
    Options options_;
    bool gamepadsOn_ = false;
    bool enabled_ = true;
    std::unique_ptr<Gamepad> pad_;
    std::vector<VibrationRecord> records_;
    size_t keepLimit_ = 100000;
};

}  // namespace tq
