#pragma once
// Lays out one environment per stage along +z, shows only the one in use and swaps them
// during the hand-over between stages:
//   LevelFinished()     t = 0 s  indexes move on, nothing shown or hidden
//   OnLevelFinished()   t = 1 s  the finished stage's path and the next environment appear
//   OnNewLevelLoaded()  t = 2 s  the finished stage's environment disappears
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

class Environment;

class EnvironmentManager : public Component {
public:
    static inline Ref<EnvironmentManager> Instance;

    // Templates drawn from, one draw per stage.
    std::vector<TemplateRef> EnvironmentsList;
    // The copies, one per stage, in stage order.
    std::vector<Ref<SceneObject>> LoadedEnvironments;
    // World units between consecutive environments; also the camera's step.
    float offsetZ = 56.0f;
    // Parent of the copies; its world position is the base of the layout.
    Ref<SceneObject> parent;
    int32_t CurrentIndex = 0;
    // The current stage's environment (after a stage end: the next stage's).
    Ref<Environment> CurrentEnvironment;
    Ref<Environment> PreviousEnvironment;

    void LevelFinished();
    void OnLevelFinished();
    void OnNewLevelLoaded();

    std::string_view typeName() const override { return "EnvironmentManager"; }
    void fields(FieldReader& f) override;
    void onCreate() override;
    // Must run after the level manager's start: it reads the stage count.
    void onStart() override;
    void onDestroy() override;

private:
    void GenerateEnvironments();
    Ref<Environment> environmentAt(int32_t index) const;

    float spawnPositionZ = 0.0f;
};

}  // namespace tq
