/*
 * Ties the type names found in scene and template files to the classes that implement them, and
 * ranks the few whose start must come early or late. registerGameComponents fills the registry it
 * is handed: first the UI, graphics and physics groups through their own functions, then the
 * remaining classes one call at a time. The optional last argument comes from StartOrder, so the
 * table and the calls have to be read together. Nothing is kept here; the result lives in the
 * caller's registry.
 */
#include "app/Registry.h"

#include "game/ButtonPanel.h"
#include "game/CameraFollow.h"
#include "game/CameraMovement.h"
#include "game/Environment.h"
#include "game/EnvironmentManager.h"
#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/LoadingScene.h"
#include "game/ObstacleHolders.h"
#include "game/ObstacleManager.h"
#include "game/Obstacles.h"
#include "game/PersistentDataManager.h"
#include "platform/audio/Audio.h"
#include "platform/core/Animator.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "platform/render/Graphics.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "services/AdManager.h"
#include "services/CoinAnimation.h"
#include "services/HouseAdPanel.h"
#include "services/RandomRewardPanelManager.h"
#include "shop/ColorSelector.h"
#include "shop/ItemPreviewManager.h"
#include "shop/MaterialSelector.h"
#include "shop/ShopItemManager.h"
#include "shop/ShopPanelUpgrade.h"
#include "shop/ShopTabs.h"
#include "ui/GameOverPanelManager.h"
#include "ui/GamePanelManager.h"
#include "ui/ProgressFillBar.h"
#include "ui/FpsCounter.h"
#include "ui/PlayerSettings.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/ChangeBallLayer.h"
#include "world/Coin.h"
#include "world/CoinManager.h"
#include "world/Enemy.h"
#include "world/HoleController.h"
#include "world/ObstacleDeactivator.h"
#include "world/PlayerController.h"
#include "world/Tutorial.h"

namespace tq {

// Start order: lower starts first; equal orders start in scene order. The level manager
// builds the level before anything reads the stage count or the level's objects.
enum StartOrder : int {
    // The lowest value in the table, so the game manager starts ahead of the other types ranked
    // here.
    kStartGameState = -100,
    // Shared by LevelManager and ObstacleManager, so their order in the scene decides which of
    // those two starts first.
    kStartLevel = -50,
    // At -40 the environment comes after both users of -50 and before the camera at -30.
    kStartEnvironment = -40,
    // Applies to CameraMovement; CameraFollow is registered below without a rank.
    kStartCamera = -30,
    // The stored volumes reach the audio sources before the music's first sample plays.
    kStartSound = -20,
    kStartDefault = 0,
    // The item shop loads its state before the preview reads the panel on show.
    kStartItemShop = 10,
    // ShopItemManager and ShopPanelUpgrade at 10 start before ItemPreviewManager and
    // MaterialSelector at 20.
    kStartItemPreview = 20,
};

// The string is the key that data files use, not the class name: a class can be renamed freely,
// but a changed string no longer matches files that still carry the old one.
void registerGameComponents(ComponentRegistry& r) {
    registerUiComponents(r);
    registerGraphicsComponents(r);
    registerPhysicsComponents(r);
    r.add<PagedScrollView>("PagedScrollView");
    r.add<ParticleEffect>("ParticleEffect");
    r.add<AudioSource>("AudioSource");
    r.add<GameManager>("GameManager", kStartGameState);
    r.add<LoadingScene>("LoadingScene");
    r.add<StartPanelManager>("StartPanelManager");
    r.add<LevelManager>("LevelManager", kStartLevel);
    r.add<PersistentDataManager>("PersistentDataManager");
    r.add<ObstacleManager>("ObstacleManager", kStartLevel);
    r.add<ObstacleHolders>("ObstacleHolders");
    r.add<Obstacles>("Obstacles");
    r.add<Animator>("Animator");
    r.add<EnvironmentManager>("EnvironmentManager", kStartEnvironment);
    r.add<CameraMovement>("CameraMovement", kStartCamera);
    r.add<Environment>("Environment");
    r.add<CameraFollow>("CameraFollow");
    r.add<PlayerController>("PlayerController");
    r.add<ChangeBallLayer>("ChangeBallLayer");
    r.add<ObstacleDeactivator>("ObstacleDeactivator");
    r.add<Tutorial>("Tutorial");
    r.add<CoinManager>("CoinManager");
    r.add<Coin>("Coin");
    r.add<Enemy>("Enemy");
    r.add<HoleController>("HoleController");
    r.add<UIManager>("UIManager");
    r.add<ProgressFillBar>("ProgressFillBar");
    r.add<SoundManager>("SoundManager", kStartSound);
    r.add<GamePanelManager>("GamePanelManager");
    r.add<GameOverPanelManager>("GameOverPanelManager");
    r.add<ButtonPanel>("ButtonPanel");
    r.add<PlayerSettings>("PlayerSettings");
    r.add<FpsCounter>("FpsCounter");
    r.add<RandomRewardPanelManager>("RandomRewardPanelManager");
    r.add<CoinAnimation>("CoinAnimation");
    r.add<AdManager>("AdManager");
    r.add<HouseAdPanel>("HouseAdPanel");
    r.add<ShopItemManager>("ShopItemManager", kStartItemShop);
    r.add<ShopPanelUpgrade>("ShopPanelUpgrade", kStartItemShop);
    r.add<ItemPreviewManager>("ItemPreviewManager", kStartItemPreview);
    r.add<MaterialSelector>("MaterialSelector", kStartItemPreview);
    r.add<ColorSelector>("ColorSelector");
    r.add<ShopTabs>("ShopTabs");
}

}  // namespace tq
