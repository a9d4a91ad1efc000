#pragma once
// Builds one set of surroundings per stage and swaps them during a stage hand-over.
#include "platform/Component.h"

namespace tq {

class EnvironmentManager : public Component {
public:
    static inline Ref<EnvironmentManager> Instance;

    // The hand-over steps; the surroundings are not built yet, so there is nothing to move.
    void LevelFinished() {}
    void OnLevelFinished() {}
    void OnNewLevelLoaded() {}

    std::string_view typeName() const override { return "EnvironmentManager"; }
    void onCreate() override {
        if (!Instance) Instance = this;
    }
    void onDestroy() override {
        if (Instance == this) Instance.reset();
    }
};

}  // namespace tq
