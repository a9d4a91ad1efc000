// Engine and game-scene costs: loading and reloading the game scene with a three-stage
// level, and one frame of the frame loop with 1,000 live components against an empty frame.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {



// Boot to the game scene, then reload it once per iteration (what every retry, skip and
// next level does). The first iteration's load includes reading the templates from disk.
void BM_GameSceneReloadThreeStages(benchmark::State& state) {
    Log log(false);
    GameApp app(bench::headlessOptions(bench::freshDataDir("tq-bench-engine"), TQ_SHIPPED_ASSETS), log);
    if (!app.boot()) state.SkipWithError("boot failed");
    for (int i = 0; i < 3; ++i) app.step();
    if (!LevelManager::Instance || LevelManager::Instance->LoadedLevels.size() != 3)
        state.SkipWithError("no three-stage level");
    for (auto _ : state) {
        app.engine().scene().requestLoad("Game");
        app.step();  // the switch at the end of this frame
        app.step();  // the new level manager builds its three stages
        benchmark::DoNotOptimize(LevelManager::Instance.get());
    }
    state.counters["objects"] = [&] {
        double n = 0;
        app.engine().scene().forEachObject([&](SceneObject&) { n += 1; });
        return n;
    }();
}
BENCHMARK(BM_GameSceneReloadThreeStages)->Unit(benchmark::kMicrosecond);

// Cold: a new engine loading the game scene from its files each time.
void BM_GameSceneColdLoad(benchmark::State& state) {
    const std::string dir = bench::freshDataDir("tq-bench-engine");
    for (auto _ : state) {
        Log log(false);
        GameApp app(bench::headlessOptions(dir, TQ_SHIPPED_ASSETS), log);
        if (!app.boot()) state.SkipWithError("boot failed");
        for (int i = 0; i < 3; ++i) app.step();
        benchmark::DoNotOptimize(LevelManager::Instance.get());
    }
}
BENCHMARK(BM_GameSceneColdLoad)->Unit(benchmark::kMicrosecond);

class Ticker : public Component {
public:
    std::string_view typeName() const override { return "Ticker"; }
    void onFrame() override { value += 1.0f; }
    void onPhysicsStep() override { value *= 0.999f; }
    float value = 0;
};

void BM_FrameWithLiveComponents(benchmark::State& state) {
    Log log(false);
    Random random;
    auto prefs = Preferences::inMemory(log);
    Engine engine({log, random, *prefs}, "", {});
    const int count = static_cast<int>(state.range(0));
    // 100 objects of 10 components each, under one root, like a level's obstacle groups.
    SceneObject* root = engine.scene().createObject("Root");
    for (int i = 0; i < count / 10; ++i) {
        SceneObject* o = engine.scene().createObject("O" + std::to_string(i), root);
        for (int k = 0; k < 10; ++k) o->addComponent<Ticker>();
    }
    engine.frame(1.0 / 60.0);
    for (auto _ : state) engine.frame(1.0 / 60.0);
    state.counters["components"] = count;
}
BENCHMARK(BM_FrameWithLiveComponents)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
