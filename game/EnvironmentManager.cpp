/*
 * Builds a randomly chosen environment for each stage at start, all switched off, then switches on
 * the one at CurrentIndex. The stage-end calls share PreviousEnvironment and CurrentEnvironment:
 * LevelFinished must come first, as it sets the pair that the two later calls show and hide.
 */
#include "game/EnvironmentManager.h"

#include <string>

#include "game/Environment.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace tq {

void EnvironmentManager::fields(FieldReader& f) {
    f.field("EnvironmentsList", EnvironmentsList);
    f.field("offsetZ", offsetZ);
    f.field("parent", parent);
    f.field("CurrentIndex", CurrentIndex);
}

void EnvironmentManager::onCreate() {
    if (!Instance) Instance = this;
}

void EnvironmentManager::onDestroy() {
    // Only the registered manager clears the slot, so destroying a second one leaves Instance
    // alone.
    if (Instance == this) Instance.reset();
}

void EnvironmentManager::onStart() {
    spawnPositionZ = parent ? parent->position().z : 0.0f;
    GenerateEnvironments();
}

void EnvironmentManager::GenerateEnvironments() {
    const int n = static_cast<int>(EnvironmentsList.size());
    if (n == 0) {
        engine().log().error("EnvironmentManager : the environment list is empty, no surroundings are built");
        return;
    }
    if (!parent) engine().log().error("EnvironmentManager : no parent, the surroundings stand at the origin");
    const Vec3 base = parent ? parent->position() : Vec3{};
    for (int i = 0; LevelManager::Instance && i < LevelManager::Instance->NumberOfLevels; ++i) {
        // The draw must stay below n because it indexes the list directly. Stages may share a
        // template.
        const int pick = engine().random().range(0, n);
        const TemplateRef& tmpl = EnvironmentsList[static_cast<size_t>(pick)];
        SceneObject* copy = tmpl ? scene().instantiate(*tmpl, parent.get()) : nullptr;
        if (copy) {
            copy->setPosition({base.x, base.y, spawnPositionZ});
            copy->setRotation(Quat::identity());
            copy->setActive(false);
        } else {
            engine().log().error("EnvironmentManager : environment template " + std::to_string(pick) +
                                 " is missing, stage " + std::to_string(i) + " has no surroundings");
        }
        // An empty slot keeps the stage indexes in step with the level's stages.
        LoadedEnvironments.emplace_back(copy);
        // Advanced even when a copy is missing, so later stages keep their places: from base z 10
        // with spacing 56 they stand at 10, 66 and 122.
        spawnPositionZ += offsetZ;
    }
    CurrentEnvironment = environmentAt(CurrentIndex);
    if (CurrentEnvironment) CurrentEnvironment->object().setActive(true);
}

// Gives null for an index out of range, an empty slot or a copy without an Environment. Once the
// last stage is finished, CurrentIndex is past the end and there is no current environment.
Ref<Environment> EnvironmentManager::environmentAt(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(LoadedEnvironments.size())) return nullptr;
    const Ref<SceneObject>& o = LoadedEnvironments[static_cast<size_t>(index)];
    return o ? o->getComponent<Environment>() : nullptr;
}

void EnvironmentManager::LevelFinished() {
    PreviousEnvironment = CurrentEnvironment;
    ++CurrentIndex;
    CurrentEnvironment = environmentAt(CurrentIndex);
}

void EnvironmentManager::OnLevelFinished() {
    if (PreviousEnvironment) PreviousEnvironment->ActivatePath();
    if (CurrentEnvironment) CurrentEnvironment->object().setActive(true);
}

void EnvironmentManager::OnNewLevelLoaded() {
    if (PreviousEnvironment) PreviousEnvironment->object().setActive(false);
}

}  // namespace tq
