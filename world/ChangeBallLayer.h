#pragma once
// A trigger volume that moves the ball and the enemies into one physics layer while they are
// inside it and into another when they leave; the scene's layer matrix gives that its effect
// (a gate only the ball passes, a floor the enemies fall through).
#include <cstdint>

#include "platform/core/Component.h"

namespace tq {

class ChangeBallLayer : public Component {
public:
    // Physics layers 0..31.
    int32_t LayerOnEnter = 0;
    int32_t LayerOnExit = 0;

    std::string_view typeName() const override { return "ChangeBallLayer"; }
    void fields(FieldReader& f) override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
};

}  // namespace tq
