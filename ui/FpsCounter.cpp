/*
 * Measures the frame rate over a window of unscaled time that enabling resets and each reading
 * closes and reopens.
 */
#include "ui/FpsCounter.h"

#include <cmath>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"

namespace tq {

void FpsCounter::fields(FieldReader& f) { f.field("updateIntervalSec", updateIntervalSec); }

void FpsCounter::onEnable() {
    // Hidden time is not counted: a reading starts afresh when the label shows again.
    since_ = -1;
    frames_ = 0;
}

void FpsCounter::onFrame() {
    const double now = engine().clock().unscaledTimeSec;
    // This frame only opens the window; 30 more frames over 0.5 s then read 60.
    if (since_ < 0) {
        since_ = now;
        return;
    }
    ++frames_;
    const double elapsed = now - since_;
    // The 0.05 s floor keeps a zero or negative interval from renewing the text every frame.
    if (elapsed + 1e-9 < std::max(0.05f, updateIntervalSec)) return;
    fps_ = static_cast<float>(frames_ / elapsed);
    frames_ = 0;
    since_ = now;
    if (auto* label = object().getComponent<Text>())
        label->setText("FPS: " + std::to_string(static_cast<int>(std::lround(fps_))));
}

}  // namespace tq
