/*
 * Writes numbers to the display's labels and reveals its buttons through two small helpers that
 * skip an unset Ref, so a scene can leave out a label or a button.
 */
#include "ui/GamePanelManager.h"

#include <string>

#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"

namespace tq {

namespace {

void show(const Ref<Button>& button) {
    if (button) button->object().setActive(true);
}

void print(const Ref<Text>& label, int32_t value) {
    if (label) label->setText(std::to_string(value));
}

}  // namespace

void GamePanelManager::fields(FieldReader& f) {
    f.field("coinCounterText", coinCounterText);
    f.field("PriceCounterText", PriceCounterText);
    f.field("coinCounterTextShopPanel", coinCounterTextShopPanel);
    f.field("goToNextLevelButton", goToNextLevelButton);
    f.field("resetButton", resetButton);
    f.field("skipButton", skipButton);
}

// The game panel is first active when play starts, so this is where the delay begins.
void GamePanelManager::onStart() { startRoutine(ActivateButtonsRoutine()); }

Routine GamePanelManager::ActivateButtonsRoutine() {
    // The routine waits here without blocking the game; both buttons then appear together.
    co_await waitSeconds(kButtonsDelaySec);
    show(resetButton);
    show(skipButton);
}

void GamePanelManager::PopNextLevelButton() { show(goToNextLevelButton); }

// No balance is kept here, so the caller has to pass the new number after each change, and
// likewise for the other two counters.
void GamePanelManager::UpdateCoinCounter(int32_t coinCount) { print(coinCounterText, coinCount); }

void GamePanelManager::UpdateCoinCounterShop(int32_t coinCount) { print(coinCounterTextShopPanel, coinCount); }

void GamePanelManager::UpdateItemPriceCounter(int32_t coinCount) { print(PriceCounterText, coinCount); }

}  // namespace tq
