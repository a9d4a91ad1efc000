#pragma once
// The composition of engine services for one game, and the frame loop.
//
// One frame, in this order:
//   1. input: window events or the next lines of the input script (Input::beginFrame)
//   2. onStart for components that have not started (start order table, then scene order)
//   3. physics: as many fixed steps as the accumulated time asks; each step fills the
//      touches' movement since the previous step (Input::beginPhysicsStep), calls
//      onPhysicsStep, steps the world, then reports contacts and triggers
//   4. onFrame on every active, enabled component
//   5. tweens advance; their completion callbacks run
//   6. routines whose wait is over resume
//   7. deferred destruction, a pending scene switch, the preference commit
//   8. render (skipped headless)
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/FrameStore.h"
#include "platform/core/Input.h"
#include "platform/core/Resources.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace tq {

class Log;
class Random;
class Preferences;
class TweenManager;

// Game time. Headless the clock is simulated: every frame advances by exactly
// 1 / targetFrameRate, so runs repeat exactly.
struct Clock {
    double timeSec = 0.0;          // scaled game time since start
    double unscaledTimeSec = 0.0;  // real seconds of frames since start
    double unscaledDeltaTimeSec = 0.0;  // this frame's length exactly as frame() took it
    float deltaTimeSec = 0.0f;     // scaled length of this frame
    float fixedDeltaTimeSec = 0.02f;  // physics step length (a scene setting)
    float timeScale = 1.0f;
    int targetFrameRate = 60;      // frames per second asked by the game (-1: as fast as possible)
    uint64_t frameCount = 0;
    double physicsAccumulatorSec = 0.0;
};

// Values a scene file sets under "settings".
struct SceneSettings {
    Vec3 gravity{0, -9.81f, 0};
    float fixedStepSec = 0.02f;
    // Layer pairs that do not collide, as [a, b] entries.
    std::vector<float> ignoreLayerPairs;
};

// A facility that plugs into the frame loop (physics world, window, audio).
class EngineModule {
public:
    virtual ~EngineModule() = default;
    virtual void beginFrame() {}
    // Steps the world by dt after the components' onPhysicsStep, then reports contacts.
    virtual void physicsStep(float) {}
    virtual void endFrame() {}
    virtual void sceneSettingsChanged(const SceneSettings&) {}
    // An object is about to be freed (drop any handle to it).
    virtual void objectDestroyed(SceneObject&) {}
};

class Engine {
public:
    struct Services {
        // Store is Preferences: taken as a template so that the core needs only the
        // FrameStore side of it.
        template <typename Store>
        Services(Log& l, Random& r, Store& p) : log(l), random(r), prefs(p), store(p) {}
        Log& log;
        Random& random;
        Preferences& prefs;
        FrameStore& store;
    };
    Engine(Services services, std::string assetsRoot, std::vector<std::string> buildScenes);
    ~Engine();
    Engine(const Engine&) = delete;

    Log& log() const { return services_.log; }
    Random& random() const { return services_.random; }
    Preferences& prefs() const { return services_.prefs; }
    Scene& scene() { return *scene_; }
    Resources& resources() { return resources_; }
    ComponentRegistry& registry() { return registry_; }
    RoutineScheduler& routines() { return routines_; }
    TweenManager& tweens() { return *tweens_; }
    Input& input() { return input_; }
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    const SceneSettings& settings() const { return settings_; }
    void applySettings(const SceneSettings& s);

    // Scene names by build position ("Boot" at 0, "Game" at 1).
    const std::vector<std::string>& buildScenes() const { return buildScenes_; }
    // Loads the scene at a build position at once (start of the game, tests).
    bool loadScene(int buildIndex);
    bool loadSceneByName(const std::string& name);

    // Runs one frame of dtSec (scaled by timeScale). Headless callers pass 1/targetFrameRate.
    void frame(double dtSec);
    // Length of the next headless frame.
    double simulatedFrameSec() const {
        return clock_.targetFrameRate > 0 ? 1.0 / clock_.targetFrameRate : 1.0 / 60.0;
    }
    // Delivers onQuit to every component.
    void quit();
    bool quitRequested() const { return quitRequested_; }
    void requestQuit() { quitRequested_ = true; }

    // Folder of the store and other files the game writes ("" when none).
    const std::string& dataDir() const { return dataDir_; }
    void setDataDir(std::string dir) { dataDir_ = std::move(dir); }

    // Headless runs switch scenes on a fixed frame (a background parse is waited for).
    bool deterministicLoads() const { return deterministicLoads_; }
    void setDeterministicLoads(bool on) { deterministicLoads_ = on; }
    // When set, decides at the end of a frame with a background scene parse under way
    // whether the switch happens now (waiting for the parse if it is not done yet); parsed
    // says whether it is done. A recorded session notes the frame, its replay repeats it.
    std::function<bool(bool parsed)> sceneSwitchGate;
    // At most this many physics steps per frame; a long stall drops time instead of
    // running the world ever further behind.
    static constexpr int kMaxPhysicsStepsPerFrame = 8;
    static constexpr float kMinFixedStepSec = 0.001f, kMaxFixedStepSec = 0.1f;

    void addModule(EngineModule* m) { modules_.push_back(m); }
    void removeModule(EngineModule* m);
    const std::vector<EngineModule*>& modules() const { return modules_; }
    // Called by the frame loop at step 1 and 8 when set (input script, renderer).
    std::function<void()> onBeginFrame;
    std::function<void()> onRender;

private:
    Services services_;
    Clock clock_;
    Input input_;
    SceneSettings settings_;
    Resources resources_;
    ComponentRegistry registry_;
    RoutineScheduler routines_;
    std::unique_ptr<TweenManager> tweens_;
    std::unique_ptr<Scene> scene_;
    std::vector<std::string> buildScenes_;
    std::vector<EngineModule*> modules_;
    bool quitRequested_ = false;
    bool deterministicLoads_ = false;
    std::string dataDir_;
};

}  // namespace tq
