#pragma once
// A hostile object in a level: the ball touching it loses the level. It plays the explosion
// sound, marks the result as lost, shrinks the ball away, reports the failure, ends the game,
// plays its burst and vibrates. It has no movement of its own; each enemy acts alone.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Routine.h"

namespace tq {

class ParticleEffect;

class Enemy : public Component {
public:
    // The burst object is always the enemy's third child.
    static constexpr size_t kBurstChildIndex = 2;
    static constexpr float kBallShrinkSec = 0.25f;
    static constexpr float kDisappearSec = 0.4f;
    static constexpr float kAuraBurstSpeed = 2.0f;
    static constexpr int kHitVibrationMs = 200;

    // Shown when the ball is hit; replaced by the third child each time the enemy is enabled.
    Ref<SceneObject> FX_Burst;
    // The idle aura effects. Left unset by a file, they are the first two effects among the
    // enemy's own children other than the burst: enemies come as copies inside level
    // templates, where a link by path could not tell one enemy's aura from another's.
    Ref<ParticleEffect> FX_MagnetSphere_1;
    Ref<ParticleEffect> FX_MagnetSphere_2;

    // Shows the burst and plays both auras at double speed.
    void DeathBurst();
    // Waits, hides the auras, then shrinks the enemy away (it stays active at scale 0).
    // Started by scene controls or animation events only.
    Routine DisappearSelf(double waitTime);

    std::string_view typeName() const override { return "Enemy"; }
    void fields(FieldReader& f) override {
        f.field("FX_Burst", FX_Burst);
        f.field("FX_MagnetSphere_1", FX_MagnetSphere_1);
        f.field("FX_MagnetSphere_2", FX_MagnetSphere_2);
    }
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onEnable() override;
    void onContactBegin(const Collision& collision) override;

private:
    void hit(SceneObject& ball);
};

}  // namespace tq
