/*
 * Keeps the started and over flags and drives the start and the two endings of play, passing each
 * on to the UI manager. Play start and application quit are also reported to the network service.
 * The linked objects may be absent, so each is tested before use.
 */
#include "game/GameManager.h"

#include "game/CameraMovement.h"
#include "game/LevelManager.h"
#include "game/ObstacleManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/render/Effects.h"
#include "services/ZUVANetworking.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/PlayerController.h"
#include "world/Tutorial.h"

namespace tq {

namespace {
constexpr int kTargetFrameRate = 60;

// Gives an empty id when there is no level manager, so a status can still be sent then, for
// instance while quitting.
std::string levelId() { return LevelManager::Instance ? LevelManager::Instance->getObstacleId() : std::string(); }
}  // namespace

const char* resultName(GameManager::RESULT r) {
    switch (r) {
        case GameManager::RESULT::WIN: return "WIN";
        case GameManager::RESULT::LOSE: return "LOSE";
        case GameManager::RESULT::NONE: return "NONE";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "NONE";
}

void GameManager::fields(FieldReader& f) {
    f.field("Player", Player);
    f.field("UIManager", UIManager);
    f.field("LevelManager", LevelManager);
    f.field("ObstacleManager", ObstacleManager);
    f.field("Tutorial", Tutorial);
    f.field("CameraMovement", CameraMovement);
    f.field("ConfettiExplosion", ConfettiExplosion);
}

void GameManager::onCreate() {
    if (!Instance) Instance = this;
    engine().clock().targetFrameRate = kTargetFrameRate;
}

void GameManager::onStart() { GameResult = RESULT::NONE; }

void GameManager::onQuit() {
    engine().log().info("Quit");
    // Differs from the report in StartGame in its first and last arguments: 0 and 1 here, 1 and 0
    // there.
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(0, 0, 0, levelId(), 1);
}

void GameManager::onDestroy() {
    if (Instance == this) Instance.reset();
}

void GameManager::StartGame() {
    isGameStarted = true;
    if (Tutorial) Tutorial->object().setActive(false);
    if (UIManager) UIManager->StartGame();
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(1, 0, 0, levelId(), 0);
}

void GameManager::GameOver_Passed() {
    // Neither ending writes GameResult; they set only this flag.
    isGameOver = true;
    if (SoundManager::Instance) SoundManager::Instance->PlaySFX(SoundManager::Instance->GetRandomLevelCompleteSFX());
    if (ConfettiExplosion) {
        ConfettiExplosion->setActive(true);
        if (auto* fx = ConfettiExplosion->getComponentInChildren<ParticleEffect>(true)) {
            // The object is switched on before its effect is played, and the stop comes first so
            // that play does not meet an effect already running.
            fx->stop();
            fx->play();
        }
    }
    if (UIManager) UIManager->GameOver();
}

void GameManager::GameOver_Failed() {
    isGameOver = true;
    if (UIManager) UIManager->GameOver();
}

}  // namespace tq
