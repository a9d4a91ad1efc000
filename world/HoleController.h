#pragma once
// A self-contained swipe steering for a scene object with a rigid body, like a virtual
// joystick: the press point is the centre, the direction to the pointer is the heading,
// and while the pointer is held more than kDeadZonePx away the object is driven along the
// smoothed heading, speeding up to maxSpeed, and turns to face its motion.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"

namespace tq {

class RigidBody;

class HoleController : public Component {
public:
    // A swipe this long or shorter does not drive (pixels).
    static constexpr float kDeadZonePx = 25.0f;
    // Speed after every release (world units per second).
    static constexpr float kReleaseSpeed = 8.0f;
    // The local box the object is held in, every frame.
    static constexpr float kMinLocalX = -50.0f, kMaxLocalX = 50.0f;
    static constexpr float kMinLocalZ = -2.5f, kMaxLocalZ = 21.0f;
    // The extra turn about the vertical added to the heading each step, per second of step.
    static constexpr float kExtraTurnDegPerSec = 360.0f;

    // Blend factor towards the heading per physics step, clamped to [0, 1].
    float directionSmoothing = 0.2f;
    // Blend factor of the rotation towards the heading per physics step, clamped to [0, 1].
    float rotationSmoothing = 0.2f;
    // Current speed, world units per second; the scene value is that of the first swipe.
    float movementSpeed = kReleaseSpeed;
    float maxSpeed = 20.0f;
    // Speed gain per second while swiping.
    float acceleration = 10.0f;

    // State, readable for tests and the dump.
    Vec2 startPos{};          // pointer position at the last press, pixels
    bool isSwiping = false;   // the pointer is held
    Vec3 direction{};         // unit, screen axes (x right, y up), zero after release
    Vec2 currentSwipeDelta{}; // pointer minus startPos while held, pixels
    Vec3 moveDirection{};     // smoothed heading, world axes (y always 0)

    std::string_view typeName() const override { return "HoleController"; }
    void fields(FieldReader& f) override {
        f.field("directionSmoothing", directionSmoothing);
        f.field("rotationSmoothing", rotationSmoothing);
        f.field("movementSpeed", movementSpeed);
        f.field("maxSpeed", maxSpeed);
        f.field("acceleration", acceleration);
    }
    void onStart() override;
    void onFrame() override;
    void onPhysicsStep() override;

private:
    void readPointer();
    void clampPosition();

    Ref<RigidBody> rigidBody;
};

}  // namespace tq
