// The UI's share of a frame: hit-testing the pointer against every panel of the shipped game
// scene, shown all at once, against laying the same canvases out alone (the hit test's own
// first step) and against a frame of the game with no pointer at all.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/GameApp.h"
#include "bench/BenchGame.h"
#include "platform/core/Engine.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"

namespace tq {
namespace {



// The game scene booted, with every object under every canvas made active, so that each panel
// the scene holds is laid out and tested.
struct AllPanels {
    Log log{false};
    GameApp app{bench::headlessOptions(bench::freshDataDir("tq-bench-ui"), TQ_SHIPPED_ASSETS), log};
    std::vector<SceneObject*> canvases;
    size_t uiObjects = 0, controls = 0;

    explicit AllPanels(benchmark::State& state) {
        if (!app.boot()) state.SkipWithError("boot failed");
        for (int i = 0; i < 5; ++i) app.step();
        if (app.engine().scene().activeSceneName() != "Game") state.SkipWithError("no game scene");
        app.engine().scene().forEachObject([&](SceneObject& o) {
            if (o.getComponent<Canvas>() && !o.parent()) canvases.push_back(&o);
        });
        for (SceneObject* c : canvases) showAll(*c);
        app.step();
        std::vector<UiNode> nodes;
        for (SceneObject* c : canvases) {
            layoutCanvas(*c, kReferenceScreenPx, nodes);
            uiObjects += nodes.size();
            for (const UiNode& n : nodes)
                if (n.object->getComponent<Button>() || n.object->getComponent<Toggle>() || n.object->getComponent<Slider>())
                    ++controls;
        }
    }
    static void showAll(SceneObject& o) {
        o.setActive(true);
        for (const auto& ch : o.children()) showAll(*ch);
    }
    void counters(benchmark::State& state) const {
        state.counters["uiObjects"] = static_cast<double>(uiObjects);
        state.counters["controls"] = static_cast<double>(controls);
        state.counters["canvases"] = static_cast<double>(canvases.size());
    }
};

// Laying out every canvas: the part of a hit test that does not depend on the point.
void BM_UiLayoutAllPanels(benchmark::State& state) {
    AllPanels game(state);
    std::vector<UiNode> nodes;
    for (auto _ : state) {
        for (SceneObject* c : game.canvases) layoutCanvas(*c, kReferenceScreenPx, nodes);
        benchmark::DoNotOptimize(nodes.data());
    }
    game.counters(state);
}
BENCHMARK(BM_UiLayoutAllPanels)->Unit(benchmark::kMicrosecond);

// One hit test, as a press costs it. Arg 0: a point off the screen, so every UI object is
// tested and none is hit (the worst case); 1: the screen centre; 2: near the bottom left
// corner. With every panel shown the topmost full-screen panel takes 1 and 2.
void BM_UiHitTestAllPanels(benchmark::State& state) {
    AllPanels game(state);
    UiInput& ui = game.app.uiInput();
    const Vec2 points[] = {{-10, -10}, {540, 960}, {20, 20}};
    const Vec2 at = points[state.range(0)];
    bool hit = false;
    for (auto _ : state) {
        UiHit h = ui.hitTest(at);
        hit = static_cast<bool>(h);
        benchmark::DoNotOptimize(h.object);
    }
    game.counters(state);
    state.counters["hit"] = hit ? 1 : 0;
}
BENCHMARK(BM_UiHitTestAllPanels)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Whole game frames. Arg 0: no pointer (the UI does no work); 1: a fresh press going down on
// every frame, so a hit test each frame, the most the pointer can ask for; 2: the same presses
// with the event system taken out, the baseline for 1 (the game's own answer to a press).
void BM_GameFrameAllPanels(benchmark::State& state) {
    AllPanels game(state);
    Engine& engine = game.app.engine();
    const bool pressing = state.range(0) != 0;
    if (state.range(0) == 2) engine.removeModule(&game.app.uiInput());
    engine.onBeginFrame = [&] {
        if (pressing) engine.input().fingerDown(0, {-10, -10});
    };
    for (auto _ : state) game.app.step();
    engine.onBeginFrame = nullptr;
    game.counters(state);
    double objects = 0;
    engine.scene().forEachObject([&](SceneObject&) { objects += 1; });
    state.counters["sceneObjects"] = objects;
}
BENCHMARK(BM_GameFrameAllPanels)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
