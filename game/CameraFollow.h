#pragma once
// A smooth-follow camera behaviour: closes part of the z gap to a target each physics step
// and looks at it. x and y of the follower stay as they are.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

class CameraFollow : public Component {
public:
    Ref<SceneObject> target;
    // Share of the z gap closed per physics step, clamped to [0, 1] when used.
    float smoothSpeed = 0.125f;
    // Only z is used.
    Vec3 offset{};

    std::string_view typeName() const override { return "CameraFollow"; }
    void fields(FieldReader& f) override {
        f.field("target", target);
        f.field("smoothSpeed", smoothSpeed);
        f.field("offset", offset);
    }
    void onPhysicsStep() override;
};

}  // namespace tq
