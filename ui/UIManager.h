#pragma once
// The panel manager: swaps the start, game and result panels.
#include "platform/Component.h"
#include "platform/Fields.h"
#include "platform/Routine.h"
#include "platform/SceneObject.h"

namespace tq {

class ProgressFillBar;

class UIManager : public Component {
public:
    static inline Ref<UIManager> Instance;
    static constexpr double kResultPanelDelaySec = 0.5;

    Ref<SceneObject> startPanel;
    Ref<SceneObject> gamePanel;
    Ref<SceneObject> gameOverPanel;
    Ref<tq::ProgressFillBar> ProgressFillBar;

    void StartGame() {
        if (startPanel) startPanel->setActive(false);
        if (gamePanel) gamePanel->setActive(true);
    }
    void GameOver() {
        if (gamePanel) gamePanel->setActive(false);
        startRoutine(showResultPanel());
    }

    // Restart: an exit report when play had started, then a reload of the scene.
    void ResetGame();
    // Reload without a report.
    void ReloadGame();
    void SkipLevel();
    void PreviousLevel();

    std::string_view typeName() const override { return "UIManager"; }
    void fields(FieldReader& f) override;
    void onCreate() override {
        if (!Instance) Instance = this;
    }

private:
    Routine showResultPanel() {
        co_await waitSeconds(kResultPanelDelaySec);
        if (gameOverPanel) gameOverPanel->setActive(true);
    }
};

}  // namespace tq

#include "ui/ProgressFillBar.h"

inline void tq::UIManager::fields(FieldReader& f) {
    f.field("startPanel", startPanel);
    f.field("gamePanel", gamePanel);
    f.field("gameOverPanel", gameOverPanel);
    f.field("ProgressFillBar", ProgressFillBar);
}
