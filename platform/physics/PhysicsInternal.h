#pragma once
// The Bullet side of the physics world. Included only by platform/Physics*.cpp: no game
// code sees a Bullet type.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/BlockCache.h"
#include "platform/physics/FlatIndex.h"
#include "platform/physics/Physics.h"

namespace tq {

class Log;

namespace physics_detail {

struct Entry;

// One Bullet collision object: the rigid body of an object, one of its static colliders,
// or one of its triggers. Its user pointer points back here.
// What the step's contact pass reads of it comes first, in one cache line.
struct Part {
    enum class Kind : uint8_t { Body, Static, Trigger };
    Kind kind = Kind::Static;
    bool dynamic = false;  // a dynamic rigid body (only for Kind::Body)
    bool hasBody = false;  // the object or an ancestor has a rigid body in the world
    bool compound = false;
    bool awake = false;  // a static or trigger part in Impl::awakeStatics
    int layer = 0;  // 0..31
    Entry* entry = nullptr;
    // The entry's object, nullptr once it is destroyed (as Entry::object).
    SceneObject* sceneObject = nullptr;
    // The first of colliders (the only one when not compound).
    Collider* collider = nullptr;
    std::unique_ptr<btCollisionObject> object;  // a btRigidBody for Kind::Body
    // Parts of one owner never pair: the object with the nearest rigid body at or above
    // this one (a trigger child of the ball belongs to the ball), else the entry itself.
    const void* owner = nullptr;
    // Colliders by compound child index (a compound only: otherwise `collider` is the one).
    std::vector<Collider*> colliders;
    btTransform offset = btTransform::getIdentity();  // object transform -> part transform
    // Boxes and spheres come from the world's ShapeCache; a compound is the part's own.
    std::shared_ptr<btCollisionShape> shape;
    std::vector<std::shared_ptr<btCollisionShape>> childShapes;
    uint64_t movedStep = 0;

    ~Part() { object.reset(); }  // before the shapes it points to

    // A scene load makes and frees one per collider by the hundred.
    static void* operator new(std::size_t size) { return blocks::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { blocks::release(p, size); }

    btRigidBody* body() const { return kind == Kind::Body ? static_cast<btRigidBody*>(object.get()) : nullptr; }
    Collider* colliderAt(int childIndex) const {
        if (!compound) return collider;
        return childIndex >= 0 && childIndex < static_cast<int>(colliders.size()) ? colliders[static_cast<size_t>(childIndex)]
                                                                                : nullptr;
    }
};

// Everything the world knows about one scene object with physics components.
struct Entry {
    SceneObject* object = nullptr;  // nullptr once the object is destroyed
    RigidBody* body = nullptr;      // registered rigid body (enabled, active)
    // Registered colliders; kept blocks, like the entry itself: a load makes one of each
    // for every obstacle.
    std::vector<Collider*, blocks::Allocator<Collider*>> colliders;
    std::vector<std::unique_ptr<Part>> parts;
    Part* bodyPart = nullptr;
    bool dirty = false;
    bool built = false;
    int layer = 0;  // the object's layer when built (may lie outside 0..31)
    const SceneObject* parent = nullptr;  // the object's parent when built
    // The transform last pushed to or read from the world.
    Vec3 position{};
    Quat rotation{};
    Vec3 scale{1, 1, 1};
    // The object's local transform and its parent's world pose behind `position`: while
    // neither changes, the world pose is not composed again.
    Vec3 keyLocalPosition{};
    Quat keyLocalRotation{};
    Vec3 keyLocalScale{};
    Vec3 keyParentPosition{};
    Quat keyParentRotation{};
    Vec3 keyParentScale{};
    bool keyValid = false;
    size_t index = 0;          // place in Impl::entries
    size_t dynamicIndex = SIZE_MAX;  // place in Impl::dynamicEntries
    float ccdRadius = 0.5f;    // smallest half size of the body's solid shapes

    static void* operator new(std::size_t size) { return blocks::allocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { blocks::release(p, size); }
};

// What a side of a pair was last found to do with onContactStay: the component count
// when all its components left it empty (0: not found so) and the scene's state version
// then, or the place of a component that does not.
struct StayEars {
    uint32_t silentAt = 0;
    uint32_t hearer = UINT32_MAX;
    uint64_t silentVersion = 0;
};

// One contact or trigger pair the world currently reports as touching.
struct Pair {
    Collider* a = nullptr;  // side of the manifold's first body when found
    Collider* b = nullptr;
    SceneObject* objectA = nullptr;
    SceneObject* objectB = nullptr;
    bool trigger = false;
    bool announced = false;  // begin/enter delivered (an end is owed)
    bool alive = false;
    uint32_t generation = 0;
    uint64_t seenStep = 0;
    // The step it was last seen with both objects at rest (0: not at rest then).
    uint64_t restStep = 0;
    // What each side's components were last found to do with onContactStay.
    StayEars earsA;
    StayEars earsB;
    Vec3 point{};
    Vec3 normal{};  // from b towards a
    Vec3 relativeVelocity{};  // velocity of a minus b
};

enum class ReportKind : uint8_t { Begin, Stay, End, Enter, Exit };

struct PairKey {
    const Collider* lo;
    const Collider* hi;
    bool operator==(const PairKey&) const = default;
};

struct PairKeyHash {
    uint64_t operator()(const PairKey& k) const {
        return mixBits(reinterpret_cast<uintptr_t>(k.lo) * 0x9E3779B97F4A7C15ull ^
                       reinterpret_cast<uintptr_t>(k.hi) * 0xC2B2AE3D27D4EB4Full);
    }
};
struct PointerHash {
    uint64_t operator()(const void* p) const { return mixBits(reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull); }
};
using PairIndex = FlatIndex<PairKey, uint32_t, PairKeyHash>;
using EntryIndex = FlatIndex<const SceneObject*, Entry*, PointerHash>;

// One Bullet shape for every box of the same half extents and margin, and every sphere of
// the same radius: a level of identical obstacles then has one shape in the cache, not one
// per obstacle. Shapes are never changed once made, so a shared one acts as its own would.
// A shape lives while a part holds it.
class ShapeCache {
public:
    std::shared_ptr<btCollisionShape> box(btVector3 halfExtents, float margin);
    std::shared_ptr<btCollisionShape> sphere(float radius);

private:
    // The shape kind and its sizes' bit patterns.
    using Key = std::array<uint32_t, 5>;
    std::shared_ptr<btCollisionShape> find(const Key& key);
    std::map<Key, std::weak_ptr<btCollisionShape>> shapes_;
};

// Bullet's world with one addition: the predictive contacts of continuous collision serve
// the solver of one step only, yet Bullet keeps them among the manifolds until the next
// step and does not drop them when one of their bodies is removed. Dropped right after
// each step, the manifold list holds the broadphase's pairs alone.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void dropPredictiveContacts() { releasePredictiveContacts(); }
};

// Layers, body kinds and objects decide which broadphase pairs exist at all.
class PairFilter final : public btOverlapFilterCallback {
public:
    explicit PairFilter(const uint32_t* matrix) : matrix_(matrix) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

private:
    const uint32_t* matrix_;
};

}  // namespace physics_detail

struct PhysicsWorld::Impl {
    using Entry = physics_detail::Entry;
    using Part = physics_detail::Part;
    using Pair = physics_detail::Pair;

    Impl(Engine& engine, PhysicsWorld& owner);
    ~Impl();

    // ---- registration (component hooks)
    Entry& entryFor(SceneObject& object);
    void attachCollider(Collider& c);
    void detachCollider(Collider& c);
    void attachBody(RigidBody& b);
    void detachBody(RigidBody& b);
    void markDirty(Entry& e);
    void queueForce(RigidBody& b);

    // ---- stepping
    void step(float dtSec);
    void syncTransforms();
    void processDirty();
    void rebuild(Entry& e);
    void removeParts(Entry& e);
    void destroyEntry(Entry* e);
    void pushTransform(Entry& e, bool moveBody);
    void applyForces();
    void settleStatics();
    void clearTriggerPoints();
    void writeBack();
    void collectReports();
    void deliver();
    void applyMatrixChange();

    // ---- pairs
    uint32_t pairFor(Collider* a, Collider* b, SceneObject* oa, SceneObject* ob, bool trigger, bool& isNew);
    void freePair(uint32_t slot);
    // Ends every pair of c: owed ends are queued for the next report (or delivered now to
    // the surviving side when the object is being destroyed).
    void endPairsOf(Collider& c);
    void deliverEnd(Pair& p, bool toA, bool toB);
    void flushEndsOf(SceneObject& destroyed);

    Engine& engine;
    PhysicsWorld& owner;
    uint32_t matrix[kLayerCount];
    btVector3 gravity{0, -9.81f, 0};

    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<physics_detail::DynamicsWorld> world;
    std::unique_ptr<physics_detail::PairFilter> filter;
    physics_detail::ShapeCache shapes;

    physics_detail::EntryIndex byObject;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<Entry*> dynamicEntries;
    // Their Bullet bodies, in the same order: the write-back asks each whether it moved
    // without touching the entries of those at rest.
    std::vector<btRigidBody*> dynamicBodies;
    std::vector<Entry*> dirtyEntries;
    std::vector<Entry*> dirtyBatch;  // the entries processDirty is rebuilding
    // What rebuild sorts an object's colliders into, kept from one entry to the next.
    std::vector<Collider*> solidColliders, triggerColliders;
    std::vector<Part*> awakeStatics;
    // Bodies with forces added since the last step, each once. Plain pointers, not Refs: 300
    // obstacles lift themselves every step, and a Ref each would copy a life token; a body
    // removes itself when freed.
    std::vector<RigidBody*> forced;
    int bodyParts = 0;

    std::vector<Pair> pairs;
    std::vector<uint32_t> freePairs;
    physics_detail::PairIndex pairIndex;
    int livePairs = 0;
    // Ends owed for pairs that ended outside a step (a collider left the world).
    std::vector<Pair> queuedEnds;

    struct Event {
        using Kind = physics_detail::ReportKind;
        Kind kind;
        uint32_t slot;
        uint32_t generation;
    };
    std::vector<Event> events;
    std::vector<Pair> endedThisStep;
    std::vector<Pair>* deliveringEnds = nullptr;  // the ends being delivered now
    // What deliver() works through, kept so that a step allocates nothing once warm.
    std::vector<Pair> deliveryEnds;
    std::vector<Event> deliveryEvents;
    bool delivering = false;
    uint64_t stepCount = 0;
    // The first step looks at every entry; later ones at those of moved objects.
    bool fullSync = true;
    std::vector<Entry*> syncList;
};

}  // namespace tq
