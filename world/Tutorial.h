#pragma once
// The tutorial hand: sweeps left and right over the table to show the drag, hides when play
// starts or when pressed, and is carried one stage further on (with the level-complete
// confetti) before each following stage of a multi-stage level.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"

namespace tq {

class Tutorial : public Component {
public:
    static constexpr float kFirstOffsetZ = 55.5f;
    static constexpr float kSweepHalfWidth = 5.5f;  // local x of the hand at either end
    static constexpr float kSweepStepSec = 0.8f;    // each of the four moves

    // The hand picture, a child that sweeps along its local x.
    Ref<SceneObject> hand;
    // World z the next stage change moves the tutorial to; doubled after each move.
    float offsetZ = kFirstOffsetZ;

    // The endless sweep, built once before the first frame.
    Sequence infiniteTween;

    // Moves the tutorial and the confetti to offsetZ, shows the tutorial when it lands.
    void MoveForward();

    std::string_view typeName() const override { return "Tutorial"; }
    void fields(FieldReader& f) override { f.field("hand", hand); }
    void onStart() override;
    void onPressed() override { object().setActive(false); }
};

}  // namespace tq
