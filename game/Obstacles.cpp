/*
 * Takes an obstacle from held, to loose, to stuck on the ball. The hole trigger frees the group
 * through ObstacleHolders, and contact with the player attaches the obstacle and raises the count
 * in ObstacleManager. When that count meets the total, LevelManager is told that the stage is
 * over.
 */
#include "game/Obstacles.h"

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/ObstacleHolders.h"
#include "game/ObstacleManager.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/PlayerController.h"

namespace tq {

void Obstacles::onCreate() {
    rigidBody = object().getComponent<RigidBody>();
    if (!rigidBody) rigidBody = object().addComponent<RigidBody>();
    boxCollider = object().getComponent<BoxCollider>();
    sphereCollider = object().getComponent<SphereCollider>();
}

void Obstacles::onStart() {
    if (RigidBody* body = rigidBody.get()) {
        body->setContinuousCollision(true);
        body->setConstraints(RigidBody::kFreezeNone);
        // Held until the group is released by EnableObstacles, which clears this flag.
        body->setKinematic(true);
        body->setUseGravity(true);
        body->setMass(1.0f);
    }
    if (sphereCollider) sphereCollider->setEnabled(false);
    force = kPushForce;
}

void Obstacles::onPhysicsStep() {
    if (isDeactivated || !rigidBody) return;
    rigidBody->addForce({0.0f, kLiftForce, 0.0f}, ForceMode::Force);
}

void Obstacles::onContactBegin(const Collision& collision) {
    SceneObject* other = collision.object;
    if (!other || !other->compareTag("Player") || isDeactivated) return;
    // Set before anything else and not cleared again, so further contacts cannot count the same
    // obstacle twice.
    isDeactivated = true;
    object().setParent(other, true);
    // Raises ObstaclesCleared, so the tests below already include this obstacle.
    AttachObstacle();

    ObstacleManager* om = ObstacleManager::Instance.get();
    if (!om) return;
    LevelManager* lm = LevelManager::Instance.get();
    // With 10 obstacles, the 8th, 9th and 10th collections each start the routine, as 2, 1 and 0
    // are left.
    if (lm && lm->levelType == LevelType::SINGLE &&
        om->TotalObstaclesToBeCleared - om->ObstaclesCleared <= kNextLevelButtonRemaining)
        startRoutine(om->NextLevelCoroutine());
    if (om->ObstaclesCleared == om->TotalObstaclesToBeCleared) EndLevel();
}

void Obstacles::AttachObstacle() {
    object().setLayer(kAttachedLayer);
    if (RigidBody* body = rigidBody.get()) {
        // The obstacle now moves only as a child of the ball; with gravity and its colliders off
        // it no longer falls or touches anything.
        body->setUseGravity(false);
        body->setKinematic(true);
    }
    if (boxCollider) boxCollider->setEnabled(false);
    if (sphereCollider) sphereCollider->setEnabled(false);
    if (ObstacleManager::Instance) ObstacleManager::Instance->ObstaclesCleared += 1;
    GameManager* gm = GameManager::Instance.get();
    if (gm && gm->UIManager) gm->UIManager->IncreaseProgressFillBar();
}

void Obstacles::EndLevel() {
    // A single level is won at once, while LevelFinished decides whether another stage follows.
    if (LevelManager* lm = LevelManager::Instance.get()) {
        if (lm->levelType == LevelType::SINGLE)
            lm->LevelPassed();
        else if (lm->levelType == LevelType::MULTI)
            lm->LevelFinished();
    }
    if (Vibration* v = Vibration::of(engine())) v->vibrate(kStageEndVibrationMs);
}

void Obstacles::onTriggerEnter(Collider& other) {
    if (!other.object().compareTag("Hole") || isTriggered) return;
    isTriggered = true;
    RigidBody* body = rigidBody.get();
    if (!body) return;
    GameManager* gm = GameManager::Instance.get();
    Vec3 toBall{};
    // Without a player the direction stays zero, and so does the push.
    if (gm && gm->Player) toBall = (gm->Player->object().position() - object().position()).normalized();
    body->addForce(toBall * force, ForceMode::Impulse);
    // A body that is already loose gets only the push; the sound and the release are for one still
    // held.
    if (!body->isKinematic()) return;
    // The group is still held: this first touch lets it loose.
    engine().log().info("breaking");
    if (SoundManager* sm = SoundManager::Instance.get()) sm->PlaySFX(sm->GetRandomHitSFX());
    if (ObstacleHolders* group = object().getComponentInParent<ObstacleHolders>()) group->EnableObstacles();
}

}  // namespace tq
