// The physics world adds nothing to Bullet's simulation: a pile of obstacles, swept by
// kinematic enemies and ploughed by a driven ball, stepped through the world and the engine's
// frame, stays bit for bit the same, body by body and step by step, as a bare Bullet world
// that makes the calls the world is meant to make (bench/DenseTwin.h). A body woken, moved or
// pushed by the world beyond those calls (a transform read back and written again, a wake-up
// on every sync, a zero force) parts the two within a few steps.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/DenseLevel.h"
#include "bench/DenseTwin.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"
#include "platform/storage/Preferences.h"

namespace tq::test {
namespace {

constexpr float kStepSec = 0.02f;

struct TwinCase {
    const char* name;
    bool released;
    int steps;
};

// The level in our world inside an engine, one physics step per frame.
struct OurSide {
    explicit OurSide(const bench::DenseLevel& level)
        : log(false), prefs(Preferences::inMemory(log)), engine(Engine::Services{log, random, *prefs}, ".", {}),
          world(engine) {
        engine.addModule(&world);
        registerPhysicsComponents(engine.registry());
        scene = bench::buildDenseScene(engine.scene(), level);
        engine.clock().fixedDeltaTimeSec = kStepSec;
        SceneSettings s;
        s.fixedStepSec = kStepSec;
        engine.applySettings(s);
        bodies = scene.obstacles;
        bodies.insert(bodies.end(), scene.enemies.begin(), scene.enemies.end());
        bodies.push_back(scene.ball);
    }
    ~OurSide() { engine.removeModule(&world); }

    Log log;
    Random random{1};
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    PhysicsWorld world;
    bench::DenseScene scene;
    std::vector<SceneObject*> bodies;  // the level's rigid bodies, in its order
};

bool same(Vec3 a, const btVector3& b) { return a.x == b.x() && a.y == b.y() && a.z == b.z(); }

// What differs between the two sides' body i, empty when nothing does.
std::string differences(SceneObject& ours, const btRigidBody& bare, bool dynamic) {
    std::ostringstream out;
    const RigidBody& rb = *ours.getComponent<RigidBody>();
    if (rb.isSleeping() != (bare.getActivationState() == ISLAND_SLEEPING)) out << " sleeping";
    if (!dynamic) return out.str();
    // What the world wrote back; the dynamic bodies' parents stand unturned at the origin.
    // (The scene keeps rotations normalised again, so a turn shows in the velocities.)
    if (!same(ours.localPosition(), bare.getWorldTransform().getOrigin())) out << " position";
    if (!same(rb.velocity(), bare.getLinearVelocity())) out << " velocity";
    if (!same(rb.angularVelocity(), bare.getAngularVelocity())) out << " angular velocity";
    return out.str();
}

class PhysicsBareTwin : public ::testing::TestWithParam<TwinCase> {};

TEST_P(PhysicsBareTwin, EveryBodyMatchesABareWorldMakingTheSameCalls) {
    const TwinCase& c = GetParam();
    bench::DenseLevelOptions o;
    o.firstStageReleased = c.released;
    const bench::DenseLevel level = bench::makeDenseLevel(o);
    OurSide ours(level);
    bench::DenseTwin bare(level, kStepSec);

    int moved = 0, slept = 0;
    double t = 0;
    for (int s = 1; s <= c.steps; ++s, t += kStepSec) {
        ours.engine.frame(ours.engine.clock().fixedDeltaTimeSec);
        bare.step(t);
        ASSERT_EQ(ours.world.stats().steps, static_cast<uint64_t>(s));
        ASSERT_EQ(ours.bodies.size(), bare.bodies().size());
        for (size_t i = 0; i < ours.bodies.size(); ++i) {
            const btRigidBody& b = *bare.bodies()[i];
            const bool dynamic = !b.isStaticOrKinematicObject();
            const std::string d = differences(*ours.bodies[i], b, dynamic);
            ASSERT_TRUE(d.empty()) << ours.bodies[i]->path() << " differs at step " << s << ":" << d;
        }
        ASSERT_EQ(ours.world.stats().awakeBodies, bare.awakeBodies()) << "step " << s;
        if (s == c.steps) {
            for (btRigidBody* b : bare.dynamics()) moved += b->getLinearVelocity().length() > 0.5f ? 1 : 0;
            for (btRigidBody* b : bare.bodies()) slept += b->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
        }
    }
    // The span is one where bodies move and others sleep, not a still or an all-awake one.
    EXPECT_GT(moved, 0);
    EXPECT_GT(slept, 0);
}

INSTANTIATE_TEST_SUITE_P(DenseLevel, PhysicsBareTwin,
                         ::testing::Values(TwinCase{"FirstStageReleased", true, 400}, TwinCase{"Resting", false, 400}),
                         [](const ::testing::TestParamInfo<TwinCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace tq::test
