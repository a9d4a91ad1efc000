#pragma once
// The stage progress bar at the top of the game panel: the collected count of the active
// stage as a fill and a number, with the current and the next level number at its ends.
// The fill is recomputed every frame from the count and the stage's total; nothing animates.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Image;
class Text;

class ProgressFillBar : public Component {
public:
    // The bar; its fill amount is the collected share of the stage.
    Ref<Image> powerMeterBar;
    // Added to the count for each collected obstacle.
    int32_t sign = 1;
    Ref<Text> currentLevelText;
    Ref<Text> nextLevelText;
    // Collected count of the current stage (the level manager also writes "0" here between
    // stages).
    Ref<Text> obstacleCountText;
    // Collected count of the stage in units of sign (a count, whatever the name says).
    // Replaced before the first frame by the bar's starting fill x 100.
    float percentage = 0.0f;
    // The level number shown as current: levels passed + 1.
    int32_t levelCounter = 0;

    // One obstacle stuck to the ball.
    void IncreaseFillBar();
    void SetCurrentObstacleCount(int32_t amount);
    // Between the stages of a multi-stage level: empty bar, count 0. Leaves the label alone.
    void ResetFillBar();

    std::string_view typeName() const override { return "ProgressFillBar"; }
    void fields(FieldReader& f) override;
    void onStart() override;
    void onFrame() override;
};

}  // namespace tq
