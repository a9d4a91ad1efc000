#include "world/Tutorial.h"

#include "game/GameManager.h"
#include "platform/core/Engine.h"

namespace tq {

void Tutorial::onStart() {
    offsetZ = kFirstOffsetZ;
    if (!hand) return;
    TweenManager& tw = engine().tweens();
    // Built once: it keeps running while the tutorial is hidden, so the hand reappears in
    // mid-sweep.
    infiniteTween = tw.sequence();
    for (float x : {-kSweepHalfWidth, 0.0f, kSweepHalfWidth, 0.0f})
        infiniteTween.append(tw.moveLocalAxisTo(hand, Axis::X, x, kSweepStepSec));
    infiniteTween.setLoops(-1, LoopType::Restart).linkTo(*this);
}

void Tutorial::MoveForward() {
    TweenManager& tw = engine().tweens();
    // Both targets are taken before the doubling: 55.5, then 111.
    if (GameManager::Instance && GameManager::Instance->ConfettiExplosion)
        tw.moveAxisTo(GameManager::Instance->ConfettiExplosion, Axis::Z, offsetZ, 0.0f).linkTo(*this);
    tw.moveAxisTo(Ref<SceneObject>(&object()), Axis::Z, offsetZ, 0.0f).linkTo(*this).onComplete([this] {
        object().setActive(true);
    });
    offsetZ *= 2.0f;
}

}  // namespace tq
