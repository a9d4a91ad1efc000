// The shops' cost: a whole game frame with the shop screen shown (both shops built, the item
// shop's per-frame bookkeeping and the ball's material check running) against the same frame
// with the screen closed, and the ball shop's start-up (two pages of nine cells copied from
// their templates, the paged view set up) against a plain frame, all in one run.
#include <benchmark/benchmark.h>

#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "shop/ShopItemManager.h"
#include "shop/ShopPanelUpgrade.h"
#include "ui/UIManager.h"

namespace tq {
namespace {

struct BootedGame {
    Log log{false};
    GameApp app{bench::headlessOptions(bench::freshDataDir("tq-bench-shop"), TQ_SHIPPED_ASSETS), log};

    explicit BootedGame(benchmark::State& state) {
        if (!app.boot()) state.SkipWithError("boot failed");
        for (int i = 0; i < 5; ++i) app.step();
        if (!ShopPanelUpgrade::Instance || !ShopItemManager::instance || !UIManager::Instance)
            state.SkipWithError("no shops in the game scene");
    }
};

// Arg 0: the shop screen closed; 1: open on the ball shop.
void BM_GameFrameShop(benchmark::State& state) {
    BootedGame game(state);
    if (state.range(0) == 1) UIManager::Instance->ShopPanelAnimON();
    for (int i = 0; i < 30; ++i) game.app.step();  // past the slide
    for (auto _ : state) game.app.step();
    state.counters["shopOpen"] = static_cast<double>(state.range(0));
    state.counters["ballCells"] = static_cast<double>(ShopPanelUpgrade::Instance->allBallItem.size());
}
BENCHMARK(BM_GameFrameShop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The ball shop's start-up, built again on each pass (the previous grid is destroyed, outside
// the timing).
void BM_BallShopStartUp(benchmark::State& state) {
    BootedGame game(state);
    ShopPanelUpgrade& shop = *ShopPanelUpgrade::Instance;
    Scene& scene = game.app.engine().scene();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& page : shop.PanelHolder->children()) scene.destroy(page.get());
        scene.endOfFrame();
        shop.allBallItem.clear();
        state.ResumeTiming();
        shop.initializePanelInfo();
        benchmark::DoNotOptimize(shop.allBallItem.data());
    }
    state.counters["ballCells"] = static_cast<double>(shop.allBallItem.size());
}
BENCHMARK(BM_BallShopStartUp)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
