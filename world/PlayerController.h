#pragma once
// The ball: a one-finger drag becomes, once per physics step, the new velocity of its rigid
// body; the arrow keys, WASD and a gamepad's left stick steer it the same way. The first drag movement of a stage starts play. The ball stops dead on whatever is
// tagged "Table", freezes once the game is over, and between the stages of a multi-stage
// level is carried to the next stage by two timed moves.
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class RigidBody;

class PlayerController : public Component {
public:
    // Clamp of the drag per physics step, screen pixels (horizontal, vertical).
    static constexpr float kMaxDeltaXPx = 16.0f;
    static constexpr float kMaxDeltaYPx = 22.0f;
    // Keys held or the stick pushed all the way steer like a finger moving this fast
    // (pixels a second; 14 pixels a physics step, inside the clamp).
    static constexpr float kSteerPxPerSec = 700.0f;
    // World z of the first forward move; each move doubles it.
    static constexpr float kFirstOffsetZ = 56.0f;
    static constexpr float kMoveSec = 1.0f;
    static constexpr float kDieSec = 0.25f;
    // Where Reposition() puts the ball (x and height; z moves on by offsetZ).
    static constexpr float kRepositionX = 0.0f;
    static constexpr float kRepositionY = -3.5f;

    // The scene's ball; the first one created wins.
    static inline Ref<PlayerController> instance;

    // Blend from the current velocity to the drag's target per physics step, used in [0, 1].
    float directionSmoothing = 0.5f;
    // Drag gain; it enters the target velocity squared.
    float movementSpeed = 1.0f;
    // Drag processing is on (off while the ball travels to the next stage).
    bool processInput = true;
    // A shop panel is shown: no input step at all.
    bool isShopOpen = false;
    // The drag of the current physics step, world axes.
    Vec3 movementDirection{};
    // Last clamped drag deltas, screen pixels.
    float deltaX = 0.0f;
    float deltaY = 0.0f;
    // Absolute world z the next forward move goes to.
    float offsetZ = kFirstOffsetZ;

    // Stage hand-over: the sideways move to x = 0, then (from its completion) the forward one.
    void MoveToCenter();
    void OnMoveToCenterCompleted();
    void MoveForward();
    // Destroys every collected obstacle riding on the ball.
    void ClearObstacles();
    // Puts the ball back on the table one stage on (a control may call it).
    void Reposition();
    // Shrinks the ball away (a control or an animation may call it).
    void Die();

    RigidBody* body() const { return rigidBody.get(); }

    std::string_view typeName() const override { return "PlayerController"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onStart() override;
    void onPhysicsStep() override;
    void onContactBegin(const Collision& collision) override;
    void onContactStay(const Collision& collision) override;

private:
    void drag(Vec2 deltaPx);
    void tableStop(const Collision& collision);

    Ref<RigidBody> rigidBody;
};

}  // namespace tq
