#include "world/HoleController.h"

#include <algorithm>

#include "game/GameManager.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"

namespace tq {

void HoleController::onStart() { rigidBody = object().getComponent<RigidBody>(); }

void HoleController::onFrame() {
    readPointer();
    // After physics has moved the object, so it can never be pushed out of the box.
    clampPosition();
}

void HoleController::readPointer() {
    GameManager* gm = GameManager::Instance.get();
    if (gm && gm->isGameOver) {
        if (rigidBody) {
            rigidBody->setVelocity({});
            rigidBody->setFreezeAll(true);
        }
        return;
    }
    const Input& in = engine().input();
    const Vec2 pointer = in.pointerPosition();
    // A press and a release in the same frame pass through all three steps in this order,
    // so such a frame ends not swiping.
    if (in.pointerDown()) {
        startPos = pointer;
        if (gm) gm->StartGame();
    }
    if (in.pointerHeld()) {
        isSwiping = true;
        direction = Vec3{pointer.x - startPos.x, pointer.y - startPos.y, 0.0f}.normalized();
    }
    if (in.pointerUp()) {
        isSwiping = false;
        direction = {};
        movementSpeed = kReleaseSpeed;
    }
    currentSwipeDelta = isSwiping ? pointer - startPos : Vec2{};
}

void HoleController::clampPosition() {
    SceneObject& self = object();
    const Vec3 local = self.localPosition();
    // y is the object's world height, written as its local y: right for an object whose
    // parent stands at height 0, which is where the swipe object is meant to sit.
    self.setLocalPosition({std::clamp(local.x, kMinLocalX, kMaxLocalX), self.position().y,
                           std::clamp(local.z, kMinLocalZ, kMaxLocalZ)});
}

void HoleController::onPhysicsStep() {
    if (currentSwipeDelta.length() <= kDeadZonePx) return;
    const float f = engine().clock().fixedDeltaTimeSec;
    // The speed may pass maxSpeed by one step's gain; it is cut back on the step after.
    if (movementSpeed > maxSpeed)
        movementSpeed = maxSpeed;
    else
        movementSpeed += acceleration * f;

    const float t = clamp01(directionSmoothing);
    moveDirection.x = lerpf(moveDirection.x, direction.x, t);
    moveDirection.z = lerpf(moveDirection.z, direction.y, t);  // screen up drives world forward
    moveDirection.y = 0.0f;

    if (!rigidBody) return;
    const Vec3 up{0, 1, 0};
    const Quat target = Quat::lookRotation({moveDirection.x, 0.0f, moveDirection.z}, up) *
                        Quat::axisAngle(up, kExtraTurnDegPerSec * f);
    rigidBody->moveRotation(Quat::slerp(object().rotation(), target, clamp01(rotationSmoothing)));
    rigidBody->setVelocity(moveDirection * movementSpeed);
}

}  // namespace tq
