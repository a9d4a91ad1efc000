/*
 * Turns a touch by the ball into a lost level and drives the enemy's own effects. The aura links
 * are completed once on creation and the burst link is renewed on each enabling, both from the
 * order of the child objects. A contact then leads through hit to DeathBurst, while DisappearSelf
 * runs on its own when called by name.
 */
#include "world/Enemy.h"

#include <vector>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "ui/SoundManager.h"
#include "world/PlayerController.h"

namespace tq {

namespace {
constexpr const char* kPlayerTag = "Player";
}

// The value matters to DisappearSelf alone, as its wait in seconds.
bool Enemy::callAction(std::string_view operation, float value) {
    if (operation == "DisappearSelf") {
        startRoutine(DisappearSelf(value));
        return true;
    }
    if (operation == "DeathBurst") {
        DeathBurst();
        return true;
    }
    return false;
}

void Enemy::onCreate() {
    if (FX_MagnetSphere_1 && FX_MagnetSphere_2) return;
    std::vector<ParticleEffect*> auras;
    const auto& kids = object().children();
    // The burst is skipped by position, even if it carries an effect: with effects on children 1,
    // 2 and 3, the auras are 1 and 3. Reordering the children changes what is picked.
    for (size_t i = 0; i < kids.size(); ++i)
        if (i != kBurstChildIndex)
            if (auto* fx = kids[i]->getComponent<ParticleEffect>()) auras.push_back(fx);
    if (!FX_MagnetSphere_1 && !auras.empty()) FX_MagnetSphere_1 = auras[0];
    if (!FX_MagnetSphere_2 && auras.size() > 1) FX_MagnetSphere_2 = auras[1];
}

void Enemy::onEnable() {
    const auto& kids = object().children();
    // With fewer than three children the link becomes null, even if the scene had set one, and
    // DeathBurst shows no burst.
    FX_Burst = kids.size() > kBurstChildIndex ? kids[kBurstChildIndex].get() : nullptr;
}

void Enemy::onContactBegin(const Collision& collision) {
    if (collision.object && collision.object->compareTag(kPlayerTag)) hit(*collision.object);
}

void Enemy::hit(SceneObject& ball) {
    // Every new contact begin runs the whole sequence, also once the game is over.
    if (SoundManager::Instance) SoundManager::Instance->PlaySFX(SoundManager::Instance->BombSFX);
    GameManager* gm = GameManager::Instance.get();
    // Set before the calls below, so that whatever they trigger already finds LOSE; UIManager
    // picks the content of the result panel by this value.
    if (gm) gm->GameResult = GameManager::RESULT::LOSE;
    // Another object tagged "Player" but without the controller still loses the level; it just
    // does not shrink.
    if (ball.getComponent<PlayerController>())
        engine().tweens().scaleTo(Ref<SceneObject>(&ball), 0.0f, kBallShrinkSec).linkTo(*this);
    // The failure report goes out before isGameOver is set.
    if (LevelManager::Instance) LevelManager::Instance->LevelFailed();
    if (gm) gm->GameOver_Failed();
    DeathBurst();
    if (Vibration* v = Vibration::of(engine())) v->vibrate(kHitVibrationMs);
}

void Enemy::DeathBurst() {
    if (FX_Burst) FX_Burst->setActive(true);
    // The speed is assigned, not multiplied, so repeated hits leave it at 2.
    if (FX_MagnetSphere_1) FX_MagnetSphere_1->playbackSpeed = kAuraBurstSpeed;
    if (FX_MagnetSphere_2) FX_MagnetSphere_2->playbackSpeed = kAuraBurstSpeed;
}

Routine Enemy::DisappearSelf(double waitTime) {
    co_await waitSeconds(waitTime);
    // The auras go before the shrink begins: with a wait of 1.5 seconds they vanish at 1.5 and the
    // enemy reaches scale 0 at about 1.9.
    if (FX_MagnetSphere_1) FX_MagnetSphere_1->object().setActive(false);
    if (FX_MagnetSphere_2) FX_MagnetSphere_2->object().setActive(false);
    engine().tweens().scaleTo(Ref<SceneObject>(&object()), 0.0f, kDisappearSec).linkTo(*this);
}

}  // namespace tq
