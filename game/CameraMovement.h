#pragma once
// Carries the main camera forward by the environment spacing at each stage hand-over and
// tells the level manager when it has arrived.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

class CameraMovement : public Component {
public:
    static constexpr float kMoveSec = 1.0f;
    // The scene object every level scene has as its camera.
    static constexpr const char* kMainCameraName = "Main Camera";

    // Copied from the environment manager before the first frame.
    float offsetZ = 0.0f;

    // A 1 s move of the camera's world z by offsetZ; its end calls OnCameraMoved().
    void MoveCamera();
    void OnCameraMoved();

    SceneObject* mainCameraObject() const { return mainCamera.get(); }

    std::string_view typeName() const override { return "CameraMovement"; }
    void fields(FieldReader& f) override { f.field("offsetZ", offsetZ); }
    void onStart() override;

private:
    Ref<SceneObject> mainCamera;
};

}  // namespace tq
