// The level checker on the shipped content: levels checked per wall second (each level
// played on its own and as a stage, every environment loaded), with one worker process and
// with several; against the bare cost of booting the game onto each level without playing
// it, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/GameApp.h"
#include "app/LevelCheck.h"
#include "bench/BenchGame.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/network/Http.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {

const char* assetsDir() {
    // TQ_BENCH_ASSETS points the run at another content root (a level set under tuning).
    const char* assets = std::getenv("TQ_BENCH_ASSETS");
    return assets && *assets ? assets : TQ_SHIPPED_ASSETS;
}

void BM_LevelCheckShippedContent(benchmark::State& state) {
    LevelCheckOptions options;
    options.assetsDir = assetsDir();
    options.jobs = static_cast<int>(state.range(0));
    size_t levels = 0, failures = 0;
    double wallSec = 0.0;
    for (auto _ : state) {
        const auto w0 = std::chrono::steady_clock::now();
        const LevelCheckReport report = checkLevels(options);
        wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        levels += report.levels.size();
        failures += static_cast<size_t>(report.failures());
    }
    if (failures > 0) state.SkipWithError("the shipped content fails the check");
    state.counters["levels_per_s"] = wallSec > 0 ? static_cast<double>(levels) / wallSec : 0.0;
    state.counters["levels"] = static_cast<double>(levels) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LevelCheckShippedContent)->Arg(1)->Arg(2)->Arg(4)->ArgName("jobs")->Unit(benchmark::kMillisecond)->UseRealTime();

// Booting the game onto every level of list A, single-stage, and building it, with nobody
// playing: what each level run costs before the first drag.
void BM_BootOntoEachLevelUnplayed(benchmark::State& state) {
    size_t levels = 0;
    double wallSec = 0.0;
    for (auto _ : state) {
        const auto w0 = std::chrono::steady_clock::now();
        for (int index = 0;; ++index) {
            Log log(false);
            GameApp app(bench::headlessOptions(bench::freshDataDir("tq-bench-levelcheck"), assetsDir()), log);
            app.prefs().setInt(keys::kDomainId, 3);
            app.prefs().setInt(keys::kLevelIndexCounter, index);
            app.prefs().setInt(keys::kLevelCounter, index);
            if (!app.boot()) {
                state.SkipWithError("boot failed");
                return;
            }
            for (int i = 0; i < 20 && !(LevelManager::Instance && LevelManager::Instance->started()); ++i) app.step();
            if (!LevelManager::Instance || index + 1 >= static_cast<int>(LevelManager::Instance->LevelsList.size())) {
                levels += static_cast<size_t>(index + 1);
                break;
            }
        }
        wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["levels_per_s"] = wallSec > 0 ? static_cast<double>(levels) / wallSec : 0.0;
}
BENCHMARK(BM_BootOntoEachLevelUnplayed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    // Before the level runs start their threads.
    tq::Http::initGlobal();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
