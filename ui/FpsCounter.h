#pragma once
// Diagnostics: a frame-rate label. Counts the frames of real (unscaled) time and shows
// their rate on the Text of its own object, "FPS: 60", renewed every updateIntervalSec.
#include "platform/core/Component.h"

namespace tq {

class FpsCounter : public Component {
public:
    // Seconds of real time per reading.
    float updateIntervalSec = 0.5f;
    // The last reading, frames a second (0 before the first).
    float framesPerSecond() const { return fps_; }

    std::string_view typeName() const override { return "FpsCounter"; }
    void fields(FieldReader& f) override;
    void onEnable() override;
    void onFrame() override;

private:
    double since_ = -1;
    int frames_ = 0;
    float fps_ = 0;
};

}  // namespace tq
