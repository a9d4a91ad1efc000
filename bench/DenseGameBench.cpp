// One frame of the real game on a dense level: the physics steps plus every component of the
// game scene, while the built-in player drags the ball through the obstacles; against
// stepping the same bodies in a bare Bullet world, in the same run.
//
// The level: three stages of 300 obstacles each, in obstacle groups as the shipped levels
// hold them (loose pieces in front, towers of three behind), and 20 coins and 5 enemies in
// the first stage, the one in play. The assets root is written at run time into a temp
// folder: the shipped tree with the game scene's level lists pointed at three dense level
// templates, so the prefabs, the obstacle templates and the scene settings are the shipped
// ones.
//
// A run is one episode: boot, untimed play until the ball's hole has let the first stage's
// group loose and a few obstacles stick to the ball, then kTimedFrames frames, one per
// iteration (4 s of game time at 60 frames/s, 200 physics steps: the densest part of the
// stage, when every obstacle is awake and the ball ploughs into them). Use
// --benchmark_repetitions for more episodes.
//
// The bare world is built from the game world's bodies as they stand when timing begins
// (same shapes, masses, flags, damping, sleep thresholds, layer rules, gravity; the counts
// are checked against our world's). After each game frame it replays, timed on its own,
// what that frame did to the game world (its steps with the ball's path, bodies leaving or
// turning dynamic, moved kinematic and static colliders, the obstacles' lift), so both see
// the same machine load and simulate the same span.
//
// Time is the game's frame without the built-in player's own time (the CPU column also holds
// the player, the bare world's steps and the recording). Counters: "ratio" is the game's wall time over the
// bare world's for the same simulated span; "game_us_per_step" and "bare_us_per_step" split both per physics
// step.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/Autoplay.h"
#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "bench/DenseGameAssets.h"
#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/ObstacleHolders.h"
#include "game/ObstacleManager.h"
#include "game/Obstacles.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"
#include "platform/render/Effects.h"
#include "world/Coin.h"
#include "world/Enemy.h"
#include "world/PlayerController.h"

namespace tq::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

using namespace dense_game;

// Untimed play before the timed frames: until this many obstacles are collected, at most
// kWarmupLimitSec of game time.
constexpr int kWarmupCleared = 5;
constexpr double kWarmupLimitSec = 20.0;
constexpr int kTimedFrames = 240;

// ---------------------------------------------------------------------------------------
// The bare world: the game world's bodies as plain Bullet objects, built the way our world
// builds them, stepped with Bullet alone. What it leaves out is our layer's work: transform
// sync, dirty tracking, pair bookkeeping and the contact and trigger reports.

btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 toVec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }

class BareMirror {
public:
    // Builds the bare world from what the game world holds now: every enabled collider of
    // an object active in the hierarchy.
    BareMirror(Scene& scene, PhysicsWorld& world, float stepSec)
        : stepSec_(stepSec), dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_) {
        for (int a = 0; a < PhysicsWorld::kLayerCount; ++a)
            for (int b = 0; b < PhysicsWorld::kLayerCount; ++b)
                if (world.layersCollide(a, b)) matrix_[a] |= 1u << b;
        filter_.matrix = matrix_;
        broadphase_.getOverlappingPairCache()->setOverlapFilterCallback(&filter_);
        world_.setForceUpdateAllAabbs(false);
        world_.setGravity(toBt(world.gravity()));
        const SceneObject* ball =
            PlayerController::instance ? &PlayerController::instance->object() : nullptr;
        scene.forEachObject([&](SceneObject& o) {
            if (o.activeInHierarchy()) mirror(o, &o == ball);
        });
    }
    ~BareMirror() {
        for (auto& p : parts_)
            if (p->inWorld) removeFromWorld(*p);
    }

    int objectCount() const { return world_.getNumCollisionObjects(); }
    int bodyCount() const {
        int n = 0;
        for (auto& p : parts_) n += p->inWorld && p->kind == Kind::Body;
        return n;
    }
    int awakeBodies() const {
        int n = 0;
        for (auto& p : parts_) n += p->inWorld && p->kind == Kind::Body && p->bt->isActive();
        return n;
    }
    bool hasBall() const { return ball_ != nullptr; }
    int manifolds() { return dispatcher_.getNumManifolds(); }

    // What one game frame did to the world, as the bare world replays it.
    struct Change {
        enum class Kind { Remove, ToDynamic, ToKinematic, Move };
        Kind kind;
        size_t part;
        Vec3 position;
        Quat rotation;
    };
    struct FrameLog {
        int steps = 0;
        Vec3 ballPosition{};
        std::vector<Change> changes;
    };

    // Game side, after each timed frame and outside its timing: what the frame changed.
    FrameLog record(int steps, Vec3 ballPosition) {
        FrameLog log;
        log.steps = steps;
        log.ballPosition = ballPosition;
        for (size_t i = 0; i < parts_.size(); ++i) {
            Part& p = *parts_[i];
            if (p.gone) continue;
            if (!present(p)) {
                p.gone = true;
                log.changes.push_back({Change::Kind::Remove, i, {}, {}});
                continue;
            }
            if (p.kind == Kind::Body && p.body->isKinematic() == p.recordedDynamic) {
                p.recordedDynamic = !p.recordedDynamic;
                log.changes.push_back(
                    {p.recordedDynamic ? Change::Kind::ToDynamic : Change::Kind::ToKinematic, i, {}, {}});
            }
            if (p.kind == Kind::Body && p.recordedDynamic) continue;
            const Vec3 pos = p.object->position();
            const Quat rot = p.object->rotation();
            if (pos == p.recordedPosition && rot == p.recordedRotation) continue;
            p.recordedPosition = pos;
            p.recordedRotation = rot;
            log.changes.push_back({Change::Kind::Move, i, pos, rot});
        }
        return log;
    }

    // Bare side: the frame's steps, right after the game's frame so that both meet the same
    // machine load; returns the wall seconds they took.
    double play(FrameLog&& frame) {
        const auto start = Clock::now();
        if (frame.steps > 0) {
            // What a frame changed reaches the world at its next step, as in the game.
            for (const Change& c : pending_) apply(c);
            pending_.clear();
        }
        for (int s = 0; s < frame.steps; ++s) step(frame.ballPosition);
        benchmark::DoNotOptimize(sink_);
        const double sec = std::chrono::duration<double>(Clock::now() - start).count();
        pending_.insert(pending_.end(), frame.changes.begin(), frame.changes.end());
        return sec;
    }

private:
    enum class Kind { Body, Static, Trigger };

    struct Part {
        Kind kind = Kind::Static;
        Ref<SceneObject> object;
        Ref<RigidBody> body;  // Kind::Body
        std::vector<Ref<Collider>> colliders;
        const SceneObject* owner = nullptr;  // parts of one owner never pair
        bool hasBody = false;
        int layer = 0;
        bool lift = false;  // an uncollected obstacle: floats up by the obstacles' lift
        bool ball = false;
        float mass = 1.0f;
        float ccdRadius = 0.5f;
        bool ccd = false;
        bool useGravity = true;
        int constraints = RigidBody::kFreezeNone;
        btTransform offset = btTransform::getIdentity();
        std::unique_ptr<btCollisionShape> shape;
        std::vector<std::unique_ptr<btCollisionShape>> childShapes;
        std::unique_ptr<btCollisionObject> bt;
        // Bare side
        bool inWorld = false;
        bool dynamic = false;
        uint64_t movedStep = 0;
        bool awake = false;  // a static kept awake after a move
        // Game side, as last recorded
        bool gone = false;
        bool recordedDynamic = false;
        Vec3 recordedPosition{};
        Quat recordedRotation{};
    };

    // The pair rules of our world: layers, owners, and what may touch what.
    struct Filter final : btOverlapFilterCallback {
        const uint32_t* matrix = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            auto* a = static_cast<const Part*>(
                static_cast<btCollisionObject*>(p0->m_clientObject)->getUserPointer());
            auto* b = static_cast<const Part*>(
                static_cast<btCollisionObject*>(p1->m_clientObject)->getUserPointer());
            if (!a || !b || a->owner == b->owner) return false;
            if (!(matrix[a->layer] & (1u << b->layer))) return false;
            if (a->kind == Kind::Trigger || b->kind == Kind::Trigger) return a->hasBody || b->hasBody;
            return a->dynamic || b->dynamic;
        }
    };

    // Settings of our world (platform/physics/PhysicsWorld.cpp).
    static constexpr float kMinHalfSize = 1e-3f;
    static constexpr float kBoxMargin = 0.04f;
    static constexpr float kSleepSpeed = 0.15f;
    static constexpr uint64_t kStaticAwakeSteps = 2;

    static float dampingFromDrag(float perSec) { return 1.0f - std::exp(-std::max(0.0f, perSec)); }

    static std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 scale, float& minHalf) {
        if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
            const Vec3 s = box->size().scaled(scale);
            const btVector3 h(std::max(std::fabs(s.x) * 0.5f, kMinHalfSize),
                              std::max(std::fabs(s.y) * 0.5f, kMinHalfSize),
                              std::max(std::fabs(s.z) * 0.5f, kMinHalfSize));
            auto shape = std::make_unique<btBoxShape>(h);
            minHalf = std::min({h.x(), h.y(), h.z()});
            shape->setMargin(std::min(kBoxMargin, minHalf * 0.2f));
            return shape;
        }
        auto* sphere = dynamic_cast<const SphereCollider*>(&c);
        const float maxScale = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        minHalf = std::max(kMinHalfSize, sphere ? std::fabs(sphere->radius()) * maxScale : kMinHalfSize);
        return std::make_unique<btSphereShape>(minHalf);
    }

    static bool inGameWorld(const Collider& c) { return c.isActiveAndEnabled() && c.inWorld(); }

    bool present(const Part& p) const {
        if (!p.object || !p.object->activeInHierarchy()) return false;
        if (p.kind == Kind::Body && (!p.body || !p.body->isActiveAndEnabled())) return false;
        for (const Ref<Collider>& c : p.colliders)
            if (!c || !inGameWorld(*c)) return false;
        return true;
    }

    void mirror(SceneObject& o, bool isBall) {
        std::vector<Collider*> solid, triggers;
        for (auto& comp : o.components()) {
            auto* c = dynamic_cast<Collider*>(comp.get());
            if (!c || !inGameWorld(*c)) continue;
            (c->isTrigger() ? triggers : solid).push_back(c);
        }
        if (solid.empty() && triggers.empty()) return;
        RigidBody* body = o.getComponent<RigidBody>();
        if (body && !body->isActiveAndEnabled()) body = nullptr;
        const SceneObject* owner = &o;
        bool hasBody = body != nullptr;
        if (!hasBody)
            for (const SceneObject* up = o.parent(); up; up = up->parent()) {
                const RigidBody* b = up->getComponent<RigidBody>();
                if (b && b->isActiveAndEnabled()) {
                    owner = up;
                    hasBody = true;
                    break;
                }
            }
        const Vec3 scale = o.lossyScale();
        const btTransform objT(toBt(o.rotation()), toBt(o.position()));
        auto makePart = [&](Kind kind) {
            auto p = std::make_unique<Part>();
            p->kind = kind;
            p->object = &o;
            p->owner = owner;
            p->hasBody = hasBody;
            p->layer = std::clamp(o.layer(), 0, PhysicsWorld::kLayerCount - 1);
            p->recordedPosition = o.position();
            p->recordedRotation = o.rotation();
            return p;
        };
        auto addStatic = [&](std::unique_ptr<Part> p, Collider& c) {
            p->colliders = {&c};
            p->offset = btTransform(btQuaternion::getIdentity(), toBt(c.center().scaled(scale)));
            auto bt = std::make_unique<btCollisionObject>();
            bt->setCollisionShape(p->shape.get());
            bt->setWorldTransform(objT * p->offset);
            bt->setFriction(c.friction());
            bt->setRestitution(c.bounciness());
            int flags = btCollisionObject::CF_STATIC_OBJECT;
            if (p->kind == Kind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            bt->setCollisionFlags(flags);
            bt->setUserPointer(p.get());
            world_.addCollisionObject(bt.get(), btBroadphaseProxy::DefaultFilter,
                                      btBroadphaseProxy::AllFilter);
            // Resting statics sleep, as ours do two steps after they last moved.
            bt->forceActivationState(ISLAND_SLEEPING);
            p->bt = std::move(bt);
            p->inWorld = true;
            parts_.push_back(std::move(p));
        };

        if (body && !solid.empty()) {
            auto p = makePart(Kind::Body);
            p->body = body;
            p->ball = isBall;
            p->dynamic = p->recordedDynamic = !body->isKinematic();
            p->mass = std::max(body->mass(), 1e-4f);
            p->ccd = body->continuousCollision();
            p->useGravity = body->useGravity();
            p->constraints = body->constraints();
            if (auto* obstacle = o.getComponent<Obstacles>()) p->lift = !obstacle->isCollected();
            float minHalf = 1e9f;
            if (solid.size() == 1 && solid[0]->center() == Vec3{}) {
                p->shape = makeShape(*solid[0], scale, minHalf);
            } else {
                auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(solid.size()));
                for (Collider* c : solid) {
                    float h = 0;
                    auto child = makeShape(*c, scale, h);
                    minHalf = std::min(minHalf, h);
                    compound->addChildShape(
                        btTransform(btQuaternion::getIdentity(), toBt(c->center().scaled(scale))),
                        child.get());
                    p->childShapes.push_back(std::move(child));
                }
                p->shape = std::move(compound);
            }
            for (Collider* c : solid) p->colliders.emplace_back(c);
            p->ccdRadius = minHalf;
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, p->shape.get());
            info.m_startWorldTransform = objT;
            info.m_friction = solid[0]->friction();
            info.m_restitution = solid[0]->bounciness();
            info.m_linearDamping = dampingFromDrag(body->drag());
            info.m_angularDamping = dampingFromDrag(body->angularDrag());
            info.m_linearSleepingThreshold = kSleepSpeed;
            info.m_angularSleepingThreshold = kSleepSpeed;
            auto rb = std::make_unique<btRigidBody>(info);
            rb->setUserPointer(p.get());
            p->bt = std::move(rb);
            Part& part = *p;
            parts_.push_back(std::move(p));
            addBody(part);
            btRigidBody* rbp = static_cast<btRigidBody*>(part.bt.get());
            if (part.dynamic) {
                rbp->setLinearVelocity(toBt(body->velocity()));
                rbp->setAngularVelocity(toBt(body->angularVelocity()));
            }
            if (body->isSleeping()) rbp->forceActivationState(ISLAND_SLEEPING);
            if (part.ball) ball_ = &part;
        } else {
            for (Collider* c : solid) {
                auto p = makePart(Kind::Static);
                float minHalf = 0;
                p->shape = makeShape(*c, scale, minHalf);
                addStatic(std::move(p), *c);
            }
        }
        for (Collider* c : triggers) {
            auto p = makePart(Kind::Trigger);
            float minHalf = 0;
            p->shape = makeShape(*c, scale, minHalf);
            addStatic(std::move(p), *c);
        }
    }

    // (Re)adds a body part as dynamic or kinematic, with its mass, flags and sweep.
    void addBody(Part& p) {
        const bool useGravity = p.useGravity;
        const int constraints = p.constraints;
        auto* rb = static_cast<btRigidBody*>(p.bt.get());
        const float mass = p.dynamic ? p.mass : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (p.dynamic) p.shape->calculateLocalInertia(mass, inertia);
        rb->setMassProps(mass, inertia);
        rb->updateInertiaTensor();
        int flags = rb->getCollisionFlags() &
                    ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
        if (!p.dynamic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        rb->setCollisionFlags(flags);
        if (!useGravity) rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        auto factor = [](bool frozen) { return frozen ? 0.0f : 1.0f; };
        rb->setLinearFactor({factor(constraints & RigidBody::kFreezePositionX),
                             factor(constraints & RigidBody::kFreezePositionY),
                             factor(constraints & RigidBody::kFreezePositionZ)});
        rb->setAngularFactor({factor(constraints & RigidBody::kFreezeRotationX),
                              factor(constraints & RigidBody::kFreezeRotationY),
                              factor(constraints & RigidBody::kFreezeRotationZ)});
        const bool sweep = p.dynamic && p.ccd;
        rb->setCcdMotionThreshold(sweep ? p.ccdRadius * 0.5f : 0.0f);
        rb->setCcdSweptSphereRadius(sweep ? p.ccdRadius * 0.8f : 0.0f);
        world_.addRigidBody(rb, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        if (!useGravity) rb->setGravity(btVector3(0, 0, 0));
        p.inWorld = true;
        if (p.dynamic) dynamics_.push_back(&p);
    }

    void removeFromWorld(Part& p) {
        if (p.kind == Kind::Body)
            world_.removeRigidBody(static_cast<btRigidBody*>(p.bt.get()));
        else
            world_.removeCollisionObject(p.bt.get());
        p.inWorld = false;
        std::erase(dynamics_, &p);
        std::erase(awakeStatics_, &p);
    }

    void apply(const Change& c) {
        Part& p = *parts_[c.part];
        if (!p.inWorld) return;
        switch (c.kind) {
            case Change::Kind::Remove:
                removeFromWorld(p);
                break;
            case Change::Kind::ToDynamic:
            case Change::Kind::ToKinematic: {
                auto* rb = static_cast<btRigidBody*>(p.bt.get());
                const btVector3 v = rb->getLinearVelocity(), w = rb->getAngularVelocity();
                removeFromWorld(p);
                p.dynamic = c.kind == Change::Kind::ToDynamic;
                addBody(p);
                if (p.dynamic) {
                    rb->setLinearVelocity(v);
                    rb->setAngularVelocity(w);
                }
                rb->activate(true);
                break;
            }
            case Change::Kind::Move: {
                const btTransform t(toBt(c.rotation), toBt(c.position));
                if (p.kind == Kind::Body) {
                    p.bt->setWorldTransform(t);
                    p.bt->activate(true);
                    break;
                }
                p.bt->setWorldTransform(t * p.offset);
                world_.updateSingleAabb(p.bt.get());
                p.bt->forceActivationState(ACTIVE_TAG);
                p.movedStep = steps_ + 1;
                if (!p.awake) {
                    p.awake = true;
                    awakeStatics_.push_back(&p);
                }
                break;
            }
        }
    }

    void step(Vec3 ballTarget) {
        ++steps_;
        for (size_t i = 0; i < awakeStatics_.size();) {
            Part* p = awakeStatics_[i];
            if (steps_ >= p->movedStep + kStaticAwakeSteps) {
                p->bt->forceActivationState(ISLAND_SLEEPING);
                p->awake = false;
                awakeStatics_[i] = awakeStatics_.back();
                awakeStatics_.pop_back();
            } else {
                ++i;
            }
        }
        if (ball_ && ball_->inWorld) {
            // The ball goes where the game's ball went in this step.
            auto* rb = static_cast<btRigidBody*>(ball_->bt.get());
            rb->setLinearVelocity(toBt((ballTarget - toVec(rb->getWorldTransform().getOrigin())) / stepSec_));
            rb->activate(true);
        }
        for (Part* p : dynamics_) {
            auto* rb = static_cast<btRigidBody*>(p->bt.get());
            if (p->lift && !p->ball && rb->isActive())
                rb->applyCentralForce(btVector3(0, Obstacles::kLiftForce, 0));
        }
        world_.stepSimulation(stepSec_, 0, stepSec_);
        // Read back what moved, as a game does to draw it.
        for (Part* p : dynamics_)
            if (p->bt->isActive()) sink_ += p->bt->getWorldTransform().getOrigin().x();
    }

    float stepSec_;
    uint32_t matrix_[PhysicsWorld::kLayerCount] = {};
    Filter filter_;
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    std::vector<std::unique_ptr<Part>> parts_;
    std::vector<Part*> dynamics_;
    std::vector<Part*> awakeStatics_;
    Part* ball_ = nullptr;
    std::vector<Change> pending_;
    uint64_t steps_ = 0;
    double sink_ = 0;
};

// ---------------------------------------------------------------------------------------
// The game

RunOptions gameOptions(const fs::path& assets, const fs::path& dataDir) {
    std::error_code ec;
    fs::remove_all(dataDir, ec);
    fs::create_directories(dataDir, ec);
    RunOptions o = bench::headlessOptions(dataDir.string(), assets.c_str());
    o.autoplay = true;
    return o;
}

int countActive(Scene& scene, const std::function<bool(SceneObject&)>& match) {
    int n = 0;
    scene.forEachObject([&](SceneObject& o) { n += o.activeInHierarchy() && match(o); });
    return n;
}

// The dense level is what the game has built and plays: three stages of 300 registered
// obstacles, the first one live with its coins and enemies. Empty when it is, else why not.
std::string checkLevelLive(GameApp& app) {
    LevelManager* lm = LevelManager::Instance.get();
    ObstacleManager* om = ObstacleManager::Instance.get();
    if (!lm || !om) return "no level manager or obstacle manager in the game scene";
    if (lm->levelType != LevelType::MULTI || lm->LoadedLevels.size() != kStages)
        return "the level built is not the three-stage dense level";
    for (size_t s = 0; s < lm->LoadedLevels.size(); ++s) {
        SceneObject* stage = lm->LoadedLevels[s].get();
        if (!stage || stage->name().rfind(kLevelNames[s], 0) != 0)
            return "stage " + std::to_string(s + 1) + " is not " + kLevelNames[s];
        if (stage->getComponentsInChildren<Obstacles>(true).size() != kObstaclesPerStage)
            return "stage " + std::to_string(s + 1) + " does not hold 300 obstacles";
    }
    ObstacleHolders* group = om->CurrentObstacleHolder.get();
    if (!group || group->ObstaclesCount != kObstaclesPerStage ||
        om->TotalObstaclesToBeCleared != kObstaclesPerStage)
        return "the first stage's obstacles are not registered with the obstacle manager";
    Scene& scene = app.engine().scene();
    const int coins = countActive(scene, [](SceneObject& o) { return o.getComponent<Coin>() != nullptr; });
    const int enemies =
        countActive(scene, [](SceneObject& o) { return o.getComponent<Enemy>() && o.compareTag("Enemy"); });
    if (coins != kCoins || enemies != kEnemies)
        return "live coins " + std::to_string(coins) + " and enemies " + std::to_string(enemies) +
               ", not 20 and 5";
    PhysicsWorld* world = PhysicsWorld::of(app.engine());
    if (!world || world->stats().rigidBodies < kObstaclesPerStage + kEnemies + 1)
        return "the physics world does not hold the stage's bodies";
    return {};
}

std::string firstError(const Log& log) {
    for (const LogLine& line : log.lines())
        if (line.isError) return line.text;
    return {};
}

// Boots the game on the dense level and plays it, untimed, up to the moment timing begins:
// the player has started the stage, the ball's hole has let the group loose, the first
// obstacles stick to the ball. Empty when all went so, else what did not.
std::string playToDenseStage(GameApp& app, const Log& log) {
    if (auto booted = app.boot(); !booted) return "boot failed: " + booted.error().describe();
    Engine& engine = app.engine();
    for (int i = 0; i < 10 && !(engine.scene().activeSceneName() == "Game" && LevelManager::Instance &&
                                LevelManager::Instance->started());
         ++i)
        app.step();
    if (std::string why = checkLevelLive(app); !why.empty()) {
        const std::string err = firstError(log);
        return why + (err.empty() ? "" : "; first error logged: " + err);
    }
    ObstacleManager& om = *ObstacleManager::Instance;
    GameManager& gm = *GameManager::Instance;
    const double t0 = engine.clock().timeSec;
    while (om.ObstaclesCleared < kWarmupCleared && !gm.isGameOver &&
           engine.clock().timeSec - t0 < kWarmupLimitSec)
        app.step();
    if (om.ObstaclesCleared < kWarmupCleared || gm.isGameOver)
        return "the ball collects no obstacles on the dense level";
    return {};
}

// The built-in player stands in for a finger; its own search of the stage is not game
// logic, so its time is kept apart from the frame's. Takes the player's place in the frame.
class TimedPlayer final : public EngineModule {
public:
    explicit TimedPlayer(Autoplay& player) : player_(player) {}
    void beginFrame() override {
        const auto start = Clock::now();
        player_.beginFrame();
        frameSec_ = std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Its time in the last frame.
    double frameSec() const { return frameSec_; }

private:
    Autoplay& player_;
    double frameSec_ = 0;
};

// A folder of this run's own (two runs side by side must not clear each other's), removed
// when the run ends.
struct RunFolder {
    fs::path path = fs::temp_directory_path() / ("tq-bench-dense-game-" + std::to_string(::getpid()));
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// One iteration is one frame; the run plays one episode (use --benchmark_repetitions for
// more). The recording and the bare world's steps run between the frames, outside their time.
void BM_DenseGameFrame(benchmark::State& state) {
    const RunFolder folder;
    const fs::path assets = folder.path / "assets";
    if (std::string why = writeFixture(assets); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Log log(false);
    std::unique_ptr<TimedPlayer> player;  // outlives the engine, which may still call it
    auto app = std::make_unique<GameApp>(gameOptions(assets, folder.path / "data"), log);
    player = std::make_unique<TimedPlayer>(*app->autoplay());
    // The player is the last module of the frame; the stand-in keeps its place.
    app->engine().removeModule(app->autoplay());
    app->engine().addModule(player.get());
    if (std::string why = playToDenseStage(*app, log); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Engine& engine = app->engine();
    PhysicsWorld& world = *PhysicsWorld::of(engine);
    ObstacleManager& om = *ObstacleManager::Instance;
    // The world takes in what the last reports changed, so that the counts below compare.
    (void)world.raycast(Vec3{}, Vec3{});
    const PhysicsWorld::Stats before = world.stats();
    BareMirror bare(engine.scene(), world, engine.clock().fixedDeltaTimeSec);
    if (!bare.hasBall() || bare.objectCount() != before.collisionObjects ||
        bare.bodyCount() != before.rigidBodies) {
        state.SkipWithError(("the bare world differs from the game's: " + std::to_string(bare.objectCount()) +
                             " objects, " + std::to_string(bare.bodyCount()) + " bodies against " +
                             std::to_string(before.collisionObjects) + " and " +
                             std::to_string(before.rigidBodies))
                                .c_str());
        return;
    }
    const int clearedBefore = om.ObstaclesCleared;
    const int stageIndex = LevelManager::Instance->CurrentLevelIndex;
    SceneObject& ball = PlayerController::instance->object();
    uint64_t steps = before.steps;
    double gameSec = 0, bareSec = 0, playerSec = 0;
    int stepsTimed = 0;
    double awakeSum = 0, bareAwakeSum = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        app->step();
        const double sec = std::chrono::duration<double>(Clock::now() - start).count() - player->frameSec();
        state.SetIterationTime(sec);
        gameSec += sec;
        playerSec += player->frameSec();
        const PhysicsWorld::Stats stats = world.stats();
        const uint64_t now = stats.steps;
        awakeSum += stats.awakeBodies;
        const int frameSteps = static_cast<int>(now - steps);
        steps = now;
        stepsTimed += frameSteps;
        bareSec += bare.play(bare.record(frameSteps, ball.position()));
        bareAwakeSum += bare.awakeBodies();
    }
    // The span must have been play on the dense stage: obstacles still being collected, the
    // stage and the level not over.
    const int cleared = om.ObstaclesCleared - clearedBefore;
    if (GameManager::Instance->isGameOver || LevelManager::Instance->CurrentLevelIndex != stageIndex) {
        state.SkipWithError("the stage ended within the timed frames");
        return;
    }
    if (cleared <= 0) {
        state.SkipWithError("no obstacle was collected in the timed frames");
        return;
    }
    const int manifoldsEnd = world.stats().manifolds;
    state.counters["ratio"] = bareSec > 0 ? gameSec / bareSec : 0.0;
    state.counters["game_us_per_step"] = stepsTimed > 0 ? gameSec / stepsTimed * 1e6 : 0.0;
    state.counters["bare_us_per_step"] = stepsTimed > 0 ? bareSec / stepsTimed * 1e6 : 0.0;
    state.counters["player_us_per_frame"] = playerSec / kTimedFrames * 1e6;
    state.counters["steps"] = stepsTimed;
    state.counters["cleared"] = cleared;
    // The world when timing began: simulated bodies, those awake, all Bullet objects.
    state.counters["bodies"] = before.rigidBodies;
    state.counters["awake"] = before.awakeBodies;
    state.counters["objects"] = before.collisionObjects;
    // Rigid bodies awake after each timed frame, averaged: how much each side simulated.
    state.counters["awake_mean"] = awakeSum / kTimedFrames;
    state.counters["bare_awake_mean"] = bareAwakeSum / kTimedFrames;
    // Contact manifolds after the span, ours and the bare world's: how closely it followed.
    state.counters["manifolds"] = manifoldsEnd;
    state.counters["bare_manifolds"] = bare.manifolds();
}
BENCHMARK(BM_DenseGameFrame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kTimedFrames);

}  // namespace
}  // namespace tq::bench

BENCHMARK_MAIN();
