#pragma once
// Particle effects: the state the game drives (play, stop, playback speed) and a small
// simulation of the particles in world space. The simulation runs in game time on every
// frame, headless too (it is cheap and draws on its own random source, so the game's shared
// random sequence is untouched); the renderer draws what it holds, and a dump shows the state.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace tq {

// How the particles look and move.
//   Burst    soft round puffs in `color` .. `secondColor`
//   Confetti paper pieces in many candy colours that flutter down
//   Stars    five-pointed stars (coin pickup)
//   Dark     dark smoke puffs (enemy hit)
//   Aura     a soft glow that rises around the emitter (enemy aura), usually looping
//   Sparkle  small bright twinkles (unlocks)
enum class ParticleStyle { Burst = 0, Confetti = 1, Stars = 2, Dark = 3, Aura = 4, Sparkle = 5 };

struct Particle {
    Vec3 position;  // world units
    Vec3 velocity;  // world units per second
    Color color;
    float ageSec = 0;
    float lifeSec = 1;
    float sizeWorld = 0.2f;
    float spinDeg = 0;
    float spinRateDegPerSec = 0;
};

class ParticleEffect final : public Component {
public:
    static constexpr size_t kMaxParticles = 2000;

    float playbackSpeed = 1.0f;
    bool playOnStart = false;
    // Emission: a burst on play(), then ratePerSec while emitting, for durationSec (or
    // for as long as it plays when looping).
    ParticleStyle style = ParticleStyle::Burst;
    int burstCount = 30;
    float ratePerSec = 0.0f;
    float durationSec = 1.0f;
    bool loop = false;
    float lifetimeSec = 1.2f;
    float speed = 4.0f;       // world units per second at emission
    float spreadDeg = 60.0f;  // half-angle of the cone about +y the particles leave in
    float gravity = -6.0f;    // world units per second squared along y
    float drag = 0.5f;        // fraction of speed lost per second
    float sizeWorld = 0.25f;
    float emitRadius = 0.1f;  // particles start within this distance of the object
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    Color secondColor{1.0f, 1.0f, 1.0f, 1.0f};

    // Starts (or restarts) the effect: a new burst, and emission from the start.
    void play();
    // Stops emitting; particles already out live on to the end of their life.
    void stop() { playing_ = false; }
    // Stops and removes every particle at once.
    void clear() {
        playing_ = false;
        particles_.clear();
    }
    bool isPlaying() const { return playing_; }
    // Times play() was called (tests read it).
    int playCount() const { return playCount_; }
    const std::vector<Particle>& particles() const { return particles_; }

    // Advances the particles by dtSec of effect time (game time times playbackSpeed).
    void simulate(float dtSec);

    std::string_view typeName() const override { return "ParticleEffect"; }
    // File fields: the public fields above by name; "style" as a word ("burst",
    // "confetti", "stars", "dark", "aura", "sparkle").
    void fields(FieldReader& f) override;
    void onStart() override {
        if (playOnStart) play();
    }
    void onFrame() override;

private:
    void emit(int count);
    float random01();

    bool playing_ = false;
    int playCount_ = 0;
    float emittedSec_ = 0.0f;
    float emitCarry_ = 0.0f;
    uint32_t rng_ = 0x9e3779b9u;
    std::vector<Particle> particles_;
};

}  // namespace tq
