/*
 * Turns a primary press that the UI did not take into onPressed calls on the object its camera ray
 * hits first.
 */
#include "platform/render/WorldPointer.h"

#include "platform/render/CameraView.h"
#include "platform/core/Input.h"
#include "platform/physics/Physics.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiInput.h"

namespace tq {

WorldPointer::WorldPointer(Engine& engine, UiInput& ui) : engine_(engine), ui_(ui) { engine_.addModule(this); }

WorldPointer::~WorldPointer() { engine_.removeModule(this); }

void WorldPointer::beginFrame() {
    const Input& in = engine_.input();
    if (!in.pointerDown() || ui_.pointerOverUi()) return;
    PhysicsWorld* world = PhysicsWorld::of(engine_);
    if (!world) return;
    const CameraView view = CameraView::of(engine_.scene());
    const auto hit = world->raycast(view.eye, view.rayThrough(in.pointerPosition()), view.farClip);
    // A press that hits nothing usable leaves lastPressed_ as it was.
    if (!hit || !hit->object || hit->object->isDestroyPending()) return;
    // Held by Ref, so the loop can stop once a hook has made the object go away.
    Ref<SceneObject> target = hit->object;
    lastPressed_ = target;
    // Index loop: a hook may add components to the object, or hide it.
    for (size_t i = 0; target && i < target->components().size(); ++i) {
        Component* c = target->components()[i].get();
        if (c->isActiveAndEnabled()) c->onPressed();
    }
}

}  // namespace tq
