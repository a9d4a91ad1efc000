#pragma once
// A looping procedural animation of an object's local transform: a steady spin and a
// back-and-forth swing of the position, both driven by one animation clock that runs at
// the playback speed. Speed 0 holds the pose where it is; the renderer draws what the
// transform says, so headless runs animate exactly as windowed ones.
#include "platform/core/Component.h"
#include "platform/core/Math.h"

namespace tq {

class Animator : public Component {
public:
    // Playback speed: 1 plays at the authored rate, 0 freezes the pose.
    float speed = 1.0f;
    // Local Euler rate, degrees per animation second.
    Vec3 spinDegPerSec{};
    // Peak offset of the local position from where the object stood at start, world units.
    Vec3 swing{};
    // Length of one full swing (there and back), animation seconds; <= 0 disables the swing.
    float swingPeriodSec = 2.0f;

    // Animation seconds played so far (advances by frame time x speed).
    double timeSec() const { return timeSec_; }
    // Puts the pose at animation time t at once.
    void sample(double t);

    std::string_view typeName() const override { return "Animator"; }
    void fields(FieldReader& f) override;
    void onStart() override;
    void onFrame() override;

private:
    bool hasBase_ = false;
    Vec3 basePosition_{};
    Quat baseRotation_{};
    double timeSec_ = 0.0;
};

}  // namespace tq
