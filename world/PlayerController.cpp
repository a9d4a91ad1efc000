/*
 * Turns input into velocity for a rigid body and carries the object from stage to stage. Each
 * physics step takes one source, the first touch or, with no touches, the steer vector, and hands
 * its pixel movement to drag(), which blends the body's velocity towards a target. Touching a
 * "Table" zeroes that velocity. A stage change is a chain: MoveToCenter() tweens x, and its
 * completion tells the LevelManager and calls MoveForward(), which tweens z to offsetZ and clears
 * the obstacles.
 */
#include "world/PlayerController.h"

#include <algorithm>
#include <vector>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/Obstacles.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Input.h"
#include "platform/core/Tween.h"
#include "platform/physics/Physics.h"

namespace tq {

void PlayerController::fields(FieldReader& f) {
    f.field("directionSmoothing", directionSmoothing);
    f.field("movementSpeed", movementSpeed);
    f.field("processInput", processInput);
    f.field("isShopOpen", isShopOpen);
}

bool PlayerController::callAction(std::string_view operation, float) {
    if (operation == "Reposition") Reposition();
    else if (operation == "Die") Die();
    else if (operation == "ClearObstacles") ClearObstacles();
    else return false;
    return true;
}

void PlayerController::onCreate() {
    if (!instance) instance = this;
}

void PlayerController::onStart() {
    rigidBody = object().getComponent<RigidBody>();
    offsetZ = kFirstOffsetZ;
}

void PlayerController::onPhysicsStep() {
    // Checked before game over, so a game that ends with the shop open freezes the body only after
    // the shop closes.
    if (isShopOpen) return;
    GameManager* gm = GameManager::Instance.get();
    if (gm && gm->isGameOver) {
        if (RigidBody* body = rigidBody.get()) {
            body->setVelocity({});
            body->setFreezeAll(true);
        }
        return;
    }
    if (!processInput) return;
    movementDirection = {};
    const Input& input = engine().input();
    if (input.touchCount() == 0) {
        // Keys and a gamepad's stick steer as a finger would that moves at a steady pace.
        const Vec2 steer = input.steer();
        // A zero steer must skip drag(), which would start a waiting game and pull the velocity
        // towards zero.
        if (!(steer == Vec2{})) drag(steer * (kSteerPxPerSec * engine().clock().fixedDeltaTimeSec));
        return;
    }
    // Only the first finger steers, by what it moved since the previous physics step: the
    // frame's own movement would be lost in a frame without a step and read twice in a
    // frame with two.
    const Touch& touch = input.getTouch(0);
    // Only Moved changes the velocity; clearing movementDirection does not reach the body, which
    // keeps the velocity it has.
    switch (touch.stepPhase) {
        case TouchPhase::Moved: drag(touch.stepDeltaPosition); break;
        case TouchPhase::Stationary:
        case TouchPhase::Ended: movementDirection = {}; break;
        case TouchPhase::Began:
        case TouchPhase::Canceled: break;
    }
}

void PlayerController::drag(Vec2 deltaPx) {
    GameManager* gm = GameManager::Instance.get();
    if (gm && !gm->isGameStarted) {
        if (LevelManager* lm = LevelManager::Instance.get()) {
            if (lm->levelType == LevelType::MULTI)
                lm->StartLevel();
            else if (lm->levelType == LevelType::SINGLE)
                gm->StartGame();
        }
        processInput = true;
    }
    deltaX = std::clamp(deltaPx.x, -kMaxDeltaXPx, kMaxDeltaXPx);
    deltaY = std::clamp(deltaPx.y, -kMaxDeltaYPx, kMaxDeltaYPx);
    // Inside a physics step the frame time is the fixed step, so the step length enters
    // twice, as the gain does.
    const float s = movementSpeed;
    const float step = engine().clock().fixedDeltaTimeSec;
    movementDirection = Vec3{deltaX * s * step, 0.0f, deltaY * s * step};
    // With a gain of 100, a step of 0.02 s and a delta of 10 px, movementDirection is 20 and the
    // target 40; doubling the gain quadruples the target.
    const Vec3 target = movementDirection * s * step;
    RigidBody* body = rigidBody.get();
    if (!body) return;
    const float t = clamp01(directionSmoothing);
    const Vec3 v = body->velocity();
    // At a blend of 0.5 a body at rest with target 40 goes to 20, 30, 35. The target's y is 0, so
    // vertical speed is damped too.
    body->setVelocity(v + (target - v) * t);
}

void PlayerController::tableStop(const Collision& collision) {
    if (!collision.object || !collision.object->compareTag("Table")) return;
    if (RigidBody* body = rigidBody.get()) {
        body->setVelocity({});
        body->setAngularVelocity({});
    }
}

void PlayerController::onContactBegin(const Collision& collision) { tableStop(collision); }
// Repeated while contact lasts, so velocity that drag() adds meanwhile is cancelled again.
void PlayerController::onContactStay(const Collision& collision) { tableStop(collision); }

void PlayerController::MoveToCenter() {
    engine().tweens().moveAxisTo(&object(), Axis::X, 0.0f, kMoveSec).linkTo(*this).onComplete([this] {
        OnMoveToCenterCompleted();
    });
}

void PlayerController::OnMoveToCenterCompleted() {
    if (LevelManager::Instance) LevelManager::Instance->OnLevelFinished();
    MoveForward();
}

void PlayerController::MoveForward() {
    engine().tweens().moveAxisTo(&object(), Axis::Z, offsetZ, kMoveSec).linkTo(*this);
    offsetZ *= 2.0f;
    ClearObstacles();
}

void PlayerController::ClearObstacles() {
    for (Obstacles* o : object().getComponentsInChildren<Obstacles>()) scene().destroy(&o->object());
}

void PlayerController::Reposition() {
    RigidBody* body = rigidBody.get();
    if (body) body->setFreezeAll(true);
    const Vec3 p = object().position();
    // Here offsetZ is added to the current z, not used as an absolute target, and is not doubled:
    // from z 10 with offsetZ 56 the ball lands at 66.
    object().setPosition({kRepositionX, kRepositionY, p.z + offsetZ});
    if (body) body->setFreezeAll(false);
    ClearObstacles();
}

void PlayerController::Die() { engine().tweens().scaleTo(&object(), 0.0f, kDieSec).linkTo(*this); }

}  // namespace tq
