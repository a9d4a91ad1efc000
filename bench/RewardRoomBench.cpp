// A frame of the key reward room while three openings overlap (three boxes of 15 flying coins
// each, tapped 0.7 s apart, from the first tap until the last coin has landed and the last
// count-up has ended) against the same number of frames of the idle room, in the same run.
// Headless frames: logic, tweens, routines and layout of the shipped scene; no drawing.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"
#include "platform/core/Scene.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "services/CoinAnimation.h"
#include "services/RandomRewardPanelManager.h"
#include "ui/UIManager.h"

namespace tq {
namespace {

// From the first tap to the end of the third count-up: 1.4 s of taps, 2.5 s to the first
// arrival, 15 ticks of 0.05 s, and a little more.
constexpr int kWindowFrames = static_cast<int>((1.4 + 2.5 + 15 * 0.05 + 0.3) * 60);
constexpr int kTapFrames[3] = {0, 43, 86};

struct Room {
    Log log{false};
    GameApp app{bench::headlessOptions(bench::freshDataDir("tq-bench-reward-room"), TQ_SHIPPED_ASSETS), log};
    size_t peakCoins = 0;

    explicit Room(benchmark::State& state) {
        if (!app.boot()) state.SkipWithError("boot failed");
        for (int i = 0; i < 5; ++i) app.step();
        if (!UIManager::Instance) state.SkipWithError("no game scene");
    }
    RandomRewardPanelManager& room() { return *RandomRewardPanelManager::Instance; }
    // A fresh board whose every box pays 18 (15 coins fly), with three keys in hand.
    void reopen() {
        app.prefs().setInt(keys::kPuzzleGameUnlockedKeysAmount, 3);
        if (RandomRewardPanelManager::Instance) room().crossCallBack();
        UIManager::Instance->loadRewardPanel();
        for (auto& row : room().puzzleGameItemsArray) row = {3, 18};
        room().crossCallBack();
        UIManager::Instance->loadRewardPanel();
        app.step();
    }
    void tapBox(int k) {
        SceneObject* box = room().object().find(std::to_string(k));
        auto placed = box ? placeObject(*box) : std::nullopt;
        if (!placed) return;
        const Vec2 at = (placed->boundsMin + placed->boundsMax) * 0.5f;
        Engine& e = app.engine();
        e.onBeginFrame = [&e, at] { e.input().fingerDown(0, at); };
        app.step();
        e.onBeginFrame = [&e, at] { e.input().fingerUp(0, at); };
        app.step();
        e.onBeginFrame = nullptr;
    }
    size_t coinsInFlight() {
        size_t n = 0;
        app.engine().scene().forEachObject([&](SceneObject& o) {
            if (auto* a = o.getComponent<CoinAnimation>(); a && a->initialized()) n += a->resourceSprite.size();
        });
        return n;
    }
};

void BM_RewardRoomIdleFrame(benchmark::State& state) {
    Room r(state);
    for (auto _ : state) {
        state.PauseTiming();
        r.reopen();
        state.ResumeTiming();
        for (int f = 0; f < kWindowFrames; ++f) r.app.step();
    }
    state.SetItemsProcessed(state.iterations() * kWindowFrames);
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kWindowFrames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RewardRoomThreeOpeningsFrame(benchmark::State& state) {
    Room r(state);
    size_t coinsSent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        r.reopen();
        state.ResumeTiming();
        int frame = 0;
        for (int k = 0; k < 3; ++k) {
            while (frame < kTapFrames[k]) {
                r.app.step();
                ++frame;
            }
            r.tapBox(3 + k);
            frame += 2;
        }
        while (frame < kWindowFrames) {
            r.app.step();
            ++frame;
            if (frame % 6 == 0) {
                state.PauseTiming();
                r.peakCoins = std::max(r.peakCoins, r.coinsInFlight());
                state.ResumeTiming();
            }
        }
        coinsSent += 45;
    }
    state.SetItemsProcessed(state.iterations() * kWindowFrames);
    state.counters["frame_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kWindowFrames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peakCoinsInFlight"] = static_cast<double>(r.peakCoins);
    state.counters["coinsPerRun"] = static_cast<double>(coinsSent) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_RewardRoomIdleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewardRoomThreeOpeningsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
