#pragma once
// The panel manager: owns the screen-space panels of a level scene and switches between
// them (start panel before play, game panel during play, result panel after the level, the
// shop that slides in from below, the key reward room), offers the buttons' scene-level
// actions (restart, reload, skip, previous level), and forwards counter updates to the game
// panel and collections to the progress bar.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Tween.h"

namespace tq {

class ProgressFillBar;
class StartPanelManager;
class GamePanelManager;
class GameOverPanelManager;
class PlayerController;
class SceneObject;
class Rect;

class UIManager : public Component {
public:
    // The scene's panel manager; the first one created wins.
    static inline Ref<UIManager> Instance;

    // From the game-over call to the result panel.
    static constexpr double kResultPanelDelaySec = 0.5;
    static constexpr float kShopSlideSec = 0.25f;
    // The shop's sliding part is parked this many screen heights below the screen.
    static constexpr float kShopParkedScreens = 2.5f;

    Ref<tq::ProgressFillBar> ProgressFillBar;
    Ref<StartPanelManager> startPanel;
    Ref<GamePanelManager> gamePanel;
    Ref<GameOverPanelManager> gameOverPanel;
    // Root of the shop panel.
    Ref<SceneObject> shopPanel;
    // Root of the key reward room panel.
    Ref<SceneObject> rewardPanel;
    // The part of the shop that slides.
    Ref<Rect> shopPanelUI;
    // The ball, for its isShopOpen flag.
    Ref<PlayerController> playerController;

    // Start panel hidden, game panel shown.
    void StartGame();
    // Hides the game panel now and shows the result panel kResultPanelDelaySec later.
    void GameOver();
    // The result routine: the result is read when the wait ends, not when it starts.
    Routine GameOver(double waitTime);

    // Restart: an exit report (and "First Swipe") when play had started, then a reload.
    void ResetGame();
    // Reload without a report.
    void ReloadGame();
    // An exit report when play had started, the level manager's skip, then a reload.
    void SkipLevel();
    void PreviousLevel();

    void UpdateCoinCounter(int32_t coinCounter);
    void UpdateCoinCounterShop(int32_t coinCounter);
    void UpdateItemPriceCounter(int32_t coinCounter);
    void IncreaseProgressFillBar();

    // Shop slide-in: the ball ignores input while the shop is open.
    void ShopPanelAnimON();
    // Shop slide-out: the panel goes at once; the sliding part is parked below the screen.
    void ShopPanelAnimOFF();
    void loadRewardPanel();
    void offRewardPanel();

    // Height in pixels of the screen the canvases are laid out on (the event system's screen).
    float screenHeightPx() const;

    std::string_view typeName() const override { return "UIManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;

private:
    void slideShop(float targetY);

    // The running slide: a new one replaces it, so an in and an out never fight.
    Tween shopSlide_;
};

}  // namespace tq
