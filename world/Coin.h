#pragma once
// A spinning coin lying in a level. The ball picks it up on touch: a sound, a small effect
// and one coin more on the balance, stored at once.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"

namespace tq {

class Coin : public Component {
public:
    // Pickup effect, copied into the scene at the coin's position.
    TemplateRef CoinFx;
    // Spin about the coin's own x axis, degrees per second.
    float RotationSpeed = 180.0f;

    std::string_view typeName() const override { return "Coin"; }
    void fields(FieldReader& f) override {
        f.field("CoinFx", CoinFx);
        f.field("RotationSpeed", RotationSpeed);
    }
    void onEnable() override;
    void onFrame() override;
    // A coin may use a solid or a trigger collider: both lead to the same pickup.
    void onContactBegin(const Collision& collision) override;
    void onTriggerEnter(Collider& other) override;

private:
    void touched(SceneObject& other);
    void pickUp();
};

}  // namespace tq
