#pragma once
// A dense level for benchmarks: three stages of 300 obstacle boxes each on a walled table,
// 20 coin triggers, 5 enemy spheres that sweep to and fro, and a ball driven around the
// first stage. The layout is plain data, so the same bodies can be built into a scene
// (the game's world) or into a bare physics world, and stepped alike.
//
// Header-only so that each benchmark program can take it as it is and add game logic.
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Scene.h"
#include "platform/physics/Physics.h"

namespace tq::bench {

struct DenseBody {
    enum class Kind { Table, Wall, Obstacle, Coin, Enemy, Ball };
    Kind kind = Kind::Table;
    int stage = 0;
    int index = 0;       // within its kind and stage
    Vec3 position{};     // world
    Vec3 size{1, 1, 1};  // boxes
    float radius = 0.5f; // spheres
    bool sphere = false;
    bool trigger = false;
    bool kinematic = false;
    bool dynamic = false;
};

struct DenseLevelOptions {
    int stages = 3;
    int obstaclesPerStage = 300;
    int coins = 20;
    int enemies = 5;
    float stageSpacingZ = 56;
    // Obstacles of the first stage are dynamic (their group has been released), the
    // others rest kinematic as the game keeps them until then.
    bool firstStageReleased = false;
};

struct DenseLevel {
    DenseLevelOptions options;
    std::vector<DenseBody> bodies;
};

inline DenseLevel makeDenseLevel(const DenseLevelOptions& o = {}) {
    DenseLevel level;
    level.options = o;
    auto add = [&](DenseBody b) { level.bodies.push_back(b); };
    constexpr int kColumns = 15;
    constexpr float kSpacing = 0.9f, kObstacle = 0.5f;
    for (int s = 0; s < o.stages; ++s) {
        const float z0 = o.stageSpacingZ * static_cast<float>(s);
        // Table top at y = 0: 14 across, 44 along z, centred 12 units into the stage.
        add({DenseBody::Kind::Table, s, 0, {0, -0.5f, z0 + 12}, {14, 1, 44}});
        add({DenseBody::Kind::Wall, s, 0, {-7.25f, 0.5f, z0 + 12}, {0.5f, 1, 44}});
        add({DenseBody::Kind::Wall, s, 1, {7.25f, 0.5f, z0 + 12}, {0.5f, 1, 44}});
        add({DenseBody::Kind::Wall, s, 2, {0, 0.5f, z0 - 10.25f}, {14, 1, 0.5f}});
        add({DenseBody::Kind::Wall, s, 3, {0, 0.5f, z0 + 34.25f}, {14, 1, 0.5f}});
        for (int i = 0; i < o.obstaclesPerStage; ++i) {
            DenseBody b{DenseBody::Kind::Obstacle, s, i};
            const int col = i % kColumns, row = i / kColumns;
            b.position = {(static_cast<float>(col) - (kColumns - 1) * 0.5f) * kSpacing, kObstacle * 0.5f,
                          z0 + 4 + static_cast<float>(row) * kSpacing};
            b.size = {kObstacle, kObstacle, kObstacle};
            b.dynamic = s == 0 && o.firstStageReleased;
            b.kinematic = !b.dynamic;
            add(b);
        }
    }
    for (int i = 0; i < o.coins; ++i) {
        DenseBody b{DenseBody::Kind::Coin, i % std::max(1, o.stages), i};
        const float z0 = o.stageSpacingZ * static_cast<float>(b.stage);
        b.position = {static_cast<float>(i % 5) * 2.5f - 5, 0.5f, z0 - 6 + static_cast<float>(i / 5) * 1.5f};
        b.sphere = true;
        b.radius = 0.3f;
        b.trigger = true;
        add(b);
    }
    for (int i = 0; i < o.enemies; ++i) {
        DenseBody b{DenseBody::Kind::Enemy, 0, i};
        b.position = {0, 0.5f, 2.5f + static_cast<float>(i) * 0.5f};
        b.sphere = true;
        b.kinematic = true;
        add(b);
    }
    DenseBody ball{DenseBody::Kind::Ball, 0, 0};
    ball.position = {0, 0.5f, 0};
    ball.sphere = true;
    ball.dynamic = true;
    add(ball);
    return level;
}

// The ball's drive: a velocity set each physics step (the drag of a player who sweeps
// over the first stage), units/s. vy keeps what gravity made of the vertical speed.
inline Vec3 denseBallVelocity(double tSec, float vy) {
    return {static_cast<float>(6 * std::cos(0.9 * tSec)), vy, static_cast<float>(7 * std::sin(0.45 * tSec))};
}

// Enemy i sweeps across the table in front of the obstacles.
inline Vec3 denseEnemyPosition(const DenseBody& b, double tSec) {
    return {static_cast<float>(5 * std::sin(1.3 * tSec + b.index)), b.position.y, b.position.z};
}

// ---------------------------------------------------------------------------------------
// Into a scene

// Drives the ball from the physics step, as the player's drag does.
class DenseBallDriver : public Component {
public:
    std::string_view typeName() const override { return "DenseBallDriver"; }
    void onPhysicsStep() override {
        if (RigidBody* b = body.get()) b->setVelocity(denseBallVelocity(timeSec, b->velocity().y));
        timeSec += engine().clock().fixedDeltaTimeSec;
    }
    Ref<RigidBody> body;
    double timeSec = 0;
};

// Moves a kinematic enemy through its transform.
class DenseEnemyMover : public Component {
public:
    std::string_view typeName() const override { return "DenseEnemyMover"; }
    void onPhysicsStep() override {
        timeSec += engine().clock().fixedDeltaTimeSec;
        object().setPosition(denseEnemyPosition(desc, timeSec));
    }
    DenseBody desc;
    double timeSec = 0;
};

struct DenseScene {
    SceneObject* root = nullptr;
    SceneObject* ball = nullptr;
    std::vector<SceneObject*> obstacles;  // all stages, in layout order
    std::vector<SceneObject*> coins;
    std::vector<SceneObject*> enemies;
};

// Builds the level under one root, nested as the game nests it
// ("Dense Level/Stage 1/Obstacles/Obstacle 12"). Tags: "Table" on the walls (what stops the
// ball dead; the floor it rolls on has none), "Player" on the ball, "Enemy" on the enemies.
inline DenseScene buildDenseScene(Scene& scene, const DenseLevel& level) {
    DenseScene out;
    out.root = scene.createObject("Dense Level");
    std::vector<SceneObject*> stages, groups;
    for (int s = 0; s < level.options.stages; ++s) {
        SceneObject* stage = scene.createObject("Stage " + std::to_string(s + 1), out.root);
        stage->setPosition({0, 0, level.options.stageSpacingZ * static_cast<float>(s)});
        stages.push_back(stage);
        groups.push_back(scene.createObject("Obstacles", stage));
    }
    for (const DenseBody& b : level.bodies) {
        SceneObject* parent = out.root;
        std::string name;
        switch (b.kind) {
            case DenseBody::Kind::Table: parent = stages[b.stage]; name = "Table"; break;
            case DenseBody::Kind::Wall: parent = stages[b.stage]; name = "Wall " + std::to_string(b.index); break;
            case DenseBody::Kind::Obstacle: parent = groups[b.stage]; name = "Obstacle " + std::to_string(b.index); break;
            case DenseBody::Kind::Coin: parent = stages[b.stage]; name = "Coin " + std::to_string(b.index); break;
            case DenseBody::Kind::Enemy: name = "Enemy " + std::to_string(b.index); break;
            case DenseBody::Kind::Ball: name = "Player"; break;
        }
        SceneObject* o = scene.createObject(name, parent);
        o->setPosition(b.position);
        if (b.sphere) {
            auto* c = o->addComponent<SphereCollider>();
            c->setRadius(b.radius);
            c->setTrigger(b.trigger);
        } else {
            auto* c = o->addComponent<BoxCollider>();
            c->setSize(b.size);
            c->setTrigger(b.trigger);
        }
        RigidBody* body = nullptr;
        if (b.dynamic || b.kinematic) {
            body = o->addComponent<RigidBody>();
            body->setKinematic(b.kinematic);
        }
        switch (b.kind) {
            case DenseBody::Kind::Wall: o->setTag("Table"); break;
            case DenseBody::Kind::Obstacle: out.obstacles.push_back(o); break;
            case DenseBody::Kind::Coin: out.coins.push_back(o); break;
            case DenseBody::Kind::Enemy: {
                o->setTag("Enemy");
                auto* mover = o->addComponent<DenseEnemyMover>();
                mover->desc = b;
                out.enemies.push_back(o);
                break;
            }
            case DenseBody::Kind::Ball: {
                o->setTag("Player");
                o->addComponent<DenseBallDriver>()->body = body;
                out.ball = o;
                break;
            }
            default: break;
        }
    }
    return out;
}

}  // namespace tq::bench
