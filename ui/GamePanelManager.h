#pragma once
// The in-game display: the coin balance (on the game panel and on the shop panel), the
// price of the shop's random unlock, the restart and skip buttons that appear a while after
// play begins, and the next-level button the obstacle manager pops near the end of a level.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class Text;
class Button;

class GamePanelManager : public Component {
public:
    // From the first frame of the game panel (the start of play) to the restart and skip buttons.
    static constexpr double kButtonsDelaySec = 5.0;

    Ref<Text> coinCounterText;
    Ref<Text> PriceCounterText;
    Ref<Text> coinCounterTextShopPanel;
    // Inactive in the scene until popped.
    Ref<Button> goToNextLevelButton;
    // Inactive in the scene until the delay has passed.
    Ref<Button> resetButton;
    Ref<Button> skipButton;

    Routine ActivateButtonsRoutine();
    void PopNextLevelButton();
    // The counters print plain decimal (a leading minus for a negative number).
    void UpdateCoinCounter(int32_t coinCount);
    void UpdateCoinCounterShop(int32_t coinCount);
    void UpdateItemPriceCounter(int32_t coinCount);

    std::string_view typeName() const override { return "GamePanelManager"; }
    void fields(FieldReader& f) override;
    void onStart() override;
};

}  // namespace tq
