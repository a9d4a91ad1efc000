// Headless play of one multi-stage level by the built-in player, from a fresh data folder to
// the stored pass, in game seconds simulated per wall second; against the same game left
// idle on the same level for as long, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/Autoplay.h"
#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {

// Game time a pass must come within; the shipped first level takes far less.
constexpr double kLimitSec = 300.0;


RunOptions gameOptions(bool autoplay) {
    // TQ_BENCH_ASSETS points the run at another content root (a level set under tuning).
    const char* assets = std::getenv("TQ_BENCH_ASSETS");
    RunOptions o = bench::headlessOptions(bench::freshDataDir("tq-bench-autoplay"),
                                          assets && *assets ? assets : TQ_SHIPPED_ASSETS);
    o.autoplay = autoplay;
    return o;
}

// Game seconds the player needed for the first level, measured once and shared with the
// idle baseline so that both simulate the same span.
double gLevelSec = 0.0;

void BM_AutoplayFirstMultiStageLevel(benchmark::State& state) {
    double gameSec = 0.0, wallSec = 0.0;
    int levels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Log log(false);
        auto app = std::make_unique<GameApp>(gameOptions(true), log);
        if (!app->boot()) {
            state.SkipWithError("boot failed");
            break;
        }
        app->step();
        state.ResumeTiming();
        const double t0 = app->engine().clock().timeSec;
        const auto w0 = std::chrono::steady_clock::now();
        while (app->prefs().getInt(keys::kLevelCounter) == 0 && app->engine().clock().timeSec < kLimitSec)
            app->step();
        wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const double played = app->engine().clock().timeSec - t0;
        gameSec += played;
        state.PauseTiming();
        if (app->prefs().getInt(keys::kLevelCounter) != 1) {
            state.SkipWithError("the level was not passed");
            break;
        }
        ++levels;
        gLevelSec = played;
        app.reset();
        state.ResumeTiming();
    }
    state.counters["game_s_per_level"] = levels ? gameSec / levels : 0.0;
    state.counters["game_s_per_wall_s"] = wallSec > 0 ? gameSec / wallSec : 0.0;
}
BENCHMARK(BM_AutoplayFirstMultiStageLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same level with nobody playing, for as many game seconds as the player needed.
void BM_IdleFirstMultiStageLevel(benchmark::State& state) {
    const double span = gLevelSec > 0 ? gLevelSec : 15.0;
    double gameSec = 0.0, wallSec = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Log log(false);
        auto app = std::make_unique<GameApp>(gameOptions(false), log);
        if (!app->boot()) {
            state.SkipWithError("boot failed");
            break;
        }
        app->step();
        state.ResumeTiming();
        const double t0 = app->engine().clock().timeSec;
        const auto w0 = std::chrono::steady_clock::now();
        while (app->engine().clock().timeSec - t0 < span) app->step();
        wallSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        gameSec += app->engine().clock().timeSec - t0;
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["game_s_per_wall_s"] = wallSec > 0 ? gameSec / wallSec : 0.0;
}
BENCHMARK(BM_IdleFirstMultiStageLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
