#pragma once
// The built-in player (--autoplay). Each frame, before the game reads its input, it moves a
// simulated finger: it drags the ball towards the nearest loose obstacle of the active stage,
// steers around enemies, lets go while a stage hand-over carries the ball on, and presses the
// result panel's continue button once the level is over. It reads the scene but changes the
// game only through the input it feeds and that one button, and it draws no random numbers,
// so a run stays as repeatable as one with an input script.
#include <cstdint>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class GameManager;
class Obstacles;
class SceneObject;

class Autoplay : public EngineModule {
public:
    struct Options {
        Vec2 screenPx{1080.0f, 1920.0f};
        // The result panel slides in; a player waits a moment before pressing on.
        float continueDelaySec = 1.0f;
    };

    // Not added to the engine: the owner calls engine.addModule().
    Autoplay(Engine& engine, Options options);

    void beginFrame() override;

    // What the player has seen so far (tests and benchmarks read it).
    struct Stats {
        int levelsWon = 0;
        int levelsLost = 0;
        int continuesPressed = 0;
        int stagesStarted = 0;  // stages whose play began while it watched
    };
    const Stats& stats() const { return stats_; }

private:
    enum class Finger { Up, Down };

    void releaseFinger();
    // Where to drive this frame, world x/z; zero when there is nothing to chase.
    Vec3 steer(Vec3 ball);
    Obstacles* chooseTarget(Vec3 ball);
    void refreshEnemies();
    bool blocked(const Obstacles* o) const;
    void pressContinue();
    void newScene();

    Engine& engine_;
    Options options_;
    Stats stats_;

    Finger finger_ = Finger::Up;
    Vec2 fingerPos_{};

    // Current chase and how it is going.
    Ref<Obstacles> target_;
    double targetSinceSec_ = 0.0;
    struct Skipped {
        Ref<Obstacles> obstacle;
        double untilSec = 0.0;
    };
    std::vector<Skipped> skipped_;
    // Progress check: where the ball was when last sampled.
    Vec3 lastSamplePos_{};
    double lastSampleSec_ = 0.0;
    double dodgeUntilSec_ = 0.0;
    Vec3 dodgeDir_{};
    int dodgeCount_ = 0;

    std::vector<Ref<SceneObject>> enemies_;
    uint64_t enemiesFrame_ = 0;
    bool enemiesValid_ = false;

    // The game state of the scene being played; a new one means a new level scene.
    Ref<GameManager> game_;
    // Result handling, per scene.
    bool resultCounted_ = false;
    double overSinceSec_ = -1.0;
    bool continuePressed_ = false;
    bool sawStarted_ = false;
};

}  // namespace tq
