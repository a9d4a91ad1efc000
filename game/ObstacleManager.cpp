/*
 * Runs the timed side effects of collecting: a delayed next-level button and a short vibration.
 * callAction starts either routine by name on this component, while Obstacles starts the button
 * routine on itself.
 */
#include "game/ObstacleManager.h"

#include "game/GameManager.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "ui/GamePanelManager.h"
#include "ui/UIManager.h"

namespace tq {

void ObstacleManager::onCreate() {
    if (!Instance) Instance = this;
}

void ObstacleManager::onDestroy() {
    if (Instance == this) Instance.reset();
}

bool ObstacleManager::callAction(std::string_view operation, float) {
    if (operation == "NextLevelCoroutine") startRoutine(NextLevelCoroutine());
    else if (operation == "VibrateRoutine") startRoutine(VibrateRoutine());
    else return false;
    return true;
}

Routine ObstacleManager::NextLevelCoroutine() {
    co_await waitSeconds(kNextLevelButtonDelaySec);
    // Reached through the game state rather than this manager: the routine belongs to the
    // obstacle that started it.
    GameManager* gm = GameManager::Instance.get();
    if (gm && gm->UIManager && gm->UIManager->gamePanel) gm->UIManager->gamePanel->PopNextLevelButton();
}

Routine ObstacleManager::VibrateRoutine() {
    // The routine raises this flag but does not test it, so a caller that wants to respect the
    // cool-down must check it before starting another run.
    isVibrationCoolDown = true;
    if (Vibration* v = Vibration::of(engine())) v->vibrate(kVibrationMs);
    co_await waitSeconds(kVibrationCoolDownSec);
    isVibrationCoolDown = false;
}

}  // namespace tq
