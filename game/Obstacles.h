#pragma once
// One loose obstacle of a stage. It rests, held in place, until the ball touches it; then it
// sticks to the ball (becomes its child and leaves the physics) and counts as collected. The
// last collection of a stage ends the stage. A trigger tagged "Hole" that first reaches a
// resting obstacle lets its whole group loose, and pushes every obstacle it reaches towards
// the ball once.
//
// The object needs a RigidBody (one is added if the template has none) and a BoxCollider,
// and may carry a SphereCollider, which is switched off at start.
#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class RigidBody;
class BoxCollider;
class SphereCollider;

class Obstacles final : public Component {
public:
    // Upward force while uncollected (mass units x world units / s^2); a held obstacle
    // ignores it, a loose one floats against gravity by this much.
    static constexpr float kLiftForce = 65.0f;
    // Strength of the push towards the ball, impulse units.
    static constexpr float kPushForce = 10.0f;
    // Layer of an obstacle stuck to the ball.
    static constexpr int kAttachedLayer = 8;
    // Collections with at most this many obstacles left start the next-level routine.
    static constexpr int kNextLevelButtonRemaining = 2;
    static constexpr int kStageEndVibrationMs = 100;

    // Stuck to the ball (final).
    bool isCollected() const { return isDeactivated; }
    // The "Hole" trigger has reached it (final).
    bool holeReached() const { return isTriggered; }
    float pushForce() const { return force; }

    std::string_view typeName() const override { return "Obstacles"; }
    void onCreate() override;
    void onStart() override;
    void onPhysicsStep() override;
    void onContactBegin(const Collision& collision) override;
    void onTriggerEnter(Collider& other) override;

private:
    void AttachObstacle();
    void EndLevel();

    Ref<RigidBody> rigidBody;
    float force = 0.0f;
    bool isDeactivated = false;
    bool isTriggered = false;
    Ref<BoxCollider> boxCollider;
    Ref<SphereCollider> sphereCollider;
};

}  // namespace tq
