/*
 * Keeps a running count of collected obstacles and draws it as a bar fill and a number. The start
 * hook seeds the count and writes the two level labels once. After that each pickup changes the
 * count and the number at once, while the fill follows on the next frame, when the count is
 * divided by the stage total.
 */
#include "ui/ProgressFillBar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "game/LevelManager.h"
#include "game/ObstacleManager.h"
#include "platform/core/Fields.h"
#include "platform/ui/Ui.h"

namespace tq {

namespace {
constexpr float kFillToCount = 100.0f;
}

void ProgressFillBar::fields(FieldReader& f) {
    f.field("powerMeterBar", powerMeterBar);
    f.field("sign", sign);
    f.field("currentLevelText", currentLevelText);
    f.field("nextLevelText", nextLevelText);
    f.field("obstacleCountText", obstacleCountText);
    f.field("percentage", percentage);
}

void ProgressFillBar::onStart() {
    // A bar starting at fill 0.2 gives a count of 20 and replaces the loaded percentage; without a
    // bar the loaded value stays.
    if (powerMeterBar) percentage = powerMeterBar->fillAmount() * kFillToCount;
    // The level manager read the stored counter on creation, before any first frame.
    const int64_t passed = LevelManager::Instance ? LevelManager::Instance->LevelCounter : 0;
    // With 4 levels passed the labels read 5 and 6. The next label is added in 64 bits, so it
    // cannot overflow even when this value is clamped.
    levelCounter = static_cast<int32_t>(std::min<int64_t>(passed + 1, INT32_MAX));
    if (currentLevelText) currentLevelText->setText(std::to_string(levelCounter));
    if (nextLevelText) nextLevelText->setText(std::to_string(int64_t{levelCounter} + 1));
}

void ProgressFillBar::onFrame() {
    if (!powerMeterBar) return;
    // Read anew each frame, so a changed total shows at once: 3 collected of 12 fill 0.25 of the
    // bar.
    const int32_t total = ObstacleManager::Instance ? ObstacleManager::Instance->TotalObstaclesToBeCleared : 0;
    // No stage total yet (or none at all): an empty bar rather than a division by zero.
    powerMeterBar->setFillAmount(total > 0 ? percentage / static_cast<float>(total) : 0.0f);
}

void ProgressFillBar::IncreaseFillBar() {
    percentage += static_cast<float>(sign);
    SetCurrentObstacleCount(static_cast<int32_t>(std::trunc(percentage)));
}

void ProgressFillBar::SetCurrentObstacleCount(int32_t amount) {
    // Changes the label alone; percentage, and with it the fill, stays as it is.
    if (obstacleCountText) obstacleCountText->setText(std::to_string(amount));
}

void ProgressFillBar::ResetFillBar() {
    if (powerMeterBar) {
        powerMeterBar->setFillAmount(0.0f);
        percentage = powerMeterBar->fillAmount() * kFillToCount;
    } else {
        percentage = 0.0f;
    }
}

}  // namespace tq
