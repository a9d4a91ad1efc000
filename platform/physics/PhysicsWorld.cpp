// The physics world on Bullet: one Bullet step per fixed step, contacts and triggers
// derived once per step from the contact manifolds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/PhysicsInternal.h"

namespace tq {

using physics_detail::Entry;
using physics_detail::Pair;
using physics_detail::PairKey;
using physics_detail::Part;

namespace {

// Smallest half size of a shape: smaller ones make inertia and contact normals degenerate.
constexpr float kMinHalfSize = 1e-3f;
constexpr float kBoxMargin = 0.04f;
// Below these speeds for two seconds a body falls asleep (units/s, rad/s).
constexpr float kSleepLinearSpeed = 0.15f;
constexpr float kSleepAngularSpeed = 0.15f;
// A static collider or trigger moved by game code stays awake this many steps, so that
// resting bodies around it are tested against its new place.
constexpr uint64_t kStaticAwakeSteps = 2;
constexpr float kMaxRayLength = 1e5f;

btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 toVec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat toQuat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

// One level of the scene's transform composition (the same as SceneObject::position()
// and friends): a child's world transform from its parent's.
struct WorldPose {
    Vec3 pos{};
    Quat rot{};
    Vec3 scale{1, 1, 1};
};
inline WorldPose compose(const WorldPose& parent, const SceneObject& child) {
    return {parent.pos + parent.rot * child.localPosition().scaled(parent.scale),
            (parent.rot * child.localRotation()).normalized(), parent.scale.scaled(child.localScale())};
}

WorldPose worldPose(const SceneObject& o) {
    constexpr int kMaxDepth = 64;
    const SceneObject* chain[kMaxDepth];
    int n = 0;
    for (const SceneObject* x = &o; x; x = x->parent()) {
        if (n == kMaxDepth) return {o.position(), o.rotation(), o.lossyScale()};
        chain[n++] = x;
    }
    WorldPose w;
    for (int i = n - 1; i >= 0; --i) w = compose(w, *chain[i]);
    return w;
}

// Siblings share their parent's pose: one sync pass computes it once for a run of them.
class PoseCache {
public:
    // o must have a parent.
    const WorldPose& parentOf(const SceneObject& o) {
        if (o.parent() != parent_) {
            parent_ = o.parent();
            parentPose_ = worldPose(*parent_);
        }
        return parentPose_;
    }

private:
    const SceneObject* parent_ = nullptr;
    WorldPose parentPose_;
};

bool samePose(const Entry& e, const WorldPose& parent, const SceneObject& o) {
    return e.keyValid && o.localPosition() == e.keyLocalPosition && o.localRotation() == e.keyLocalRotation &&
           o.localScale() == e.keyLocalScale && parent.pos == e.keyParentPosition &&
           parent.rot == e.keyParentRotation && parent.scale == e.keyParentScale;
}

void rememberPose(Entry& e, const WorldPose& parent, const SceneObject& o) {
    e.keyLocalPosition = o.localPosition();
    e.keyLocalRotation = o.localRotation();
    e.keyLocalScale = o.localScale();
    e.keyParentPosition = parent.pos;
    e.keyParentRotation = parent.rot;
    e.keyParentScale = parent.scale;
    e.keyValid = true;
}

Vec3 absVec(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

float maxAbs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Bullet damping keeps (1 - d)^dt of the velocity each step; drag k keeps e^(-k·dt).
float dampingFromDrag(float perSec) { return 1.0f - std::exp(-std::max(0.0f, perSec)); }

Part* partOf(const btCollisionObject* o) { return o ? static_cast<Part*>(o->getUserPointer()) : nullptr; }

}  // namespace

namespace physics_detail {

namespace {
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}
}  // namespace

std::shared_ptr<btCollisionShape> ShapeCache::find(const Key& key) {
    auto it = shapes_.find(key);
    return it == shapes_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<btCollisionShape> ShapeCache::box(btVector3 h, float margin) {
    const Key key{BOX_SHAPE_PROXYTYPE, bitsOf(h.x()), bitsOf(h.y()), bitsOf(h.z()), bitsOf(margin)};
    if (auto shape = find(key)) return shape;
    std::shared_ptr<btBoxShape> box(new btBoxShape(h));  // Bullet's aligned allocation
    box->setMargin(margin);
    shapes_[key] = box;
    return box;
}

std::shared_ptr<btCollisionShape> ShapeCache::sphere(float radius) {
    const Key key{SPHERE_SHAPE_PROXYTYPE, bitsOf(radius), 0, 0, 0};
    if (auto shape = find(key)) return shape;
    std::shared_ptr<btSphereShape> sphere(new btSphereShape(radius));
    shapes_[key] = sphere;
    return sphere;
}

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    const Part* a = partOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const Part* b = partOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (!a || !b || a->owner == b->owner) return false;
    if (!(matrix_[a->layer] & (1u << b->layer))) return false;
    if (a->kind == Part::Kind::Trigger || b->kind == Part::Kind::Trigger) return a->hasBody || b->hasBody;
    return a->dynamic || b->dynamic;
}

}  // namespace physics_detail

// ---------------------------------------------------------------------------------------

PhysicsWorld::Impl::Impl(Engine& e, PhysicsWorld& o) : engine(e), owner(o) {
    engine.scene().setTrackMoves(true);
    std::fill(std::begin(matrix), std::end(matrix), 0xFFFFFFFFu);
    config = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    world = std::make_unique<physics_detail::DynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    filter = std::make_unique<physics_detail::PairFilter>(matrix);
    broadphase->getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    // Only awake objects get new bounds each step; moved static ones are updated by us.
    world->setForceUpdateAllAabbs(false);
}

PhysicsWorld::Impl::~Impl() {
    // Components may already be gone (an engine torn down without hooks): only Bullet
    // objects are touched here.
    for (auto& e : entries)
        for (auto& p : e->parts) {
            if (btRigidBody* b = p->body())
                world->removeRigidBody(b);
            else
                world->removeCollisionObject(p->object.get());
        }
    entries.clear();
    world.reset();
}

Entry& PhysicsWorld::Impl::entryFor(SceneObject& object) {
    if (Entry* const* found = byObject.find(&object)) return **found;
    auto owned = std::make_unique<Entry>();
    Entry* e = owned.get();
    e->object = &object;
    e->index = entries.size();
    entries.push_back(std::move(owned));
    byObject.insert(&object, e);
    return *e;
}

void PhysicsWorld::Impl::markDirty(Entry& e) {
    if (e.dirty) return;
    e.dirty = true;
    dirtyEntries.push_back(&e);
}

void PhysicsWorld::Impl::attachCollider(Collider& c) {
    if (c.entry_) return;
    Entry& e = entryFor(c.object());
    e.colliders.push_back(&c);
    c.entry_ = &e;
    c.world_ = &owner;
    markDirty(e);
}

void PhysicsWorld::Impl::detachCollider(Collider& c) {
    Entry* e = c.entry_;
    if (!e) return;
    std::erase(e->colliders, &c);
    c.entry_ = nullptr;
    endPairsOf(c);
    markDirty(*e);
}

void PhysicsWorld::Impl::attachBody(RigidBody& b) {
    if (b.entry_) return;
    Entry& e = entryFor(b.object());
    if (e.body && e.body != &b) {
        engine.log().error("\"" + b.object().path() + "\" has two rigid bodies; the second is ignored");
        return;
    }
    e.body = &b;
    b.entry_ = &e;
    b.world_ = &owner;
    markDirty(e);
}

void PhysicsWorld::Impl::detachBody(RigidBody& b) {
    Entry* e = b.entry_;
    if (!e) return;
    if (e->bodyPart) {
        btRigidBody* rb = e->bodyPart->body();
        b.velocity_ = toVec(rb->getLinearVelocity());
        b.angularVelocity_ = toVec(rb->getAngularVelocity());
    }
    b.pendingForce_ = b.pendingImpulse_ = {};
    b.hasPendingForce_ = false;
    e->body = nullptr;
    b.entry_ = nullptr;
    markDirty(*e);
}

void PhysicsWorld::Impl::queueForce(RigidBody& b) {
    if (b.hasPendingForce_) return;
    b.hasPendingForce_ = true;
    // A body whose forces were dropped by a detach may still be listed.
    if (b.inForceList_) return;
    b.inForceList_ = true;
    forced.push_back(&b);
}

// ---------------------------------------------------------------------------------------
// Building Bullet objects

namespace {

std::shared_ptr<btCollisionShape> makeShape(physics_detail::ShapeCache& shapes, const Collider& c, Vec3 scale,
                                            float& minHalf) {
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        Vec3 h = absVec(box->size().scaled(scale)) * 0.5f;
        h = {std::max(h.x, kMinHalfSize), std::max(h.y, kMinHalfSize), std::max(h.z, kMinHalfSize)};
        float smallest = std::min({h.x, h.y, h.z});
        minHalf = smallest;
        // The margin lies inside the box; a thin box gets a thinner one.
        return shapes.box(toBt(h), std::min(kBoxMargin, smallest * 0.2f));
    }
    auto* sphere = dynamic_cast<const SphereCollider*>(&c);
    float r = std::max(kMinHalfSize, sphere ? std::fabs(sphere->radius()) * maxAbs(scale) : kMinHalfSize);
    minHalf = r;
    return shapes.sphere(r);
}

void applyCcd(btRigidBody* rb, bool on, float radius) {
    rb->setCcdMotionThreshold(on ? radius * 0.5f : 0.0f);
    rb->setCcdSweptSphereRadius(on ? radius * 0.8f : 0.0f);
}

btVector3 linearFactor(int c) {
    return {(c & RigidBody::kFreezePositionX) ? 0.0f : 1.0f, (c & RigidBody::kFreezePositionY) ? 0.0f : 1.0f,
            (c & RigidBody::kFreezePositionZ) ? 0.0f : 1.0f};
}
btVector3 angularFactor(int c) {
    return {(c & RigidBody::kFreezeRotationX) ? 0.0f : 1.0f, (c & RigidBody::kFreezeRotationY) ? 0.0f : 1.0f,
            (c & RigidBody::kFreezeRotationZ) ? 0.0f : 1.0f};
}

}  // namespace

void PhysicsWorld::Impl::removeParts(Entry& e) {
    // Bodies resting on what goes away wake up (a sleeping body never looks by itself).
    if (!e.parts.empty()) {
        const int n = dispatcher->getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
            const Part* p0 = partOf(m->getBody0());
            const Part* p1 = partOf(m->getBody1());
            if (p0 && p0->entry == &e && p1 && p1->entry != &e)
                const_cast<btCollisionObject*>(m->getBody1())->activate(true);
            else if (p1 && p1->entry == &e && p0 && p0->entry != &e)
                const_cast<btCollisionObject*>(m->getBody0())->activate(true);
        }
    }
    if (e.bodyPart && e.body) {
        btRigidBody* rb = e.bodyPart->body();
        e.body->velocity_ = toVec(rb->getLinearVelocity());
        e.body->angularVelocity_ = toVec(rb->getAngularVelocity());
    }
    for (auto& p : e.parts) {
        if (btRigidBody* b = p->body()) {
            world->removeRigidBody(b);
            --bodyParts;
        } else {
            world->removeCollisionObject(p->object.get());
        }
        if (p->awake) std::erase(awakeStatics, p.get());
    }
    e.parts.clear();
    e.bodyPart = nullptr;
    if (e.dynamicIndex != SIZE_MAX) {
        Entry* last = dynamicEntries.back();
        dynamicEntries[e.dynamicIndex] = last;
        dynamicBodies[e.dynamicIndex] = dynamicBodies.back();
        last->dynamicIndex = e.dynamicIndex;
        dynamicEntries.pop_back();
        dynamicBodies.pop_back();
        e.dynamicIndex = SIZE_MAX;
    }
    e.built = false;
}

void PhysicsWorld::Impl::destroyEntry(Entry* e) {
    if (e->object) byObject.erase(e->object);
    size_t i = e->index;
    std::unique_ptr<Entry> owned = std::move(entries[i]);
    if (i + 1 != entries.size()) {
        entries[i] = std::move(entries.back());
        entries[i]->index = i;
    }
    entries.pop_back();
}

void PhysicsWorld::Impl::rebuild(Entry& e) {
    e.dirty = false;
    removeParts(e);
    if (!e.object || (e.colliders.empty() && !e.body)) {
        destroyEntry(&e);
        return;
    }
    SceneObject& obj = *e.object;
    {
        const WorldPose parent = obj.parent() ? worldPose(*obj.parent()) : WorldPose{};
        const WorldPose w = compose(parent, obj);
        e.position = w.pos;
        e.rotation = w.rot;
        e.scale = w.scale;
        rememberPose(e, parent, obj);
    }
    e.layer = obj.layer();
    const int layer = std::clamp(e.layer, 0, kLayerCount - 1);
    const btTransform objT(toBt(e.rotation), toBt(e.position));

    // Colliders in the object's component order, so the first one is the same every run.
    std::vector<Collider*>& solid = solidColliders;
    std::vector<Collider*>& triggers = triggerColliders;
    solid.clear();
    triggers.clear();
    // The registered ones are exactly those whose entry this is: matched by address, no cast
    // of every component.
    for (auto& comp : obj.components()) {
        const Component* k = comp.get();
        for (Collider* c : e.colliders)
            if (static_cast<const Component*>(c) == k) {
                (c->isTrigger() ? triggers : solid).push_back(c);
                break;
            }
    }
    // The nearest rigid body in the world at or above the object owns its colliders' pairs.
    e.parent = obj.parent();
    const void* owner = &e;
    bool hasBody = e.body != nullptr;
    if (hasBody) {
        owner = &obj;
    } else {
        for (const SceneObject* up = obj.parent(); up; up = up->parent()) {
            Entry* const* found = byObject.find(up);
            if (found && (*found)->body) {
                owner = up;
                hasBody = true;
                break;
            }
        }
    }

    auto makePart = [&](Part::Kind kind) {
        auto p = std::make_unique<Part>();
        p->kind = kind;
        p->entry = &e;
        p->sceneObject = &obj;
        p->layer = layer;
        p->hasBody = hasBody;
        p->owner = owner;
        return p;
    };
    auto addStatic = [&](std::unique_ptr<Part> p, Collider& c) {
        p->collider = &c;
        p->offset = btTransform(btQuaternion::getIdentity(), toBt(c.center().scaled(e.scale)));
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(p->shape.get());
        o->setWorldTransform(objT * p->offset);
        o->setFriction(c.friction());
        o->setRestitution(c.bounciness());
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (p->kind == Part::Kind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        o->setCollisionFlags(flags);
        o->setUserPointer(p.get());
        world->addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        p->object = std::move(o);
        // Awake for its first steps: it meets what rests around it.
        p->movedStep = stepCount + 1;
        p->awake = true;
        awakeStatics.push_back(p.get());
        e.parts.push_back(std::move(p));
    };

    if (e.body && !solid.empty()) {
        RigidBody& rbc = *e.body;
        auto p = makePart(Part::Kind::Body);
        p->dynamic = !rbc.isKinematic();
        float minHalf = 1e9f;
        const bool single = solid.size() == 1 && solid[0]->center() == Vec3{};
        if (single) {
            p->shape = makeShape(shapes, *solid[0], e.scale, minHalf);
            p->collider = solid[0];
        } else {
            auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(solid.size()));
            for (Collider* c : solid) {
                float h = 0;
                auto child = makeShape(shapes, *c, e.scale, h);
                minHalf = std::min(minHalf, h);
                compound->addChildShape(btTransform(btQuaternion::getIdentity(), toBt(c->center().scaled(e.scale))),
                                        child.get());
                p->childShapes.push_back(std::move(child));
                p->colliders.push_back(c);
                if (!p->collider) p->collider = c;
            }
            p->compound = true;
            p->shape = std::move(compound);
        }
        e.ccdRadius = minHalf;
        const float mass = p->dynamic ? std::max(rbc.mass(), 1e-4f) : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (p->dynamic) p->shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, p->shape.get(), inertia);
        info.m_startWorldTransform = objT;
        info.m_friction = solid[0]->friction();
        info.m_restitution = solid[0]->bounciness();
        info.m_linearDamping = dampingFromDrag(rbc.drag());
        info.m_angularDamping = dampingFromDrag(rbc.angularDrag());
        info.m_linearSleepingThreshold = kSleepLinearSpeed;
        info.m_angularSleepingThreshold = kSleepAngularSpeed;
        auto body = std::make_unique<btRigidBody>(info);
        if (!p->dynamic) {
            // Kinematic: not static, so Bullet derives its velocity from its motion and
            // lets it sleep when it rests.
            body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                    btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        if (!rbc.useGravity()) body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setLinearFactor(linearFactor(rbc.constraints()));
        body->setAngularFactor(angularFactor(rbc.constraints()));
        if (p->dynamic) applyCcd(body.get(), rbc.continuousCollision(), minHalf);
        body->setUserPointer(p.get());
        world->addRigidBody(body.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        if (!rbc.useGravity()) body->setGravity(btVector3(0, 0, 0));
        if (p->dynamic) {
            body->setLinearVelocity(toBt(rbc.velocity_) * linearFactor(rbc.constraints()));
            body->setAngularVelocity(toBt(rbc.angularVelocity_) * angularFactor(rbc.constraints()));
            e.dynamicIndex = dynamicEntries.size();
            dynamicEntries.push_back(&e);
            dynamicBodies.push_back(body.get());
        }
        p->object = std::move(body);
        e.bodyPart = p.get();
        ++bodyParts;
        e.parts.push_back(std::move(p));
    } else {
        for (Collider* c : solid) {
            auto p = makePart(Part::Kind::Static);
            float minHalf = 0;
            p->shape = makeShape(shapes, *c, e.scale, minHalf);
            addStatic(std::move(p), *c);
        }
    }
    for (Collider* c : triggers) {
        auto p = makePart(Part::Kind::Trigger);
        float minHalf = 0;
        p->shape = makeShape(shapes, *c, e.scale, minHalf);
        addStatic(std::move(p), *c);
    }
    e.built = true;
}

void PhysicsWorld::Impl::processDirty() {
    // The two lists trade buffers, so that neither grows anew after a load marked a thousand.
    while (!dirtyEntries.empty()) {
        std::vector<Entry*>& list = dirtyBatch;
        list.swap(dirtyEntries);
        for (Entry* e : list)
            if (e->dirty) rebuild(*e);
        list.clear();
    }
}

void PhysicsWorld::Impl::applyMatrixChange() {
    for (auto& e : entries)
        if (!e->parts.empty()) markDirty(*e);
}

// ---------------------------------------------------------------------------------------
// Stepping

void PhysicsWorld::Impl::pushTransform(Entry& e, bool moveBody) {
    const btTransform objT(toBt(e.rotation), toBt(e.position));
    for (auto& p : e.parts) {
        if (btRigidBody* rb = p->body()) {
            if (!moveBody) continue;
            rb->setWorldTransform(objT);
            // A kinematic body keeps its last transform there: Bullet derives its velocity
            // from the difference, so it pushes what it sweeps into.
            if (p->dynamic) rb->setInterpolationWorldTransform(objT);
            rb->activate(true);
            continue;
        }
        p->object->setWorldTransform(objT * p->offset);
        world->updateSingleAabb(p->object.get());
        if (!p->awake) {
            p->awake = true;
            awakeStatics.push_back(p.get());
        }
        p->object->forceActivationState(ACTIVE_TAG);
        p->movedStep = stepCount;
    }
}

void PhysicsWorld::Impl::syncTransforms() {
    // Only entries of objects that moved since the last step can differ (the scene lists
    // them); they are visited in entry order, as a walk over every entry would.
    Scene& scene = engine.scene();
    syncList.clear();
    if (fullSync) {
        for (auto& e : entries) syncList.push_back(e.get());
        fullSync = false;
    } else {
        for (SceneObject* o : scene.movedObjects()) {
            if (Entry* const* found = byObject.find(o)) syncList.push_back(*found);
        }
        std::sort(syncList.begin(), syncList.end(), [](const Entry* a, const Entry* b) { return a->index < b->index; });
    }
    scene.clearMoved();
    PoseCache poses;
    for (Entry* entry : syncList) {
        Entry& e = *entry;
        if (!e.object || e.dirty || e.parts.empty()) continue;
        if (e.object->layer() != e.layer || e.object->parent() != e.parent) {
            markDirty(e);
            continue;
        }
        const WorldPose parent = e.object->parent() ? poses.parentOf(*e.object) : WorldPose{};
        if (samePose(e, parent, *e.object)) continue;
        const WorldPose w = compose(parent, *e.object);
        rememberPose(e, parent, *e.object);
        if (!(w.scale == e.scale)) {
            markDirty(e);
            continue;
        }
        if (w.pos == e.position && w.rot == e.rotation) continue;
        e.position = w.pos;
        e.rotation = w.rot;
        pushTransform(e, true);
    }
}

void PhysicsWorld::Impl::applyForces() {
    for (RigidBody* b : forced) {
        b->inForceList_ = false;
        if (!b->hasPendingForce_) continue;
        b->hasPendingForce_ = false;
        Vec3 force = b->pendingForce_, impulse = b->pendingImpulse_;
        b->pendingForce_ = b->pendingImpulse_ = {};
        if (!b->entry_ || !b->entry_->bodyPart || !b->entry_->bodyPart->dynamic) continue;
        btRigidBody* rb = b->entry_->bodyPart->body();
        if (!(impulse == Vec3{})) {
            rb->activate(true);
            rb->applyCentralImpulse(toBt(impulse));
        }
        if (!(force == Vec3{}) && rb->isActive()) rb->applyCentralForce(toBt(force));
    }
    forced.clear();
}

void PhysicsWorld::Impl::settleStatics() {
    for (size_t i = 0; i < awakeStatics.size();) {
        Part* p = awakeStatics[i];
        if (stepCount >= p->movedStep + kStaticAwakeSteps) {
            p->object->forceActivationState(ISLAND_SLEEPING);
            p->awake = false;
            awakeStatics[i] = awakeStatics.back();
            awakeStatics.pop_back();
        } else {
            ++i;
        }
    }
}

void PhysicsWorld::Impl::clearTriggerPoints() {
    // A trigger's manifold would keep points from earlier steps (nothing pushes the bodies
    // apart, so old points stay valid along their old normal): a pair that the step will
    // test again starts empty, and its points are those of this step alone. Pairs that rest
    // asleep are not tested and keep theirs.
    const int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) continue;
        // Only trigger parts are made without contact response: Bullet's own flags tell,
        // without a look at the parts of every manifold.
        constexpr int kTriggerFlag = btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (!(m->getBody0()->getCollisionFlags() & kTriggerFlag) && !(m->getBody1()->getCollisionFlags() & kTriggerFlag))
            continue;
        const Part* p0 = partOf(m->getBody0());
        const Part* p1 = partOf(m->getBody1());
        if (!p0 || !p1 || (p0->kind != Part::Kind::Trigger && p1->kind != Part::Kind::Trigger)) continue;
        if (m->getBody0()->isActive() || m->getBody1()->isActive()) m->clearManifold();
    }
}

void PhysicsWorld::Impl::writeBack() {
    PoseCache poses;
    auto safeDiv = [](float a, float b) { return std::fabs(b) > 1e-9f ? a / b : 0.0f; };
    for (size_t i = 0; i < dynamicBodies.size(); ++i) {
        btRigidBody* rb = dynamicBodies[i];
        if (!rb->isActive()) continue;
        Entry* e = dynamicEntries[i];
        if (!e->object) continue;
        SceneObject& obj = *e->object;
        const btTransform& t = rb->getWorldTransform();
        const Vec3 pos = toVec(t.getOrigin());
        const Quat rot = toQuat(t.getRotation());
        // Into the parent's space once (SceneObject::setPosition would walk the parents
        // again for each of position and rotation).
        const WorldPose parent = obj.parent() ? poses.parentOf(obj) : WorldPose{};
        const Vec3 local = parent.rot.conjugate() * (pos - parent.pos);
        obj.setLocalPosition({safeDiv(local.x, parent.scale.x), safeDiv(local.y, parent.scale.y),
                              safeDiv(local.z, parent.scale.z)});
        obj.setLocalRotation(parent.rot.conjugate() * rot);
        // Keep what the scene now reads, so that the next step sees no change of our own.
        const WorldPose now = compose(parent, obj);
        e->position = now.pos;
        e->rotation = now.rot;
        rememberPose(*e, parent, obj);
        if (e->parts.size() > 1) pushTransform(*e, false);
    }
}

void PhysicsWorld::Impl::step(float dtSec) {
    ++stepCount;
    syncTransforms();
    processDirty();
    applyForces();
    settleStatics();
    clearTriggerPoints();
    if (dtSec > 0) world->stepSimulation(dtSec, 0, dtSec);
    world->dropPredictiveContacts();
    writeBack();
    collectReports();
    deliver();
}

// ---------------------------------------------------------------------------------------
// Pairs and reports

uint32_t PhysicsWorld::Impl::pairFor(Collider* a, Collider* b, SceneObject* oa, SceneObject* ob, bool trigger,
                                     bool& isNew) {
    PairKey key{std::min<const Collider*>(a, b), std::max<const Collider*>(a, b)};
    if (const uint32_t* found = pairIndex.find(key)) {
        isNew = false;
        return *found;
    }
    isNew = true;
    uint32_t slot;
    if (!freePairs.empty()) {
        slot = freePairs.back();
        freePairs.pop_back();
    } else {
        slot = static_cast<uint32_t>(pairs.size());
        pairs.emplace_back();
    }
    Pair& p = pairs[slot];
    const uint32_t gen = p.generation;
    p = Pair{};
    p.generation = gen;
    p.a = a;
    p.b = b;
    p.objectA = oa;
    p.objectB = ob;
    p.trigger = trigger;
    p.alive = true;
    pairIndex.insert(key, slot);
    ++livePairs;
    return slot;
}

void PhysicsWorld::Impl::freePair(uint32_t slot) {
    Pair& p = pairs[slot];
    pairIndex.erase(PairKey{std::min<const Collider*>(p.a, p.b), std::max<const Collider*>(p.a, p.b)});
    p.alive = false;
    ++p.generation;
    freePairs.push_back(slot);
    --livePairs;
}

void PhysicsWorld::Impl::endPairsOf(Collider& c) {
    if (livePairs == 0) return;
    for (uint32_t slot = 0; slot < pairs.size(); ++slot) {
        Pair& p = pairs[slot];
        if (!p.alive || (p.a != &c && p.b != &c)) continue;
        if (p.announced) queuedEnds.push_back(p);
        freePair(slot);
    }
}

namespace {

using physics_detail::ReportKind;

// Calls the hook on every active, enabled component of self; stops if self is destroyed
// by one of them (a scene load from inside a report).
// alive is self's life token.
void deliverSide(const std::weak_ptr<char>& alive, SceneObject* self, Collider* selfCollider, SceneObject* other,
                 Collider* otherCollider, Vec3 point, Vec3 normal, Vec3 relVel, ReportKind kind) {
    Collision c;
    c.object = other;
    c.collider = otherCollider;
    c.rigidBody = otherCollider->attachedRigidBody();
    c.thisCollider = selfCollider;
    c.point = point;
    c.normal = normal;
    c.relativeVelocity = relVel;
    for (size_t i = 0;; ++i) {
        if (alive.expired()) return;
        const auto& comps = self->components();
        if (i >= comps.size()) return;
        Component* comp = comps[i].get();
        if (!comp->isActiveAndEnabled()) continue;
        switch (kind) {
            case ReportKind::Begin: comp->onContactBegin(c); break;
            case ReportKind::Stay: comp->onContactStay(c); break;
            case ReportKind::End: comp->onContactEnd(c); break;
            case ReportKind::Enter: comp->onTriggerEnter(*otherCollider); break;
            case ReportKind::Exit: comp->onTriggerExit(*otherCollider); break;
        }
    }
}

// Whether a stay report could reach anything on obj: not while each of its components is
// known to leave onContactStay empty (the report would call nothing but those empty hooks).
// An object only ever gains components, and a component once known to leave the hook empty
// stays so: while the count of components is the one at which all were found silent, they
// need not be looked at again, nor the object while the scene's state version (moved by
// every component added) is the one of then; and a component found to hear goes on hearing
// until it is seen to leave the hook empty, so it is asked first.
bool hearsStay(const SceneObject& obj, physics_detail::StayEars& ears, uint64_t stateVersion) {
    if (ears.silentAt != 0 && ears.silentVersion == stateVersion) return false;
    const auto& comps = obj.components();
    if (ears.silentAt != 0 && ears.silentAt == comps.size()) {
        ears.silentVersion = stateVersion;
        return false;
    }
    if (ears.hearer < comps.size() && !comps[ears.hearer]->leavesContactStayEmpty()) return true;
    for (size_t i = 0; i < comps.size(); ++i)
        if (!comps[i]->leavesContactStayEmpty()) {
            ears.hearer = static_cast<uint32_t>(i);
            return true;
        }
    ears.silentAt = static_cast<uint32_t>(comps.size());
    ears.silentVersion = stateVersion;
    return false;
}

void deliverPair(Pair& p, ReportKind kind, bool toA, bool toB) {
    std::weak_ptr<char> aliveA = p.objectA->lifeToken(), aliveB = p.objectB->lifeToken();
    // A stay goes only to a side that can hear it, asked right before that side's turn (the
    // other side's hooks may have changed its components).
    const bool stay = kind == ReportKind::Stay;
    if (toA && !aliveA.expired() && !aliveB.expired() && (!stay || hearsStay(*p.objectA, p.earsA, p.objectA->scene().stateVersion())))
        deliverSide(aliveA, p.objectA, p.a, p.objectB, p.b, p.point, p.normal, p.relativeVelocity, kind);
    if (toB && !aliveA.expired() && !aliveB.expired() && (!stay || hearsStay(*p.objectB, p.earsB, p.objectB->scene().stateVersion())))
        deliverSide(aliveB, p.objectB, p.b, p.objectA, p.a, p.point, -p.normal, -p.relativeVelocity, kind);
}

}  // namespace

void PhysicsWorld::Impl::deliverEnd(Pair& p, bool toA, bool toB) {
    deliverPair(p, p.trigger ? ReportKind::Exit : ReportKind::End, toA, toB);
}

void PhysicsWorld::Impl::collectReports() {
    const uint64_t version = engine.scene().stateVersion();
    int seen = 0;  // pairs seen this step
    const int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        Part* p0 = partOf(m->getBody0());
        Part* p1 = partOf(m->getBody1());
        if (!p0 || !p1 || !p0->sceneObject || !p1->sceneObject) continue;
        const bool trigger = p0->kind == Part::Kind::Trigger || p1->kind == Part::Kind::Trigger;
        btRigidBody* b0 = p0->body();
        btRigidBody* b1 = p1->body();
        // This step's velocity of side a minus side b (the pair's a is c0 unless flipped).
        auto relativeVelocity = [&](bool flipped) {
            const Vec3 v = (b0 ? toVec(b0->getLinearVelocity()) : Vec3{}) - (b1 ? toVec(b1->getLinearVelocity()) : Vec3{});
            return flipped ? -v : v;
        };
        auto queueStay = [&](uint32_t slot, Pair& pr) {
            if (!trigger && (hearsStay(*pr.objectA, pr.earsA, version) || hearsStay(*pr.objectB, pr.earsB, version)))
                events.push_back({Event::Kind::Stay, slot, pr.generation});
        };
        // Both objects at rest now and when the pair was read last step: neither was awake
        // in between (waking keeps a body awake for seconds), so Bullet left the manifold as
        // it was and its points need not be read again.
        const bool resting = !m->getBody0()->isActive() && !m->getBody1()->isActive();
        if (resting && !p0->compound && !p1->compound) {
            const PairKey key{std::min<const Collider*>(p0->collider, p1->collider),
                              std::max<const Collider*>(p0->collider, p1->collider)};
            if (const uint32_t* found = pairIndex.find(key)) {
                Pair& pr = pairs[*found];
                if (pr.seenStep + 1 == stepCount && pr.restStep + 1 == stepCount) {
                    pr.seenStep = pr.restStep = stepCount;
                    ++seen;
                    pr.relativeVelocity = relativeVelocity(pr.a != p0->collider);
                    queueStay(*found, pr);
                    continue;
                }
            }
        }
        int touching = 0, index0 = -1, index1 = -1;
        btVector3 sumPoint(0, 0, 0), sumNormal(0, 0, 0);
        for (int j = 0; j < points; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            const float d = pt.getDistance();
            // Triggers report overlaps only; solids also count a hair's breadth apart.
            if (trigger ? !(d < 0.0f) : d > kContactOffset) continue;
            ++touching;
            sumPoint += (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f;
            sumNormal += pt.m_normalWorldOnB;
            index0 = pt.m_index0;
            index1 = pt.m_index1;
        }
        if (touching == 0) continue;
        Collider* c0 = p0->colliderAt(index0);
        Collider* c1 = p1->colliderAt(index1);
        if (!c0 || !c1) continue;
        bool isNew = false;
        const uint32_t slot = pairFor(c0, c1, p0->sceneObject, p1->sceneObject, trigger, isNew);
        Pair& pr = pairs[slot];
        if (pr.seenStep == stepCount) continue;  // a second manifold of the same pair
        pr.seenStep = stepCount;
        ++seen;
        pr.restStep = resting ? stepCount : 0;
        Vec3 point = toVec(sumPoint / static_cast<float>(touching));
        Vec3 normal = toVec(sumNormal).normalized();  // from body1 towards body0
        const bool flipped = pr.a != c0;
        pr.point = point;
        pr.normal = flipped ? -normal : normal;
        pr.relativeVelocity = relativeVelocity(flipped);
        if (isNew)
            events.push_back({trigger ? Event::Kind::Enter : Event::Kind::Begin, slot, pr.generation});
        else
            queueStay(slot, pr);
    }
    // Every live pair seen: none ended.
    if (seen == livePairs) return;
    for (uint32_t slot = 0; slot < pairs.size(); ++slot) {
        Pair& p = pairs[slot];
        if (!p.alive || p.seenStep == stepCount) continue;
        if (p.announced) endedThisStep.push_back(p);
        freePair(slot);
    }
}

void PhysicsWorld::Impl::flushEndsOf(SceneObject& destroyed) {
    auto flush = [&](std::vector<Pair>* list) {
        for (size_t i = 0; list && i < list->size(); ++i) {
            Pair& p = (*list)[i];
            if (!p.announced || (p.objectA != &destroyed && p.objectB != &destroyed)) continue;
            Pair copy = p;
            p.announced = false;
            // The survivor hears of it now, while the destroyed object can still be read.
            deliverEnd(copy, copy.objectA != &destroyed, copy.objectB != &destroyed);
        }
    };
    flush(&queuedEnds);
    flush(deliveringEnds);
}

void PhysicsWorld::Impl::deliver() {
    // The step's reports are taken into buffers kept from step to step (hooks may queue more
    // into the live lists meanwhile).
    std::vector<Pair>& ends = deliveryEnds;
    ends.clear();
    std::swap(ends, queuedEnds);
    ends.insert(ends.end(), endedThisStep.begin(), endedThisStep.end());
    endedThisStep.clear();
    deliveringEnds = &ends;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (!ends[i].announced) continue;
        Pair copy = ends[i];
        ends[i].announced = false;
        deliverEnd(copy, true, true);
    }
    deliveringEnds = nullptr;

    std::vector<Event>& list = deliveryEvents;
    list.clear();
    std::swap(list, events);
    for (const Event& ev : list) {
        Pair& pr = pairs[ev.slot];
        if (!pr.alive || pr.generation != ev.generation) continue;
        if (ev.kind == Event::Kind::Begin || ev.kind == Event::Kind::Enter) pr.announced = true;
        Pair copy = pr;
        deliverPair(copy, ev.kind, true, true);
        // What the delivery learnt of the sides' stay hooks serves the next step too.
        if (Pair& live = pairs[ev.slot]; live.alive && live.generation == ev.generation) {
            live.earsA = copy.earsA;
            live.earsB = copy.earsB;
        }
    }
}

// ---------------------------------------------------------------------------------------
// PhysicsWorld

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>(engine, *this)) {
    sceneSettingsChanged(engine.settings());
}

PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::of(Engine& engine) {
    // Asked by every collider and body that comes to life: the class is final, so its
    // dynamic type alone answers, far cheaper than a cast that walks each module's classes.
    static_assert(std::is_final_v<PhysicsWorld>);
    for (EngineModule* m : engine.modules())
        if (typeid(*m) == typeid(PhysicsWorld)) return static_cast<PhysicsWorld*>(m);
    return nullptr;
}

void PhysicsWorld::physicsStep(float dtSec) { impl_->step(dtSec); }

void PhysicsWorld::sceneSettingsChanged(const SceneSettings& settings) {
    setGravity(settings.gravity);
    uint32_t m[kLayerCount];
    std::fill(std::begin(m), std::end(m), 0xFFFFFFFFu);
    const auto& v = settings.ignoreLayerPairs;
    bool bad = v.size() % 2 != 0;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const float a = v[i], b = v[i + 1];
        if (a != std::floor(a) || b != std::floor(b) || a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) {
            bad = true;
            continue;
        }
        const int ia = static_cast<int>(a), ib = static_cast<int>(b);
        m[ia] &= ~(1u << ib);
        m[ib] &= ~(1u << ia);
    }
    if (bad)
        impl_->engine.log().error(
            "settings: ignoreLayerPairs takes pairs of layer numbers 0 to 31; the others are left out");
    if (!std::equal(std::begin(m), std::end(m), std::begin(impl_->matrix))) {
        std::copy(std::begin(m), std::end(m), std::begin(impl_->matrix));
        impl_->applyMatrixChange();
    }
}

void PhysicsWorld::objectDestroyed(SceneObject& object) {
    Impl& m = *impl_;
    if (Entry* const* found = m.byObject.find(&object)) {
        Entry* e = *found;
        // Normally the components' onDisable already took them out; this is the fallback.
        std::vector<Collider*> left(e->colliders.begin(), e->colliders.end());
        for (Collider* c : left) m.detachCollider(*c);
        if (e->body) m.detachBody(*e->body);
        e->object = nullptr;
        for (auto& p : e->parts) p->sceneObject = nullptr;
        m.byObject.erase(&object);
        m.markDirty(*e);
    }
    m.flushEndsOf(object);
}

std::optional<RaycastHit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                                bool hitTriggers) {
    Impl& m = *impl_;
    m.processDirty();
    const Vec3 dir = direction.normalized();
    if (dir == Vec3{} || !(maxDistance > 0)) return std::nullopt;
    const float length = std::min(maxDistance, kMaxRayLength);
    const btVector3 from = toBt(origin), to = toBt(origin + dir * length);

    struct Closest : btCollisionWorld::RayResultCallback {
        uint32_t mask = 0;
        bool triggers = true;
        int child = -1;
        btVector3 normal{0, 0, 0};
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            const Part* p = partOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            if (!p || !p->entry->object || !(mask & (1u << p->layer))) return false;
            return triggers || p->kind != Part::Kind::Trigger;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            normal = normalInWorldSpace ? r.m_hitNormalLocal
                                        : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            return r.m_hitFraction;
        }
    } cb;
    cb.mask = layerMask;
    cb.triggers = hitTriggers;
    m.world->rayTest(from, to, cb);
    if (!cb.hasHit()) return std::nullopt;
    const Part* p = partOf(cb.m_collisionObject);
    Collider* c = p ? p->colliderAt(cb.child) : nullptr;
    if (!c) return std::nullopt;
    RaycastHit hit;
    hit.collider = c;
    hit.object = p->entry->object;
    hit.distance = cb.m_closestHitFraction * length;
    hit.point = origin + dir * hit.distance;
    hit.normal = toVec(cb.normal).normalized();
    return hit;
}

Vec3 PhysicsWorld::gravity() const { return toVec(impl_->gravity); }

void PhysicsWorld::setGravity(Vec3 g) {
    impl_->gravity = toBt(g);
    impl_->world->setGravity(impl_->gravity);
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return false;
    return (impl_->matrix[a] >> b) & 1u;
}

void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    if (a < 0 || b < 0 || a >= kLayerCount || b >= kLayerCount) return;
    if (layersCollide(a, b) == collide) return;
    if (collide) {
        impl_->matrix[a] |= 1u << b;
        impl_->matrix[b] |= 1u << a;
    } else {
        impl_->matrix[a] &= ~(1u << b);
        impl_->matrix[b] &= ~(1u << a);
    }
    for (auto& e : impl_->entries)
        if (!e->parts.empty() && (e->layer == a || e->layer == b)) impl_->markDirty(*e);
}

PhysicsWorld::Stats PhysicsWorld::stats() const {
    Stats s;
    s.collisionObjects = impl_->world->getNumCollisionObjects();
    s.rigidBodies = impl_->bodyParts;
    for (auto& e : impl_->entries)
        if (e->bodyPart && e->bodyPart->object->isActive()) ++s.awakeBodies;
    s.manifolds = impl_->dispatcher->getNumManifolds();
    s.touchingPairs = impl_->livePairs;
    s.steps = impl_->stepCount;
    return s;
}

}  // namespace tq
