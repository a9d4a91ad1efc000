// Collider and rigid body components: scene fields, and the calls that reach the world.
#include <algorithm>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/PhysicsInternal.h"

namespace tq {

namespace {

btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 toVec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// Bullet scales velocity by (1 - damping)^dt in a step, so this value makes it decay as
// exp(-perSec * dt), whatever the step length. A drag of 1 gives about 0.632; zero or negative
// drag gives 0.
float dampingFromDrag(float perSec) { return 1.0f - std::exp(-std::max(0.0f, perSec)); }

Vec3 maskAxes(Vec3 v, int constraints, int bitX, int bitY, int bitZ) {
    if (constraints & bitX) v.x = 0;
    if (constraints & bitY) v.y = 0;
    if (constraints & bitZ) v.z = 0;
    return v;
}
Vec3 maskLinear(Vec3 v, int c) {
    return maskAxes(v, c, RigidBody::kFreezePositionX, RigidBody::kFreezePositionY, RigidBody::kFreezePositionZ);
}
Vec3 maskAngular(Vec3 v, int c) {
    return maskAxes(v, c, RigidBody::kFreezeRotationX, RigidBody::kFreezeRotationY, RigidBody::kFreezeRotationZ);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Collider

void Collider::fields(FieldReader& f) {
    f.field("isTrigger", isTrigger_);
    f.field("center", center_);
    f.field("friction", friction_);
    f.field("bounciness", bounciness_);
}

void Collider::onEnable() {
    if (PhysicsWorld* w = PhysicsWorld::of(engine())) w->impl_->attachCollider(*this);
}

void Collider::onDisable() {
    // world_ can be empty and entry_ null, and then there is nothing to detach. entry_ is cleared
    // either way, so later setters change only the fields.
    if (PhysicsWorld* w = world_.get(); w && entry_) w->impl_->detachCollider(*this);
    entry_ = nullptr;
}

void Collider::shapeChanged() {
    if (PhysicsWorld* w = world_.get(); w && entry_) w->impl_->markDirty(*entry_);
}

void Collider::setTrigger(bool on) {
    if (isTrigger_ == on) return;
    PhysicsWorld* w = world_.get();
    if (w && entry_) {
        // A solid pair does not turn into a trigger pair: end it, start afresh.
        w->impl_->detachCollider(*this);
        // The flag changes between the two calls, so the detach still sees the old kind and the
        // attach sees the new one.
        isTrigger_ = on;
        w->impl_->attachCollider(*this);
        return;
    }
    isTrigger_ = on;
}

void Collider::setCenter(Vec3 c) {
    if (center_ == c) return;
    center_ = c;
    shapeChanged();
}

void Collider::setFriction(float f) {
    if (friction_ == f) return;
    friction_ = std::max(0.0f, f);
    shapeChanged();
}

void Collider::setBounciness(float b) {
    if (bounciness_ == b) return;
    // Values outside the range go to its nearer end: 1.5 is stored as 1.
    bounciness_ = std::clamp(b, 0.0f, 1.0f);
    shapeChanged();
}

RigidBody* Collider::attachedRigidBody() const {
    // The body recorded in the entry comes first and may belong to another object; the lookup on
    // this object serves a collider that is not in the world or has no body recorded.
    if (entry_ && world_.get() && entry_->body) return entry_->body;
    return object().getComponent<RigidBody>();
}

void BoxCollider::fields(FieldReader& f) {
    Collider::fields(f);
    f.field("size", size_);
}

void BoxCollider::setSize(Vec3 s) {
    if (size_ == s) return;
    size_ = s;
    shapeChanged();
}

void SphereCollider::fields(FieldReader& f) {
    Collider::fields(f);
    f.field("radius", radius_, 0.0f, std::numeric_limits<float>::max());
}

void SphereCollider::setRadius(float r) {
    if (radius_ == r) return;
    radius_ = r;
    shapeChanged();
}

// ---------------------------------------------------------------------------------------
// RigidBody

namespace {

// The Bullet body of a rigid body in the world, nullptr when it is not simulated now.
btRigidBody* liveBody(PhysicsWorld* world, physics_detail::Entry* entry) {
    if (!world || !entry || !entry->bodyPart) return nullptr;
    return entry->bodyPart->body();
}

}  // namespace

void RigidBody::fields(FieldReader& f) {
    // Zero or a negative mass would make the body immovable or explode.
    f.field("mass", mass_, 1e-4f, std::numeric_limits<float>::max());
    f.field("drag", drag_);
    f.field("angularDrag", angularDrag_);
    f.field("useGravity", useGravity_);
    f.field("isKinematic", isKinematic_);
    f.field("constraints", constraints_);
    f.field("continuousCollision", continuousCollision_);
    mass_ = std::max(mass_, 1e-4f);
    // Bits outside kFreezeAll are dropped here as in setConstraints, so both ways in leave the
    // same kind of mask.
    constraints_ &= kFreezeAll;
}

RigidBody::~RigidBody() {
    // The forced list holds plain pointers: a body freed before the next step leaves it here.
    if (PhysicsWorld* w = world_.get(); w && inForceList_) std::erase(w->impl_->forced, this);
}

void RigidBody::onEnable() {
    if (PhysicsWorld* w = PhysicsWorld::of(engine())) w->impl_->attachBody(*this);
}

void RigidBody::onDisable() {
    if (PhysicsWorld* w = world_.get(); w && entry_) w->impl_->detachBody(*this);
    entry_ = nullptr;
}

Vec3 RigidBody::velocity() const {
    // While simulated, Bullet's value is the current one; velocity_ holds only what was last set
    // and answers when there is no live body.
    if (btRigidBody* rb = liveBody(world_.get(), entry_)) return toVec(rb->getLinearVelocity());
    return velocity_;
}

void RigidBody::setVelocity(Vec3 v) {
    // Frozen axes are zeroed before anything is stored or compared, so neither copy gains motion
    // along them. The value is stored even when no body is live.
    v = maskLinear(v, constraints_);
    velocity_ = v;
    btRigidBody* rb = liveBody(world_.get(), entry_);
    if (!rb || isKinematic_) return;
    // Setting the same velocity again must not wake the body: one at rest that is given zero every
    // frame can stay asleep.
    if (toVec(rb->getLinearVelocity()) == v) return;
    rb->setLinearVelocity(toBt(v));
    rb->activate(true);
}

Vec3 RigidBody::angularVelocity() const {
    if (btRigidBody* rb = liveBody(world_.get(), entry_)) return toVec(rb->getAngularVelocity());
    return angularVelocity_;
}

void RigidBody::setAngularVelocity(Vec3 w) {
    w = maskAngular(w, constraints_);
    angularVelocity_ = w;
    btRigidBody* rb = liveBody(world_.get(), entry_);
    if (!rb || isKinematic_) return;
    // As in setVelocity, an unchanged value returns before activate(), so it does not keep the
    // body awake.
    if (toVec(rb->getAngularVelocity()) == w) return;
    rb->setAngularVelocity(toBt(w));
    rb->activate(true);
}

void RigidBody::setKinematic(bool on) {
    if (isKinematic_ == on) return;
    isKinematic_ = on;
    if (PhysicsWorld* w = world_.get(); w && entry_) w->impl_->markDirty(*entry_);
}

void RigidBody::setUseGravity(bool on) {
    if (useGravity_ == on) return;
    useGravity_ = on;
    PhysicsWorld* w = world_.get();
    btRigidBody* rb = liveBody(w, entry_);
    if (!rb) return;
    if (on) {
        // The flag and the gravity go together. The flag decides whether Bullet's world hands its
        // gravity to this body later on; setGravity changes what acts on it now. With the flag
        // alone the body would keep its present gravity.
        rb->setFlags(rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(w->impl_->gravity);
    } else {
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(btVector3(0, 0, 0));
    }
    // A sleeping body would otherwise hang where it is after gravity comes back.
    if (!isKinematic_) rb->activate(true);
}

void RigidBody::setMass(float m) {
    // Clamped before the comparison, so setting 0 repeatedly is seen as no change after the first
    // time.
    m = std::max(m, 1e-4f);
    if (mass_ == m) return;
    mass_ = m;
    btRigidBody* rb = liveBody(world_.get(), entry_);
    if (!rb || isKinematic_) return;
    btVector3 inertia(0, 0, 0);
    // Inertia depends on shape and mass, so it is worked out again; with the old one the body
    // would turn as if its mass had not changed. The tensor update then carries the new values
    // into world axes.
    rb->getCollisionShape()->calculateLocalInertia(m, inertia);
    rb->setMassProps(m, inertia);
    rb->updateInertiaTensor();
}

void RigidBody::setDrag(float d) {
    drag_ = std::max(0.0f, d);
    // setDamping takes both values at once, so the angular one is passed again unchanged.
    if (btRigidBody* rb = liveBody(world_.get(), entry_)) rb->setDamping(dampingFromDrag(drag_), dampingFromDrag(angularDrag_));
}

void RigidBody::setAngularDrag(float d) {
    angularDrag_ = std::max(0.0f, d);
    if (btRigidBody* rb = liveBody(world_.get(), entry_)) rb->setDamping(dampingFromDrag(drag_), dampingFromDrag(angularDrag_));
}

void RigidBody::setConstraints(int mask) {
    mask &= kFreezeAll;
    // Bits that were frozen and no longer are: going from 0b011 to 0b110 releases 0b001. It has to
    // be taken before constraints_ is overwritten.
    const int released = constraints_ & ~mask;
    constraints_ = mask;
    velocity_ = maskLinear(velocity_, mask);
    angularVelocity_ = maskAngular(angularVelocity_, mask);
    btRigidBody* rb = liveBody(world_.get(), entry_);
    if (!rb) return;
    // A factor of 0 keeps forces and impulses from adding motion along an axis but does not remove
    // motion already there; the masked velocities below do that.
    rb->setLinearFactor(btVector3((mask & kFreezePositionX) ? 0 : 1, (mask & kFreezePositionY) ? 0 : 1,
                                  (mask & kFreezePositionZ) ? 0 : 1));
    rb->setAngularFactor(btVector3((mask & kFreezeRotationX) ? 0 : 1, (mask & kFreezeRotationY) ? 0 : 1,
                                   (mask & kFreezeRotationZ) ? 0 : 1));
    if (isKinematic_) return;
    rb->setLinearVelocity(toBt(maskLinear(toVec(rb->getLinearVelocity()), mask)));
    rb->setAngularVelocity(toBt(maskAngular(toVec(rb->getAngularVelocity()), mask)));
    // A released axis may have somewhere to go (a held body falls when let go).
    if (released) rb->activate(true);
}

void RigidBody::setContinuousCollision(bool on) {
    continuousCollision_ = on;
    btRigidBody* rb = liveBody(world_.get(), entry_);
    if (!rb || isKinematic_) return;
    // Bullet sweeps a sphere for a body only when its motion in a step exceeds the threshold, and
    // a threshold of 0 turns this off. With a radius of 0.5 the sweep starts beyond 0.25 of motion
    // and uses a sphere of 0.4.
    const float r = entry_->ccdRadius;
    rb->setCcdMotionThreshold(on ? r * 0.5f : 0.0f);
    rb->setCcdSweptSphereRadius(on ? r * 0.8f : 0.0f);
}

void RigidBody::addForce(Vec3 v, ForceMode mode) {
    PhysicsWorld* w = world_.get();
    // A force given while the body is outside the world or kinematic is dropped, not saved for
    // later.
    if (!w || !entry_ || isKinematic_) return;
    switch (mode) {
        case ForceMode::Force: pendingForce_ += v; break;
        // Mass is multiplied in so that everything adds up as plain force or impulse: an
        // acceleration of 3 on mass 2 adds a force of 6. The mass at the time of the call counts.
        case ForceMode::Acceleration: pendingForce_ += v * mass_; break;
        case ForceMode::Impulse: pendingImpulse_ += v; break;
        case ForceMode::VelocityChange: pendingImpulse_ += v * mass_; break;
    }
    w->impl_->queueForce(*this);
}

// Moves the scene object; the Bullet body is not touched here, and velocity_ stays as it was.
void RigidBody::movePosition(Vec3 p) { object().setPosition(p); }

void RigidBody::moveRotation(Quat q) { object().setRotation(q); }

bool RigidBody::isSleeping() const {
    btRigidBody* rb = liveBody(world_.get(), entry_);
    // A body that is not simulated counts as awake: the result is false, not an error.
    return rb && rb->getActivationState() == ISLAND_SLEEPING;
}

void RigidBody::wakeUp() {
    if (btRigidBody* rb = liveBody(world_.get(), entry_)) rb->activate(true);
}

void registerPhysicsComponents(ComponentRegistry& r) {
    r.add<BoxCollider>("BoxCollider");
    r.add<SphereCollider>("SphereCollider");
    r.add<RigidBody>("RigidBody");
}

}  // namespace tq
