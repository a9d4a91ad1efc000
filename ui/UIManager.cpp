#include "ui/UIManager.h"

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "services/ZUVANetworking.h"

namespace tq {

namespace {

bool playStarted() { return GameManager::Instance && GameManager::Instance->isGameStarted; }

void sendExitReport() {
    const std::string id = LevelManager::Instance ? LevelManager::Instance->getObstacleId() : std::string();
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(0, 0, 0, id, 1);
}

}  // namespace

void UIManager::ResetGame() {
    if (playStarted()) {
        engine().log().info("First Swipe");
        sendExitReport();
    }
    ReloadGame();
}

void UIManager::ReloadGame() { scene().requestLoad(scene().activeSceneName()); }

void UIManager::SkipLevel() {
    if (playStarted()) sendExitReport();
    if (LevelManager::Instance) LevelManager::Instance->SkipLevel();
    ReloadGame();
}

void UIManager::PreviousLevel() {
    if (LevelManager::Instance) LevelManager::Instance->PreviousLevel();
    ReloadGame();
}

}  // namespace tq
