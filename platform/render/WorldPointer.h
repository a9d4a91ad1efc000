#pragma once
// Presses on the world: the primary pointer going down where no UI takes it casts a ray
// from the camera (CameraView.h) into the physics world, and the components of the object
// whose collider it hits first (triggers included) get onPressed. UI first, then the world:
// a press that UiInput gives to a canvas never reaches a collider behind it.
//
// An engine module; it must run after UiInput in the module order (it reads whether the
// press of this frame went to the UI). Runs on the frame loop's thread.
#include "platform/core/Engine.h"
#include "platform/core/Ref.h"

namespace tq {

class SceneObject;
class UiInput;

class WorldPointer : public EngineModule {
public:
    // Adds itself to the engine; the destructor takes it out again.
    WorldPointer(Engine& engine, UiInput& ui);
    ~WorldPointer() override;
    WorldPointer(const WorldPointer&) = delete;
    WorldPointer& operator=(const WorldPointer&) = delete;

    // The object the last world press hit (empty: none, or it is gone).
    SceneObject* lastPressed() const { return lastPressed_.get(); }

    void beginFrame() override;

private:
    Engine& engine_;
    UiInput& ui_;
    Ref<SceneObject> lastPressed_;
};

}  // namespace tq
