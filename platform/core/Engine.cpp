#include "platform/core/Engine.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Tween.h"

namespace tq {

Engine::Engine(Services services, std::string assetsRoot, std::vector<std::string> buildScenes)
    : services_(services),
      resources_(std::move(assetsRoot), services.log),
      routines_(&clock_.timeSec),
      tweens_(std::make_unique<TweenManager>()),
      scene_(std::make_unique<Scene>(*this)),
      buildScenes_(std::move(buildScenes)) {
    tweens_->setLog(&services_.log);
}

Engine::~Engine() {
    // Objects first: their destruction may touch routines and tweens.
    scene_.reset();
    tweens_.reset();
}

void Engine::applySettings(const SceneSettings& s) {
    settings_ = s;
    // A step far below a millisecond would never let the frame loop catch up; far above a
    // tenth of a second the physics tunnels through everything.
    if (std::isfinite(s.fixedStepSec) && s.fixedStepSec >= kMinFixedStepSec &&
        s.fixedStepSec <= kMaxFixedStepSec) {
        clock_.fixedDeltaTimeSec = s.fixedStepSec;
    } else {
        log().error("settings: fixedStepSec " + std::to_string(s.fixedStepSec) + " is outside " +
                    std::to_string(kMinFixedStepSec) + " to " + std::to_string(kMaxFixedStepSec) + "; " +
                    std::to_string(SceneSettings{}.fixedStepSec) + " is used");
        clock_.fixedDeltaTimeSec = SceneSettings{}.fixedStepSec;
        settings_.fixedStepSec = clock_.fixedDeltaTimeSec;
    }
    for (EngineModule* m : modules_) m->sceneSettingsChanged(settings_);
}

bool Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildScenes_.size())) {
        log().error("no scene at build position " + std::to_string(buildIndex));
        return false;
    }
    return loadSceneByName(buildScenes_[static_cast<size_t>(buildIndex)]);
}

bool Engine::loadSceneByName(const std::string& name) {
    auto desc = resources_.loadScene(name);
    if (!desc) return false;
    scene_->loadNow(*desc);
    return true;
}

void Engine::removeModule(EngineModule* m) { std::erase(modules_, m); }

void Engine::frame(double dtSec) {
    if (dtSec < 0) dtSec = 0;
    const double scaled = dtSec * clock_.timeScale;
    clock_.deltaTimeSec = static_cast<float>(scaled);
    clock_.timeSec += scaled;
    clock_.unscaledTimeSec += dtSec;
    clock_.unscaledDeltaTimeSec = dtSec;
    ++clock_.frameCount;
    log().setGameTime(clock_.timeSec);

    // 1. input
    input_.beginFrame();
    if (onBeginFrame) onBeginFrame();
    for (EngineModule* m : modules_) m->beginFrame();
    // 2. starts of components that have not started yet
    scene_->runStarts();
    // 3. physics in fixed steps
    clock_.physicsAccumulatorSec += scaled;
    const double step = clock_.fixedDeltaTimeSec > 0 ? clock_.fixedDeltaTimeSec : 0.02;
    int steps = 0;
    // The tolerance keeps a 1/60 frame with a (float) 1/60 step from alternating 0 and 2 steps.
    const double tolerance = step * 1e-4;
    while (clock_.physicsAccumulatorSec + tolerance >= step) {
        clock_.physicsAccumulatorSec -= step;
        if (steps++ >= kMaxPhysicsStepsPerFrame) {
            // Time the physics cannot catch up on is dropped, not carried into later frames.
            clock_.physicsAccumulatorSec = std::fmod(clock_.physicsAccumulatorSec, step);
            break;
        }
        // Where this step ends inside the frame: the touches' movement up to there is its.
        const double elapsed = scaled - clock_.physicsAccumulatorSec;
        input_.beginPhysicsStep(scaled > 0 ? static_cast<float>(elapsed / scaled) : 1.0f);
        scene_->runPhysicsStep();
        for (EngineModule* m : modules_) m->physicsStep(static_cast<float>(step));
        // A template copied by a physics hook starts before its first frame step.
        scene_->runStarts();
    }
    // 4. frame step
    scene_->runFrame();
    // 5. tweens
    tweens_->update(clock_.deltaTimeSec);
    // 6. routines
    routines_.resumeDue();
    // 7. deferred destruction, scene switch, preference commit
    scene_->endOfFrame();
    for (EngineModule* m : modules_) m->endFrame();
    services_.store.commit();
    // 8. render
    if (onRender) onRender();
}

void Engine::quit() {
    quitRequested_ = true;
    scene_->runQuit();
    services_.store.commit();
}

}  // namespace tq
