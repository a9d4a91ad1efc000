// One physics step of a dense level (three stages of 300 obstacles, 20 coin triggers,
// 5 enemies, a driven ball) through our world and the engine's frame, against stepping
// the same bodies in bare Bullet worlds, in the same run. Also the engine frame alone with
// the same scene and no world, to split our cost in two.
//
// Two bare worlds: the twin (DenseTwin.h) makes the calls our world makes and so simulates
// the very same steps, bit for bit (checked here against our world's last step: counter
// "same_as_ours"); the plain one is what a game would write with Bullet directly, and its
// piles take a path of their own once the first step differs (there the enemies sweep
// through the front row from their layout place), with more or fewer bodies awake.
//
// Each iteration is one episode: build, 150 untimed warm-up steps (the resting obstacles
// fall asleep), then 250 timed steps. One more untimed episode per benchmark counts the
// rigid bodies awake over the timed steps (counter "awake_mean"; the episodes are all
// alike). The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "DenseLevel.h"
#include "DenseTwin.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"
#include "platform/storage/Preferences.h"

namespace tq::bench {
namespace {

constexpr int kWarmupSteps = 150;
constexpr int kTimedSteps = 250;
constexpr float kStepSec = 0.02f;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------
// The bare Bullet world: what a game would write with Bullet directly, with the settings
// our world uses (only awake objects get new bounds; the same shapes, margins and sleep
// thresholds), so the ratio is the cost of our layer and the engine frame.
class BareWorld {
public:
    explicit BareWorld(const DenseLevel& level)
        : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_) {
        world_.setForceUpdateAllAabbs(false);
        world_.setGravity(btVector3(0, -9.81f, 0));
        for (const DenseBody& b : level.bodies) add(b);
    }
    ~BareWorld() {
        for (int i = world_.getNumCollisionObjects() - 1; i >= 0; --i) {
            btCollisionObject* o = world_.getCollisionObjectArray()[i];
            if (btRigidBody* rb = btRigidBody::upcast(o))
                world_.removeRigidBody(rb);
            else
                world_.removeCollisionObject(o);
        }
    }

    void step(double tSec) {
        btVector3 v = ball_->getLinearVelocity();
        Vec3 drive = denseBallVelocity(tSec, v.y());
        ball_->setLinearVelocity(btVector3(drive.x, drive.y, drive.z));
        ball_->activate(true);
        for (auto& [rb, desc] : enemies_) {
            Vec3 p = denseEnemyPosition(desc, tSec + kStepSec);
            rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            rb->activate(true);
        }
        world_.stepSimulation(kStepSec, 0, kStepSec);
        // Read back what moved, as a game does to draw it.
        for (btRigidBody* rb : dynamics_)
            if (rb->isActive()) sink_ += rb->getWorldTransform().getOrigin().x();
        benchmark::DoNotOptimize(sink_);
    }
    int manifolds() { return dispatcher_.getNumManifolds(); }
    int awakeBodies() const {
        int n = 0;
        for (const auto& o : objects_) n += !o->isStaticObject() && btRigidBody::upcast(o.get()) && o->isActive() ? 1 : 0;
        return n;
    }

private:
    void add(const DenseBody& b) {
        std::unique_ptr<btCollisionShape> shape;
        float minHalf;
        if (b.sphere) {
            shape = std::make_unique<btSphereShape>(b.radius);
            minHalf = b.radius;
        } else {
            btVector3 h(b.size.x * 0.5f, b.size.y * 0.5f, b.size.z * 0.5f);
            auto box = std::make_unique<btBoxShape>(h);
            minHalf = std::min({h.x(), h.y(), h.z()});
            box->setMargin(std::min(0.04f, minHalf * 0.2f));
            shape = std::move(box);
        }
        const btTransform t(btQuaternion::getIdentity(), btVector3(b.position.x, b.position.y, b.position.z));
        if (b.trigger) {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(shape.get());
            o->setWorldTransform(t);
            o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            world_.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                                      btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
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
        world_.addRigidBody(rb.get());
        if (b.kind == DenseBody::Kind::Ball) ball_ = rb.get();
        if (b.kind == DenseBody::Kind::Enemy) enemies_.emplace_back(rb.get(), b);
        if (b.dynamic) dynamics_.push_back(rb.get());
        objects_.push_back(std::move(rb));
        shapes_.push_back(std::move(shape));
    }

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    std::vector<std::unique_ptr<btCollisionShape>> shapes_;
    std::vector<std::unique_ptr<btCollisionObject>> objects_;
    btRigidBody* ball_ = nullptr;
    std::vector<std::pair<btRigidBody*, DenseBody>> enemies_;
    std::vector<btRigidBody*> dynamics_;
    double sink_ = 0;
};

// ---------------------------------------------------------------------------------------
// Our world inside a real engine.
struct OurGame {
    explicit OurGame(const DenseLevel& level, bool withWorld)
        : log(false), prefs(Preferences::inMemory(log)),
          engine(Engine::Services{log, random, *prefs}, ".", {}) {
        if (withWorld) {
            world = std::make_unique<PhysicsWorld>(engine);
            engine.addModule(world.get());
        }
        registerPhysicsComponents(engine.registry());
        scene = buildDenseScene(engine.scene(), level);
        engine.clock().fixedDeltaTimeSec = kStepSec;
        // Settings as a scene would set them (the world reads gravity from here).
        SceneSettings s;
        s.fixedStepSec = kStepSec;
        engine.applySettings(s);
    }
    ~OurGame() {
        if (world) engine.removeModule(world.get());
    }
    // One frame of exactly one physics step.
    void step() { engine.frame(engine.clock().fixedDeltaTimeSec); }

    Log log;
    Random random{1};
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    std::unique_ptr<PhysicsWorld> world;
    DenseScene scene;
};

DenseLevel levelFor(const benchmark::State& state) {
    DenseLevelOptions o;
    o.firstStageReleased = state.range(0) != 0;
    return makeDenseLevel(o);
}

const char* labelOf(const benchmark::State& state) { return state.range(0) ? "first stage released" : "resting"; }

// Out of line, so that a profiler can collect the timed steps alone
// (callgrind --toggle-collect='*timeSteps*').
template <typename Step>
[[gnu::noinline]] double timeSteps(Step&& step) {
    const auto start = Clock::now();
    for (int i = 0; i < kTimedSteps; ++i) step(i);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rigid bodies awake, averaged over the timed span of one more episode (untimed).
template <typename Step, typename Awake>
double awakeMean(Step&& step, Awake&& awake) {
    for (int i = 0; i < kWarmupSteps; ++i) step();
    double sum = 0;
    for (int i = 0; i < kTimedSteps; ++i) {
        step();
        sum += awake();
    }
    return sum / kTimedSteps;
}

// Where our world's dynamic bodies stood after its last step, by level arg.
std::map<int64_t, std::vector<Vec3>> ourLastStep;

void BM_DenseLevelOurWorld(benchmark::State& state) {
    const DenseLevel level = levelFor(state);
    PhysicsWorld::Stats last;
    for (auto _ : state) {
        auto game = std::make_unique<OurGame>(level, true);
        for (int i = 0; i < kWarmupSteps; ++i) game->step();
        const double sec = timeSteps([&](int) { game->step(); });
        state.SetIterationTime(sec);
        last = game->world->stats();
        game.reset();
    }
    {
        OurGame game(level, true);
        state.counters["awake_mean"] =
            awakeMean([&] { game.step(); }, [&] { return game.world->stats().awakeBodies; });
        std::vector<Vec3>& at = ourLastStep[state.range(0)];
        at.clear();
        for (SceneObject* o : game.scene.obstacles)
            if (o->getComponent<RigidBody>() && !o->getComponent<RigidBody>()->isKinematic()) at.push_back(o->position());
        at.push_back(game.scene.ball->position());
    }
    state.SetLabel(labelOf(state));
    state.counters["bodies"] = last.rigidBodies;
    state.counters["awake"] = last.awakeBodies;
    state.counters["manifolds"] = last.manifolds;
    state.counters["pairs"] = last.touchingPairs;
}
BENCHMARK(BM_DenseLevelOurWorld)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_DenseLevelBareBullet(benchmark::State& state) {
    const DenseLevel level = levelFor(state);
    int manifolds = 0;
    for (auto _ : state) {
        auto bare = std::make_unique<BareWorld>(level);
        double t = 0;
        for (int i = 0; i < kWarmupSteps; ++i, t += kStepSec) bare->step(t);
        const double sec = timeSteps([&](int) {
            bare->step(t);
            t += kStepSec;
        });
        state.SetIterationTime(sec);
        manifolds = bare->manifolds();
        bare.reset();
    }
    {
        BareWorld bare(level);
        double t = 0;
        state.counters["awake_mean"] = awakeMean(
            [&] {
                bare.step(t);
                t += kStepSec;
            },
            [&] { return bare.awakeBodies(); });
    }
    state.SetLabel(labelOf(state));
    state.counters["manifolds"] = manifolds;
}
BENCHMARK(BM_DenseLevelBareBullet)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_DenseLevelBareTwin(benchmark::State& state) {
    const DenseLevel level = levelFor(state);
    int manifolds = 0;
    for (auto _ : state) {
        auto twin = std::make_unique<DenseTwin>(level, kStepSec);
        double t = 0;
        for (int i = 0; i < kWarmupSteps; ++i, t += kStepSec) twin->step(t);
        const double sec = timeSteps([&](int) {
            twin->step(t);
            t += kStepSec;
        });
        state.SetIterationTime(sec);
        benchmark::DoNotOptimize(twin->sink());
        manifolds = twin->manifolds();
        twin.reset();
    }
    {
        DenseTwin twin(level, kStepSec);
        double t = 0;
        state.counters["awake_mean"] = awakeMean(
            [&] {
                twin.step(t);
                t += kStepSec;
            },
            [&] { return twin.awakeBodies(); });
        // Our world's bodies where the twin's are, to the bit (when our world ran first).
        if (auto ours = ourLastStep.find(state.range(0)); ours != ourLastStep.end()) {
            bool same = ours->second.size() == twin.dynamics().size();
            for (size_t i = 0; same && i < twin.dynamics().size(); ++i) {
                const btVector3& p = twin.dynamics()[i]->getWorldTransform().getOrigin();
                same = ours->second[i].x == p.x() && ours->second[i].y == p.y() && ours->second[i].z == p.z();
            }
            state.counters["same_as_ours"] = same ? 1 : 0;
        }
    }
    state.SetLabel(labelOf(state));
    state.counters["manifolds"] = manifolds;
}
BENCHMARK(BM_DenseLevelBareTwin)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The same scene and frame loop with no world: what the engine's frame costs by itself.
void BM_DenseLevelEngineOnly(benchmark::State& state) {
    const DenseLevel level = levelFor(state);
    for (auto _ : state) {
        auto game = std::make_unique<OurGame>(level, false);
        for (int i = 0; i < kWarmupSteps; ++i) game->step();
        state.SetIterationTime(timeSteps([&](int) { game->step(); }));
        game.reset();
    }
    state.SetLabel(labelOf(state));
}
BENCHMARK(BM_DenseLevelEngineOnly)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Keeps each run's time per step, then prints the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            perStepUs[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations) /
                                            kTimedSteps * 1e6;
        }
        benchmark::ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        for (const char* arg : {"0", "1"}) {
            const std::string suffix = std::string("/") + arg + "/iterations:6/manual_time";
            const double ours = perStepUs["BM_DenseLevelOurWorld" + suffix];
            const double bare = perStepUs["BM_DenseLevelBareBullet" + suffix];
            const double twin = perStepUs["BM_DenseLevelBareTwin" + suffix];
            const double engineOnly = perStepUs["BM_DenseLevelEngineOnly" + suffix];
            if (ours <= 0 || (bare <= 0 && twin <= 0)) continue;
            std::printf("%-22s per step: our world + frame %8.1f us, bare twin %8.1f us, plain bare %8.1f us,"
                        " frame alone %6.1f us; ratio ours/twin %.2f, ours/plain bare %.2f\n",
                        arg[0] == '0' ? "resting:" : "first stage released:", ours, twin, bare, engineOnly,
                        twin > 0 ? ours / twin : 0.0, bare > 0 ? ours / bare : 0.0);
        }
    }
    std::map<std::string, double> perStepUs;
};

}  // namespace
}  // namespace tq::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    tq::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
