#pragma once
// Counts the obstacles of the active stage. The group of the stage that was enabled last
// registers itself here with its total; each collection raises the cleared count, and the
// stage ends when the two meet (see Obstacles).
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class ObstacleHolders;

class ObstacleManager : public Component {
public:
    // Game time from a collection near the end of a single-stage level to the next-level button.
    static constexpr double kNextLevelButtonDelaySec = 2.0;
    static constexpr int kVibrationMs = 15;
    static constexpr double kVibrationCoolDownSec = 0.25;

    // The scene's obstacle manager; the first one created wins.
    static inline Ref<ObstacleManager> Instance;

    // The group most recently enabled: the active stage's group.
    Ref<ObstacleHolders> CurrentObstacleHolder;
    // Obstacles in that group.
    int32_t TotalObstaclesToBeCleared = 0;
    // Obstacles collected in the current stage.
    int32_t ObstaclesCleared = 0;
    // True while VibrateRoutine runs.
    bool isVibrationCoolDown = false;

    // Waits 2 s, then shows the game panel's next-level button. Started by the obstacles,
    // which own it: a collected obstacle that goes away takes its routine with it.
    Routine NextLevelCoroutine();
    // A short vibration with a cool-down flag around it.
    Routine VibrateRoutine();

    std::string_view typeName() const override { return "ObstacleManager"; }
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onDestroy() override;
};

}  // namespace tq
