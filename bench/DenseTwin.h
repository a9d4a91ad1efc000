#pragma once
// The dense level in a bare Bullet world that makes the calls our physics world makes for it,
// in the same order: stepped alike, the two stay bit for bit the same body by body, so timing
// one against the other compares the same simulation.
//
// What it takes over from our world, beyond the shapes, masses, damping and thresholds:
//  - the bodies are made at the first step, from where the scene stands then: the step's
//    hooks have already moved the enemies one step along their path;
//  - static colliders and triggers are plain collision objects, awake for their first three
//    steps (a collider that appears meets what rests around it) and asleep after;
//  - which broadphase pairs exist is decided by one rule: a trigger pairs with bodies, two
//    solids pair when one is dynamic;
//  - the ball's velocity is set (and the ball woken) only when it differs.
//
// Header-only, Bullet alone: the physics benchmark and the tests both build it.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/DenseLevel.h"

namespace tq::bench {

class DenseTwin {
public:
    // What a collision object is, in its user index.
    enum Kind : int { kStatic = 0, kTrigger = 1, kKinematic = 2, kDynamic = 3 };

    DenseTwin(const DenseLevel& level, float stepSec)
        : level_(level), stepSec_(stepSec), dispatcher_(&config_),
          world_(&dispatcher_, &broadphase_, &solver_, &config_) {
        broadphase_.getOverlappingPairCache()->setOverlapFilterCallback(&filter_);
        world_.setForceUpdateAllAabbs(false);
        world_.setGravity(btVector3(0, -9.81f, 0));
    }
    ~DenseTwin() {
        for (int i = world_.getNumCollisionObjects() - 1; i >= 0; --i) {
            btCollisionObject* o = world_.getCollisionObjectArray()[i];
            if (btRigidBody* rb = btRigidBody::upcast(o))
                world_.removeRigidBody(rb);
            else
                world_.removeCollisionObject(o);
        }
    }
    DenseTwin(const DenseTwin&) = delete;
    DenseTwin& operator=(const DenseTwin&) = delete;

    // One physics step: tSec is the game time before it (0 at the first).
    void step(double tSec) {
        ++steps_;
        if (steps_ == 1) {
            for (const DenseBody& b : level_.bodies) add(b, tSec);
        } else {
            for (auto& [rb, desc] : enemies_) {
                const Vec3 p = denseEnemyPosition(desc, tSec + stepSec_);
                rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
                rb->activate(true);
            }
            const btVector3 v = ball_->getLinearVelocity();
            const Vec3 drive = denseBallVelocity(tSec, v.y());
            if (!(v.x() == drive.x && v.y() == drive.y && v.z() == drive.z)) {
                ball_->setLinearVelocity(btVector3(drive.x, drive.y, drive.z));
                ball_->activate(true);
            }
        }
        if (steps_ == kStaticAwakeSteps + 1)
            for (btCollisionObject* o : fixed_) o->forceActivationState(ISLAND_SLEEPING);
        world_.stepSimulation(stepSec_, 0, stepSec_);
        // Read back what moved, as a game does to draw it.
        for (btRigidBody* rb : dynamics_)
            if (rb->isActive()) sink_ += rb->getWorldTransform().getOrigin().x();
    }

    int manifolds() { return dispatcher_.getNumManifolds(); }
    // Rigid bodies (dynamic and kinematic) awake now.
    int awakeBodies() const {
        int n = 0;
        for (const btRigidBody* rb : bodies_) n += rb->isActive() ? 1 : 0;
        return n;
    }
    // In the level's order: the dynamic bodies, and every rigid body.
    const std::vector<btRigidBody*>& dynamics() const { return dynamics_; }
    const std::vector<btRigidBody*>& bodies() const { return bodies_; }
    double sink() const { return sink_; }

private:
    static constexpr int kStaticAwakeSteps = 3;

    struct Filter final : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            const int a = static_cast<const btCollisionObject*>(p0->m_clientObject)->getUserIndex();
            const int b = static_cast<const btCollisionObject*>(p1->m_clientObject)->getUserIndex();
            if (a == kTrigger || b == kTrigger) return a >= kKinematic || b >= kKinematic;
            return a == kDynamic || b == kDynamic;
        }
    };

    void add(const DenseBody& b, double tSec) {
        std::unique_ptr<btCollisionShape> shape;
        if (b.sphere) {
            shape = std::make_unique<btSphereShape>(b.radius);
        } else {
            const btVector3 h(b.size.x * 0.5f, b.size.y * 0.5f, b.size.z * 0.5f);
            auto box = std::make_unique<btBoxShape>(h);
            box->setMargin(std::min(0.04f, std::min({h.x(), h.y(), h.z()}) * 0.2f));
            shape = std::move(box);
        }
        const Vec3 p = b.kind == DenseBody::Kind::Enemy ? denseEnemyPosition(b, tSec + stepSec_) : b.position;
        const btTransform t(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        if (b.trigger || (!b.dynamic && !b.kinematic)) {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shape.get());
            o->setWorldTransform(t);
            int flags = btCollisionObject::CF_STATIC_OBJECT;
            if (b.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            o->setCollisionFlags(flags);
            o->setUserIndex(b.trigger ? kTrigger : kStatic);
            world_.addCollisionObject(o.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
            fixed_.push_back(o.get());
            objects_.push_back(std::move(o));
            shapes_.push_back(std::move(shape));
            return;
        }
        const float mass = b.dynamic ? 1.0f : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (b.dynamic) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        info.m_startWorldTransform = t;
        info.m_linearSleepingThreshold = 0.15f;
        info.m_angularSleepingThreshold = 0.15f;
        info.m_angularDamping = 1.0f - std::exp(-0.05f);
        auto rb = std::make_unique<btRigidBody>(info);
        if (b.kinematic)
            rb->setCollisionFlags((rb->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                  btCollisionObject::CF_KINEMATIC_OBJECT);
        rb->setUserIndex(b.dynamic ? kDynamic : kKinematic);
        world_.addRigidBody(rb.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        if (b.kind == DenseBody::Kind::Ball) {
            ball_ = rb.get();
            const Vec3 drive = denseBallVelocity(tSec, 0.0f);
            rb->setLinearVelocity(btVector3(drive.x, drive.y, drive.z));
        }
        if (b.kind == DenseBody::Kind::Enemy) enemies_.emplace_back(rb.get(), b);
        if (b.dynamic) dynamics_.push_back(rb.get());
        bodies_.push_back(rb.get());
        objects_.push_back(std::move(rb));
        shapes_.push_back(std::move(shape));
    }

    DenseLevel level_;
    float stepSec_;
    int steps_ = 0;
    Filter filter_;
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btCollisionObject>> objects_;
    std::vector<btCollisionObject*> fixed_;
    btRigidBody* ball_ = nullptr;
    std::vector<std::pair<btRigidBody*, DenseBody>> enemies_;
    std::vector<btRigidBody*> dynamics_;
    std::vector<btRigidBody*> bodies_;
    double sink_ = 0;
};

}  // namespace tq::bench
