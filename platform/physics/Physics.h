#pragma once
// Rigid-body physics: colliders, rigid bodies and the world that steps them.
//
// Units: positions and sizes in world units, velocities in world units per second,
// angular velocities in radians per second about the world axes, masses in mass units,
// forces in mass·units/s², impulses in mass·units/s.
//
// How a scene object takes part:
//   - Colliders (BoxCollider, SphereCollider) give it a shape. They are in the world while
//     they are enabled and their object is active in the hierarchy.
//   - A RigidBody on the same object makes its colliders move: dynamic (simulated) or
//     kinematic (follows the object's transform, pushes dynamic bodies, is not pushed).
//     Colliders without a RigidBody on their own object are static; a static collider that
//     is moved through its transform is moved in the world too, without velocity.
//   - A RigidBody simulates the solid colliders of its own object. Colliders on children
//     without a RigidBody of their own follow their transform (a trigger child of the ball
//     moves with the ball) and count as the ancestor body's: they never pair with it, and
//     a trigger among them reports static colliders too. A RigidBody whose object has no
//     enabled solid collider is not simulated (its trigger colliders still report).
//
// When things happen (see the frame loop in Engine.h): each fixed step, after every
// component's onPhysicsStep, the world
//   1. takes in what changed since the last step: colliders and bodies enabled or
//      disabled, shape, layer, kinematic and gravity changes, transforms set by game code
//      (a dynamic body whose transform was set is moved there, keeping its velocity),
//   2. applies the forces and impulses added since the last step,
//   3. steps the simulation once by the fixed step length,
//   4. writes the new positions and rotations of moving dynamic bodies to their objects,
//   5. reports contacts and triggers, derived once from the step's contact manifolds, to
//      every active, enabled component of BOTH objects.
// Setters may be called at any time from the main thread, also from inside a report.
// Contacts are found from the positions at the start of the step, so a body moved into a
// trigger by game code reports the enter in the very next step.
//
// Reports:
//   onContactBegin   the first step two solid colliders touch (at most kContactOffset apart)
//   onContactStay    every later step while they touch (also while both rest asleep)
//   onContactEnd     the first step they no longer touch, or the step after one of them
//                    was disabled or its object deactivated. When an object is destroyed,
//                    the other side gets its end at once (at the end of the frame, while
//                    the destroyed object's pointers are still valid); the destroyed side
//                    gets none.
//   onTriggerEnter/onTriggerExit   the same rules for a pair of which at least one
//                    collider is a trigger; triggers report exact overlaps and push nothing.
// A pair needs a RigidBody on at least one side; two solid colliders need a dynamic body
// on at least one side; colliders of one body never pair; layers the scene's collision
// matrix ignores never pair. Reports arrive in the same order on every run of the same
// scene: ends first, then begins and stays.
//
// Cost: each step compares every collider object's world transform with the last one
// pushed (siblings share their parent's), so a resting level costs little more than its
// object count; resting bodies sleep and are not simulated.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class Collider;
class RigidBody;
class PhysicsWorld;
class ComponentRegistry;
namespace physics_detail {
struct Entry;
}

// What a contact report tells each side. Pointers are valid during the call only: keep a
// Ref<SceneObject> to hold on to the other object.
struct Collision {
    SceneObject* object = nullptr;     // the other object
    Collider* collider = nullptr;      // the other collider of the pair
    RigidBody* rigidBody = nullptr;    // the other object's rigid body, nullptr when static
    Collider* thisCollider = nullptr;  // this object's collider of the pair
    Vec3 point;                        // world position: mean of the touching points
    Vec3 normal;                       // unit, pointing from the other object towards this one
    Vec3 relativeVelocity;             // this body's velocity minus the other's, units/s
};

// A hit of PhysicsWorld::raycast.
struct RaycastHit {
    Collider* collider = nullptr;
    SceneObject* object = nullptr;
    Vec3 point;           // world position of the hit
    Vec3 normal;          // unit surface normal at the hit
    float distance = 0;   // from the ray's origin, world units
};

enum class ForceMode {
    Force,           // continuous, mass-dependent: acts over the next step (units: mass·u/s²)
    Acceleration,    // continuous, mass-independent (u/s²)
    Impulse,         // instant, mass-dependent (mass·u/s)
    VelocityChange,  // instant, mass-independent (u/s)
};

// ---------------------------------------------------------------------------------------
// Colliders. Scene fields: "isTrigger" (bool), "center" (Vec3, in the object's local
// space, scaled by its lossy scale), "friction" (float, 0.5; a pair uses the product),
// "bounciness" (float 0..1, 0; a pair uses the product). On a dynamic or kinematic body
// with several solid colliders the body uses the friction and bounciness of the first.
// Enable and disable with Component::setEnabled.
class Collider : public Component {
public:
    void fields(FieldReader& f) override;
    void onEnable() override;
    void onDisable() override;

    bool isTrigger() const { return isTrigger_; }
    // Takes effect at the next step; a trigger change ends the pair's current reports.
    void setTrigger(bool on);
    Vec3 center() const { return center_; }
    void setCenter(Vec3 localCenter);
    float friction() const { return friction_; }
    void setFriction(float f);
    float bounciness() const { return bounciness_; }
    void setBounciness(float b);

    // The RigidBody on the same object, nullptr for a static collider.
    RigidBody* attachedRigidBody() const;
    // In the world now (enabled, active, and a world exists).
    bool inWorld() const { return entry_ != nullptr && world_.get() != nullptr; }

protected:
    // The shape's size changed: the world rebuilds it at the next step.
    void shapeChanged();

private:
    friend class PhysicsWorld;
    bool isTrigger_ = false;
    Vec3 center_{};
    float friction_ = 0.5f;
    float bounciness_ = 0.0f;
    Ref<PhysicsWorld> world_;
    physics_detail::Entry* entry_ = nullptr;
};

// A box of `size` (local units, scaled by the object's lossy scale), centred on `center`.
// Scene field "size" (Vec3, default 1,1,1).
class BoxCollider final : public Collider {
public:
    std::string_view typeName() const override { return "BoxCollider"; }
    void fields(FieldReader& f) override;
    Vec3 size() const { return size_; }
    void setSize(Vec3 localSize);

private:
    Vec3 size_{1, 1, 1};
};

// A sphere of `radius` (local units, scaled by the largest axis of the lossy scale).
// Scene field "radius" (float, default 0.5).
class SphereCollider final : public Collider {
public:
    std::string_view typeName() const override { return "SphereCollider"; }
    void fields(FieldReader& f) override;
    float radius() const { return radius_; }
    void setRadius(float localRadius);

private:
    float radius_ = 0.5f;
};

// ---------------------------------------------------------------------------------------
// A rigid body. Scene fields: "mass" (float, 1), "drag" (float, 0), "angularDrag" (float,
// 0.05), "useGravity" (bool, true), "isKinematic" (bool, false), "constraints" (int bit mask
// of the kFreeze* values, 0), "continuousCollision" (bool, false).
// Velocity reads and writes act at once; the other settings take effect at the next step.
class RigidBody final : public Component {
public:
    // Constraint bits: axes the body may not move along or turn about.
    static constexpr int kFreezeNone = 0;
    static constexpr int kFreezePositionX = 1 << 1;
    static constexpr int kFreezePositionY = 1 << 2;
    static constexpr int kFreezePositionZ = 1 << 3;
    static constexpr int kFreezeRotationX = 1 << 4;
    static constexpr int kFreezeRotationY = 1 << 5;
    static constexpr int kFreezeRotationZ = 1 << 6;
    static constexpr int kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ;
    static constexpr int kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ;
    static constexpr int kFreezeAll = kFreezePosition | kFreezeRotation;

    ~RigidBody() override;
    std::string_view typeName() const override { return "RigidBody"; }
    void fields(FieldReader& f) override;
    void onEnable() override;
    void onDisable() override;

    // World units per second. Setting it wakes a resting body when the value changes;
    // frozen axes stay 0. A kinematic body's velocity follows its transform's motion.
    Vec3 velocity() const;
    void setVelocity(Vec3 unitsPerSec);
    // Radians per second about the world axes.
    Vec3 angularVelocity() const;
    void setAngularVelocity(Vec3 radPerSec);

    bool isKinematic() const { return isKinematic_; }
    // A kinematic body follows its object's transform each step (also when the object is
    // reparented, e.g. stuck under a moving ball) and ignores forces and gravity.
    void setKinematic(bool on);
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool on);
    float mass() const { return mass_; }
    void setMass(float mass);  // > 0; smaller values are raised to 1e-4
    // Linear damping per second: with no force a velocity v decays as v·e^(-drag·t).
    float drag() const { return drag_; }
    void setDrag(float perSec);
    float angularDrag() const { return angularDrag_; }
    void setAngularDrag(float perSec);

    int constraints() const { return constraints_; }
    // Freezing an axis also zeroes the velocity along it.
    void setConstraints(int freezeMask);
    bool freezeAll() const { return constraints_ == kFreezeAll; }
    void setFreezeAll(bool on) { setConstraints(on ? kFreezeAll : kFreezeNone); }

    // Sweeps fast dynamic bodies so that they do not tunnel through thin colliders.
    bool continuousCollision() const { return continuousCollision_; }
    void setContinuousCollision(bool on);

    // Force and Acceleration act during the next step and do not wake a resting body (like
    // gravity); Impulse and VelocityChange are applied at the start of the next step and
    // wake it. A kinematic body ignores all of them.
    void addForce(Vec3 v, ForceMode mode = ForceMode::Force);

    // Moves the object to a world position / rotation: a kinematic body sweeps there in the
    // next step (pushing what is in the way); a dynamic body is placed there, keeping its
    // velocity.
    void movePosition(Vec3 worldPosition);
    void moveRotation(Quat worldRotation);

    // A resting body is asleep: it is not simulated until something touches or wakes it.
    bool isSleeping() const;
    void wakeUp();

private:
    friend class PhysicsWorld;
    bool isKinematic_ = false;
    bool useGravity_ = true;
    bool continuousCollision_ = false;
    float mass_ = 1.0f;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    int constraints_ = kFreezeNone;
    // Values kept while the body is not in the world.
    Vec3 velocity_{};
    Vec3 angularVelocity_{};
    // Added since the last step (force in mass·u/s², impulse in mass·u/s).
    Vec3 pendingForce_{};
    Vec3 pendingImpulse_{};
    bool hasPendingForce_ = false;
    // Listed in the world's forced bodies until the next step applies them.
    bool inForceList_ = false;
    Ref<PhysicsWorld> world_;
    physics_detail::Entry* entry_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// The world. The composition root creates one per engine, adds it with
// Engine::addModule before the first scene loads, and keeps it alive until the engine is
// gone (or removes it first). Gravity and the layer matrix come from the scene settings.
class PhysicsWorld final : public EngineModule, public Lifetime {
public:
    static constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
    static constexpr int kLayerCount = 32;
    // Solid colliders at most this far apart count as touching (world units).
    static constexpr float kContactOffset = 0.01f;

    // Reads gravity and the layer matrix from engine.settings(); does not add itself.
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The world added to the engine, nullptr when there is none.
    static PhysicsWorld* of(Engine& engine);

    // EngineModule
    void physicsStep(float dtSec) override;
    void sceneSettingsChanged(const SceneSettings& settings) override;
    void objectDestroyed(SceneObject& object) override;

    // The closest collider hit by a ray (direction need not be unit length) within
    // maxDistance, on a layer in layerMask. Sees the world as of the last step, plus
    // colliders enabled since. Triggers are hit unless hitTriggers is false.
    std::optional<RaycastHit> raycast(Vec3 origin, Vec3 direction,
                                      float maxDistance = std::numeric_limits<float>::infinity(),
                                      uint32_t layerMask = kAllLayers, bool hitTriggers = true);

    Vec3 gravity() const;
    void setGravity(Vec3 unitsPerSec2);
    // The layer matrix (layers 0..31). A change applies to pairs from the next step.
    bool layersCollide(int layerA, int layerB) const;
    void setLayersCollide(int layerA, int layerB, bool collide);

    struct Stats {
        int collisionObjects = 0;  // Bullet objects in the world (bodies, statics, triggers)
        int rigidBodies = 0;       // simulated bodies (dynamic and kinematic)
        int awakeBodies = 0;       // simulated bodies not asleep
        int manifolds = 0;         // contact manifolds of the last step
        int touchingPairs = 0;     // contact and trigger pairs reported as touching
        uint64_t steps = 0;        // steps taken
    };
    Stats stats() const;

private:
    friend class Collider;
    friend class RigidBody;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Registers "BoxCollider", "SphereCollider" and "RigidBody".
void registerPhysicsComponents(ComponentRegistry& registry);

}  // namespace tq
