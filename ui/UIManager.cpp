/*
 * Switches the panels of a level scene and carries out the scene-level button actions. Buttons
 * arrive by name through callAction, while game code calls the methods directly through Instance.
 * The actions that leave a level end in ReloadGame, so whatever they report or change in the level
 * manager comes before the reload request. Panel links may be unset: each switch or counter update
 * for a missing panel is skipped.
 */
#include "ui/UIManager.h"

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/LoadingScene.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "services/ZUVANetworking.h"
#include "ui/GameOverPanelManager.h"
#include "ui/GamePanelManager.h"
#include "ui/ProgressFillBar.h"
#include "world/PlayerController.h"

namespace tq {

namespace {

// Without a game manager play counts as not started, so no exit report is sent.
bool playStarted() { return GameManager::Instance && GameManager::Instance->isGameStarted; }

// Leaving a level that was being played: an exit with no attempt, win or loss.
void sendExitReport() {
    const std::string id = LevelManager::Instance ? LevelManager::Instance->getObstacleId() : std::string();
    ZUVANetworking::getInstance().send_unpaid_user_battle_status(0, 0, 0, id, 1);
}

// Takes null, so the root objects can be passed straight from their links. Panels held as
// components need their own check first, because object() is called on them.
void setActive(SceneObject* o, bool on) {
    if (o) o->setActive(on);
}

}  // namespace

void UIManager::fields(FieldReader& f) {
    f.field("ProgressFillBar", ProgressFillBar);
    f.field("startPanel", startPanel);
    f.field("gamePanel", gamePanel);
    f.field("gameOverPanel", gameOverPanel);
    f.field("shopPanel", shopPanel);
    f.field("rewardPanel", rewardPanel);
    f.field("shopPanelUI", shopPanelUI);
    f.field("playerController", playerController);
}

// The float argument is ignored. StartGame and GameOver cannot be reached by name; they are called
// from code.
bool UIManager::callAction(std::string_view op, float) {
    if (op == "ResetGame") ResetGame();
    else if (op == "ReloadGame") ReloadGame();
    else if (op == "SkipLevel") SkipLevel();
    else if (op == "PreviousLevel") PreviousLevel();
    else if (op == "ShopPanelAnimON") ShopPanelAnimON();
    else if (op == "ShopPanelAnimOFF") ShopPanelAnimOFF();
    else if (op == "loadRewardPanel") loadRewardPanel();
    else if (op == "offRewardPanel") offRewardPanel();
    else return false;
    return true;
}

void UIManager::onCreate() {
    if (!Instance) Instance = this;
}

void UIManager::StartGame() {
    if (startPanel) setActive(&startPanel->object(), false);
    if (gamePanel) setActive(&gamePanel->object(), true);
}

// Returns without waiting; the routine carries on over the following frames.
void UIManager::GameOver() { startRoutine(GameOver(kResultPanelDelaySec)); }

Routine UIManager::GameOver(double waitTime) {
    if (gamePanel) setActive(&gamePanel->object(), false);
    co_await waitSeconds(waitTime);
    // Checked after the wait, so a scene without a result panel still gets its game panel hidden.
    if (!gameOverPanel) co_return;
    // Activating starts the panel's slide; the content is applied in the same frame.
    setActive(&gameOverPanel->object(), true);
    if (!GameManager::Instance) co_return;
    // Read this late, a result set during the half second still decides the content. NONE leaves
    // the panel open with the content it already had.
    switch (GameManager::Instance->GameResult) {
        case GameManager::RESULT::LOSE: gameOverPanel->ShowRestartLevelUI(); break;
        case GameManager::RESULT::WIN: gameOverPanel->ShowNextLevelUI(); break;
        case GameManager::RESULT::NONE: break;
    }
}

void UIManager::ResetGame() {
    if (playStarted()) {
        engine().log().info("First Swipe");
        sendExitReport();
    }
    // The reload is requested whether or not play had started; only the report depends on that.
    ReloadGame();
}

void UIManager::ReloadGame() { scene().requestLoad(scene().activeSceneName()); }

void UIManager::SkipLevel() {
    // The report goes first because it asks the level manager for the obstacle id, which must be
    // that of the level being left, not of the one skipped to.
    if (playStarted()) sendExitReport();
    if (LevelManager::Instance) LevelManager::Instance->SkipLevel();
    ReloadGame();
}

void UIManager::PreviousLevel() {
    if (LevelManager::Instance) LevelManager::Instance->PreviousLevel();
    ReloadGame();
}

// This and the two forwarders below do nothing without a game panel; the caller keeps the value,
// as nothing is stored here.
void UIManager::UpdateCoinCounter(int32_t coinCounter) {
    if (gamePanel) gamePanel->UpdateCoinCounter(coinCounter);
}

void UIManager::UpdateCoinCounterShop(int32_t coinCounter) {
    if (gamePanel) gamePanel->UpdateCoinCounterShop(coinCounter);
}

void UIManager::UpdateItemPriceCounter(int32_t coinCounter) {
    if (gamePanel) gamePanel->UpdateItemPriceCounter(coinCounter);
}

void UIManager::IncreaseProgressFillBar() {
    if (ProgressFillBar) ProgressFillBar->IncreaseFillBar();
}

float UIManager::screenHeightPx() const {
    // Without an event system there is no real screen size, so the reference height stands in and
    // the shop still gets a parking position.
    const UiInput* events = UiInput::of(engine());
    return events ? events->screenSize().y : kReferenceScreenHeightPx;
}

void UIManager::ShopPanelAnimON() {
    if (playerController) playerController->isShopOpen = true;
    // The root is activated before the slide starts, so the moving part is visible on its way to y
    // = 0.
    setActive(shopPanel.get(), true);
    slideShop(0.0f);
}

void UIManager::ShopPanelAnimOFF() {
    if (playerController) playerController->isShopOpen = false;
    setActive(shopPanel.get(), false);
    // The panel is gone already; the tween only parks the sliding part for the next slide-in.
    slideShop(-kShopParkedScreens * screenHeightPx());
}

void UIManager::slideShop(float targetY) {
    // Ends the slide still under way before starting the next. Opening the shop within 0.25
    // seconds of closing it would otherwise leave two tweens pulling the same part to different
    // heights.
    shopSlide_.kill();
    shopSlide_ = engine().tweens().anchorTo(shopPanelUI, {0.0f, targetY}, kShopSlideSec);
    shopSlide_.linkTo(*this);
}

void UIManager::loadRewardPanel() {
    // The shop is closed through ShopPanelAnimOFF rather than just hidden, so that isShopOpen is
    // cleared and the sliding part is parked as well.
    setActive(rewardPanel.get(), true);
    ShopPanelAnimOFF();
}

void UIManager::offRewardPanel() {
    setActive(rewardPanel.get(), true);
    ShopPanelAnimON();
}

}  // namespace tq
