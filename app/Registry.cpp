#include "app/Registry.h"

#include "game/CameraMovement.h"
#include "game/EnvironmentManager.h"
#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/LoadingScene.h"
#include "game/ObstacleManager.h"
#include "game/PersistentDataManager.h"
#include "platform/ComponentRegistry.h"
#include "platform/Effects.h"
#include "platform/Ui.h"
#include "ui/ProgressFillBar.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/CoinManager.h"
#include "world/PlayerController.h"
#include "world/Tutorial.h"

namespace tq {

// Start order: lower starts first; equal orders start in scene order. The level manager
// builds the level before anything reads the stage count or the level's objects.
enum StartOrder : int {
    kStartGameState = -100,
    kStartLevel = -50,
    kStartEnvironment = -40,
    kStartCamera = -30,
    kStartDefault = 0,
};

void registerGameComponents(ComponentRegistry& r) {
    registerUiComponents(r);
    r.add<ParticleEffect>("ParticleEffect");
    r.add<GameManager>("GameManager", kStartGameState);
    r.add<LoadingScene>("LoadingScene");
    r.add<StartPanelManager>("StartPanelManager");
    r.add<LevelManager>("LevelManager", kStartLevel);
    r.add<PersistentDataManager>("PersistentDataManager");
    r.add<ObstacleManager>("ObstacleManager", kStartLevel);
    r.add<EnvironmentManager>("EnvironmentManager", kStartEnvironment);
    r.add<CameraMovement>("CameraMovement", kStartCamera);
    r.add<PlayerController>("PlayerController");
    r.add<Tutorial>("Tutorial");
    r.add<CoinManager>("CoinManager");
    r.add<UIManager>("UIManager");
    r.add<ProgressFillBar>("ProgressFillBar");
    r.add<SoundManager>("SoundManager");
}

}  // namespace tq
