/*
 * Poses an object from an animation clock: each frame advances the clock by scaled frame time, and
 * the pose is computed afresh from the base transform and that time. Offsets therefore do not
 * accumulate, and a jump to a given time gives the same pose as playing up to it.
 */
#include "platform/core/Animator.h"

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"

namespace tq {

void Animator::fields(FieldReader& f) {
    f.field("speed", speed);
    f.field("spinDegPerSec", spinDegPerSec);
    f.field("swing", swing);
    f.field("swingPeriodSec", swingPeriodSec);
}

void Animator::onStart() {
    basePosition_ = object().localPosition();
    baseRotation_ = object().localRotation();
    hasBase_ = true;
}

void Animator::sample(double t) {
    if (!hasBase_) onStart();
    timeSec_ = t;
    SceneObject& o = object();
    // Wrap the spin angle so a long run keeps full float precision.
    auto angle = [t](float rate) { return static_cast<float>(std::fmod(static_cast<double>(rate) * t, 360.0)); };
    if (spinDegPerSec != Vec3{})
        o.setLocalRotation(baseRotation_ * Quat::fromEuler({angle(spinDegPerSec.x), angle(spinDegPerSec.y), angle(spinDegPerSec.z)}));
    if (swing != Vec3{} && swingPeriodSec > 0.0f) {
        // With a period of 2, t = 0.5 gives phase 0.25 and the full swing offset; t = 1.5 gives
        // its opposite.
        const double phase = std::fmod(t, static_cast<double>(swingPeriodSec)) / swingPeriodSec;
        o.setLocalPosition(basePosition_ + swing * static_cast<float>(std::sin(phase * 2.0 * kPi)));
    }
}

void Animator::onFrame() {
    if (speed == 0.0f) return;
    sample(timeSec_ + static_cast<double>(engine().clock().deltaTimeSec) * speed);
}

}  // namespace tq
