#include "world/Coin.h"

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"
#include "ui/SoundManager.h"
#include "world/CoinManager.h"

namespace tq {

namespace {
constexpr const char* kPlayerTag = "Player";
// The effect stands upright on the table.
constexpr Vec3 kFxEulerDeg{-90.0f, 0.0f, 0.0f};
}  // namespace

void Coin::onEnable() {
    // The coins arrive with the stage copies; the group of the stage that becomes active is
    // the one the coin manager hides when the stage ends.
    if (CoinManager::Instance && object().parent()) CoinManager::Instance->coinGroupEnabled(object().parent());
}

void Coin::onFrame() { object().rotateLocal({RotationSpeed * engine().clock().deltaTimeSec, 0.0f, 0.0f}); }

void Coin::onContactBegin(const Collision& collision) {
    if (collision.object) touched(*collision.object);
}

void Coin::onTriggerEnter(Collider& other) { touched(other.object()); }

void Coin::touched(SceneObject& other) {
    // A report of the same step may still arrive after the pickup (a ball with a solid and a
    // trigger collider): an inactive coin counts once.
    if (!other.compareTag(kPlayerTag) || !object().activeInHierarchy()) return;
    pickUp();
}

void Coin::pickUp() {
    if (SoundManager::Instance) SoundManager::Instance->PlaySFX(SoundManager::Instance->CoinSFX);
    object().setActive(false);
    if (CoinFx) {
        if (SceneObject* fx = scene().instantiate(*CoinFx, nullptr)) {
            fx->setPosition(object().position());
            fx->setRotation(Quat::fromEuler(kFxEulerDeg));
            fx->setActive(true);
        }
    }
    if (CoinManager::Instance) CoinManager::Instance->UpdateCoinCount(1);
}

}  // namespace tq
