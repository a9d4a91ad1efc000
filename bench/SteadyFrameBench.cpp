// What a frame of the real game costs when nothing new happens, on the dense level:
//
//   BM_IdleFrameInactiveStages  the game waiting on its start panel with three stages of
//       1,000 obstacles each (two of them inactive), then the same game with the two
//       inactive stages destroyed, in the same run. "ratio" is the first's mean frame time
//       over the second's; "cpu_ratio" the same in the frame loop thread's processor time.
//   BM_SteadyFrameAllocations   heap allocations on the frame loop's thread during game
//       frames of the dense level (3 x 300): Arg(0) waiting on the start panel, Arg(1) in
//       play with the built-in player dragging the ball (the player's own search is not
//       counted). "allocs_per_frame" over the timed frames.
//   BM_DenseSceneReload         reloading the game scene on the dense level (3 x 300), up to
//       the new level manager having built its three stages.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "app/Autoplay.h"
#include "app/GameApp.h"
#include "bench/AllocationCount.h"
#include "bench/BenchGame.h"
#include "bench/DenseGameAssets.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"


namespace tq::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of this run's own, removed when the run ends.
struct RunFolder {
    explicit RunFolder(const std::string& name)
        : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {}
    ~RunFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// The dense content under folder/assets; empty when written, else why not.
std::string writeAssets(const RunFolder& folder, int obstaclesPerStage) {
    return dense_game::writeFixture(folder.path / "assets", obstaclesPerStage);
}

RunOptions optionsIn(const RunFolder& folder, const std::string& dataName) {
    const fs::path data = folder.path / dataName;
    std::error_code ec;
    fs::create_directories(data, ec);
    const std::string assets = (folder.path / "assets").string();
    return headlessOptions(data.string(), assets.c_str());
}

// Boots a game and steps it until the game scene's level is built with its three stages.
bool bootToLevel(GameApp& app) {
    if (!app.boot()) return false;
    for (int i = 0; i < 20; ++i) {
        if (app.engine().scene().activeSceneName() == "Game" && LevelManager::Instance &&
            LevelManager::Instance->LoadedLevels.size() == dense_game::kStages)
            break;
        app.step();
    }
    // A few frames more: everything started, the start panel on show.
    for (int i = 0; i < 10; ++i) app.step();
    return LevelManager::Instance && LevelManager::Instance->LoadedLevels.size() == dense_game::kStages;
}

double threadCpuSec() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

size_t objectCount(Scene& scene) {
    size_t n = 0;
    scene.forEachObject([&](SceneObject&) { ++n; });
    return n;
}

void BM_IdleFrameInactiveStages(benchmark::State& state) {
    RunFolder folder("tq-bench-steady-idle");
    if (std::string why = writeAssets(folder, 1000); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Log log(false);
    log.setKeepLimit(64);
    GameApp app(optionsIn(folder, "data"), log);
    if (!bootToLevel(app)) {
        state.SkipWithError("the game did not build the three stages");
        return;
    }
    // The game's objects are singletons, so one game runs: first with its three stages,
    // then with the two inactive ones destroyed; half of the iterations each.
    const size_t fullObjects = objectCount(app.engine().scene());
    const int64_t half = state.max_iterations / 2;
    int64_t i = 0;
    double fullSec = 0, trimmedSec = 0, fullCpuSec = 0, trimmedCpuSec = 0;
    size_t trimmedObjects = 0;
    for (auto _ : state) {
        if (i == half) {
            int removed = 0;
            for (const Ref<SceneObject>& stage : LevelManager::Instance->LoadedLevels)
                if (SceneObject* s = stage.get(); s && !s->activeInHierarchy()) {
                    app.engine().scene().destroy(s);
                    ++removed;
                }
            for (int k = 0; k < 5; ++k) app.step();
            trimmedObjects = objectCount(app.engine().scene());
            if (removed != dense_game::kStages - 1) {
                state.SkipWithError("the level does not have two inactive stages");
                break;
            }
        }
        const double c0 = threadCpuSec();
        const auto t0 = Clock::now();
        app.step();
        const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
        (i < half ? fullSec : trimmedSec) += sec;
        (i < half ? fullCpuSec : trimmedCpuSec) += threadCpuSec() - c0;
        state.SetIterationTime(sec);
        ++i;
    }
    const double n = static_cast<double>(half);
    state.counters["full_us"] = fullSec / n * 1e6;
    state.counters["trimmed_us"] = trimmedSec / n * 1e6;
    state.counters["ratio"] = trimmedSec > 0 ? fullSec / trimmedSec : 0;
    // The same in this thread's processor time, which a busy machine disturbs far less.
    state.counters["full_cpu_us"] = fullCpuSec / n * 1e6;
    state.counters["trimmed_cpu_us"] = trimmedCpuSec / n * 1e6;
    state.counters["cpu_ratio"] = trimmedCpuSec > 0 ? fullCpuSec / trimmedCpuSec : 0;
    state.counters["objects_full"] = static_cast<double>(fullObjects);
    state.counters["objects_trimmed"] = static_cast<double>(trimmedObjects);
}
BENCHMARK(BM_IdleFrameInactiveStages)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(4000);

void BM_SteadyFrameAllocations(benchmark::State& state) {
    const bool play = state.range(0) != 0;
    RunFolder folder("tq-bench-steady-allocs");
    if (std::string why = writeAssets(folder, dense_game::kObstaclesPerStage); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Log log(false);
    log.setKeepLimit(64);
    RunOptions options = optionsIn(folder, "data");
    options.autoplay = play;
    GameApp app(options, log);
    if (!bootToLevel(app)) {
        state.SkipWithError("the game did not build the dense level");
        return;
    }
    Engine& engine = app.engine();
    std::unique_ptr<UncountedPlayer> player;
    if (play) {
        Autoplay* bot = app.autoplay();
        if (!bot) {
            state.SkipWithError("no built-in player");
            return;
        }
        engine.removeModule(bot);
        player = std::make_unique<UncountedPlayer>(*bot);
        engine.addModule(player.get());
        // Into play: the drag starts the stage; a second of it before counting.
        for (int i = 0; i < 60; ++i) app.step();
    }
    long allocations = 0, frames = 0;
    for (auto _ : state) {
        const long before = gAllocations.load();
        tCounting = true;
        app.step();
        tCounting = false;
        allocations += gAllocations.load() - before;
        ++frames;
    }
    if (player) engine.removeModule(player.get());
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
    state.counters["allocs_total"] = static_cast<double>(allocations);
    state.SetLabel(play ? "in play" : "start panel");
}
BENCHMARK(BM_SteadyFrameAllocations)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(600);

// One timed reload, kept out of line so that an instruction count can be taken of exactly
// this (valgrind --tool=callgrind --toggle-collect='*reloadGameScene*').
[[gnu::noinline]] void reloadGameScene(GameApp& app) {
    app.engine().scene().requestLoad("Game");
    app.step();  // the switch at the end of this frame
    app.step();  // the new level manager builds its three stages
}

void BM_DenseSceneReload(benchmark::State& state) {
    RunFolder folder("tq-bench-steady-reload");
    if (std::string why = writeAssets(folder, dense_game::kObstaclesPerStage); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    Log log(false);
    log.setKeepLimit(64);
    GameApp app(optionsIn(folder, "data"), log);
    if (!bootToLevel(app)) {
        state.SkipWithError("the game did not build the dense level");
        return;
    }
    for (auto _ : state) {
        reloadGameScene(app);
        benchmark::DoNotOptimize(LevelManager::Instance.get());
    }
    if (!LevelManager::Instance || LevelManager::Instance->LoadedLevels.size() != dense_game::kStages)
        state.SkipWithError("a reload did not build the three stages");
    state.counters["objects"] = static_cast<double>(objectCount(app.engine().scene()));
}
BENCHMARK(BM_DenseSceneReload)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tq::bench

BENCHMARK_MAIN();
