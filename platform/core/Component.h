#pragma once
// Components: behaviour attached to a scene object. The engine calls the hooks below at
// fixed moments (see the frame loop comment in Engine.h):
//   onCreate      once, when the object is created (scene load or template copy)
//   onEnable      when the component becomes active in the hierarchy (also right after onCreate)
//   onStart       once, before its first frame step, in the order of the start order table
//   onPhysicsStep every fixed physics step
//   onFrame       every frame
//   onDisable     when it stops being active in the hierarchy (its routines are stopped)
//   onDestroy     once, when the object is really destroyed (end of frame)
//   onQuit        when the application quits
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class SceneObject;
class Scene;
class Engine;
struct Collision;
class Collider;
class FieldReader;

class Component : public Lifetime {
public:
    virtual ~Component() = default;

    // The registry name of the component's type ("LevelManager").
    virtual std::string_view typeName() const = 0;
    // Lists the fields a scene or template file may set (see Fields.h).
    virtual void fields(FieldReader&) {}

    virtual void onCreate() {}
    virtual void onEnable() {}
    virtual void onStart() {}
    // The base versions of the per-step hooks note that the type leaves them empty, so the
    // scene stops calling them (see Scene::runFrame).
    virtual void onPhysicsStep() { unusedHooks_ |= kUnusedPhysicsStep; }
    virtual void onFrame() { unusedHooks_ |= kUnusedFrame; }
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onQuit() {}
    // Physics reports (the world issue's Bullet layer calls these).
    virtual void onContactBegin(const Collision&) {}
    virtual void onContactStay(const Collision&) { unusedHooks_ |= kUnusedContactStay; }
    virtual void onContactEnd(const Collision&) {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onTriggerExit(Collider&) {}
    // The pointer pressed this object's collider (or UI rect).
    virtual void onPressed() {}
    // An operation bound from scene data (platform/ui/Actions.h) by name. Returns false when the
    // component has no such operation. value: a slider's value, a toggle's 1 or 0, else 0.
    virtual bool callAction(std::string_view /*operation*/, float /*value*/) { return false; }

    SceneObject& object() const { return *object_; }
    Scene& scene() const;
    Engine& engine() const;

    // A disabled component gets no hooks but onDisable/onEnable; its object stays as it is.
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    // Enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }
    // Whether the type has been seen to leave onContactStay empty (the physics layer then
    // skips building stay reports for it).
    bool leavesContactStayEmpty() const { return unusedHooks_ & kUnusedContactStay; }

    // Starts a routine owned by this component (runs at once to its first wait).
    void startRoutine(Routine routine);
    void stopAllRoutines();

private:
    friend class SceneObject;
    friend class Scene;
    enum : uint8_t { kUnusedFrame = 1, kUnusedPhysicsStep = 2, kUnusedContactStay = 4 };
    SceneObject* object_ = nullptr;
    int startOrder_ = 0;         // from the registry, read once
    bool startOrderKnown_ = false;
    uint8_t unusedHooks_ = 0;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // onEnable delivered and not yet matched by onDisable
};

}  // namespace tq
