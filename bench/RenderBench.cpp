// Drawing costs: a rendered frame of a dense level (1,000 obstacles) at 540x960, a frame
// of the shipped game scene with its panels, and laying out the shipped canvases alone.
// The GL runs go through a window when DISPLAY is set (Xvfb in CI), else offscreen; each
// frame ends with a read-back, so the time is the finished picture's. Also the heap
// allocations of a drawn game frame (BM_DrawnFrameAllocations; "allocs_per_frame").
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/Autoplay.h"
#include "app/GameApp.h"
#include "bench/AllocationCount.h"
#include "bench/BenchGame.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/Graphics.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace tq {
namespace {

using bench::gAllocations;
using bench::tCounting;
using bench::UncountedPlayer;

constexpr int kW = 540, kH = 960;

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}


struct Gl {
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
    std::string why;
};

Gl openGl(Resources& resources, Log& log) {
    Gl gl;
    WindowOptions o;
    o.widthPx = kW;
    o.heightPx = kH;
    o.visible = haveDisplay();
    auto w = Window::open(o, log);
    if (!w) {
        gl.why = w.error().describe();
        return gl;
    }
    gl.window = std::move(w).value();
    auto r = Renderer::create(resources, log, gl.window->isGles(), findFontFile(TQ_SHIPPED_ASSETS));
    if (!r) {
        gl.why = r.error().describe();
        gl.window.reset();
        return gl;
    }
    gl.renderer = std::move(r).value();
    return gl;
}

void frame(Gl& gl, Scene& scene) {
    gl.renderer->render(scene, gl.window->drawableWidth(), gl.window->drawableHeight());
    benchmark::DoNotOptimize(gl.renderer->readPixels(1, 1));
    gl.window->swap();
}

void BM_RenderDenseLevel1000(benchmark::State& state) {
    Log log(false);
    Random random(1);
    auto prefs = Preferences::open("", log);
    Engine engine(Engine::Services{log, random, *prefs}, TQ_SHIPPED_ASSETS, {});
    Gl gl = openGl(engine.resources(), log);
    if (!gl.renderer) {
        state.SkipWithError(("no GL: " + gl.why).c_str());
        return;
    }
    Scene& scene = engine.scene();
    SceneObject* cam = scene.createObject("Main Camera");
    cam->setPosition({0, 16, -9});
    cam->setEulerAngles({55, 0, 0});
    cam->addComponent<Camera>();
    auto add = [&](MeshShape shape, Vec3 pos, Vec3 scale, const char* material) {
        SceneObject* o = scene.createObject("Mesh");
        o->setPosition(pos);
        o->setLocalScale(scale);
        auto* mr = o->addComponent<MeshRenderer>();
        mr->shape = shape;
        mr->setMaterial(material);
        return mr;
    };
    add(MeshShape::Box, {0, -0.5f, 25}, {12, 1, 80}, "Materials/wood")->receiveShadow = true;
    add(MeshShape::Sphere, {0, 0.6f, -4}, {1.2f, 1.2f, 1.2f}, "Materials/ball-1");
    // Towers of candy-coloured obstacles over the first stage, five layers high.
    const MeshShape shapes[] = {MeshShape::Box, MeshShape::Sphere, MeshShape::Cylinder};
    const char* colours[] = {"Materials/red", "Materials/blue", "Materials/yellow", "Materials/green",
                             "Materials/purple"};
    for (int i = 0; i < 1000; ++i) {
        const int layer = i / 200, cell = i % 200;
        add(shapes[i % 3],
            {-5.0f + static_cast<float>(cell % 20) * 0.52f, 0.3f + layer * 0.62f,
             static_cast<float>(cell / 20) * 1.1f},
            {0.5f, 0.6f, 0.5f}, colours[layer]);
    }
    for (auto _ : state) frame(gl, scene);
    state.counters["drawCalls"] = gl.renderer->stats().drawCalls;
    state.counters["meshes"] = gl.renderer->stats().meshInstances;
    state.counters["shadows"] = gl.renderer->stats().shadowBlobs;
    state.SetLabel(gl.window->driverName());
}
BENCHMARK(BM_RenderDenseLevel1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The shipped game scene a few frames after boot: table, level, ball and every active panel.
void BM_RenderShippedGameFrame(benchmark::State& state) {
    Log log(false);
    GameApp app(bench::headlessOptions(bench::freshDataDir("tq-bench-render"), TQ_SHIPPED_ASSETS), log);
    if (!app.boot()) {
        state.SkipWithError("boot failed");
        return;
    }
    for (int i = 0; i < 30; ++i) app.step();
    Gl gl = openGl(app.engine().resources(), log);
    if (!gl.renderer) {
        state.SkipWithError(("no GL: " + gl.why).c_str());
        return;
    }
    for (auto _ : state) frame(gl, app.engine().scene());
    const RenderStats& s = gl.renderer->stats();
    state.counters["drawCalls"] = s.drawCalls;
    state.counters["meshes"] = s.meshInstances;
    state.counters["uiQuads"] = s.uiQuads;
    state.counters["labels"] = s.textLabels;
}
BENCHMARK(BM_RenderShippedGameFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Heap allocations of whole game frames drawn, on the thread that steps and draws: the
// shipped game waiting on its start panel (0), and in play with the built-in player (1),
// whose own search is not counted.
void BM_DrawnFrameAllocations(benchmark::State& state) {
    const bool play = state.range(0) != 0;
    Log log(false);
    log.setKeepLimit(64);
    RunOptions options = bench::headlessOptions(bench::freshDataDir("tq-bench-render-allocs"), TQ_SHIPPED_ASSETS);
    options.autoplay = play;
    GameApp app(options, log);
    if (!app.boot()) {
        state.SkipWithError("boot failed");
        return;
    }
    Gl gl = openGl(app.engine().resources(), log);
    if (!gl.renderer) {
        state.SkipWithError(("no GL: " + gl.why).c_str());
        return;
    }
    std::unique_ptr<UncountedPlayer> player;
    if (play) {
        Autoplay* bot = app.autoplay();
        if (!bot) {
            state.SkipWithError("no built-in player");
            return;
        }
        app.engine().removeModule(bot);
        player = std::make_unique<UncountedPlayer>(*bot);
        app.engine().addModule(player.get());
    }
    // Every picture drawn once and the first stage under way before counting.
    for (int i = 0; i < 90; ++i) {
        app.step();
        frame(gl, app.engine().scene());
    }
    long allocations = 0, frames = 0;
    for (auto _ : state) {
        const long before = gAllocations.load();
        tCounting = true;
        app.step();
        gl.renderer->render(app.engine().scene(), gl.window->drawableWidth(), gl.window->drawableHeight());
        gl.window->swap();
        tCounting = false;
        allocations += gAllocations.load() - before;
        ++frames;
        // The read-back that makes the frame finish is the bench's, not the game's.
        benchmark::DoNotOptimize(gl.renderer->readPixels(1, 1));
    }
    if (player) app.engine().removeModule(player.get());
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / static_cast<double>(frames) : 0;
    state.SetLabel(play ? "in play" : "start panel");
}
BENCHMARK(BM_DrawnFrameAllocations)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

// Layout alone: every canvas of the shipped game scene, every object under it (inactive
// ones too, as if every panel were shown), once per iteration.
void BM_UiLayoutShippedCanvases(benchmark::State& state) {
    Log log(false);
    GameApp app(bench::headlessOptions(bench::freshDataDir("tq-bench-render"), TQ_SHIPPED_ASSETS), log);
    if (!app.boot()) {
        state.SkipWithError("boot failed");
        return;
    }
    for (int i = 0; i < 30; ++i) app.step();
    std::vector<const SceneObject*> canvases;
    for (Component* c : app.engine().scene().componentList())
        if (auto* canvas = dynamic_cast<Canvas*>(c)) canvases.push_back(&canvas->object());
    std::vector<UiNode> nodes;
    size_t laid = 0;
    for (auto _ : state) {
        laid = 0;
        for (const SceneObject* c : canvases) {
            layoutCanvas(*c, kReferenceScreenPx, nodes, true);
            laid += nodes.size();
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.counters["objects"] = static_cast<double>(laid);
}
BENCHMARK(BM_UiLayoutShippedCanvases)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq

BENCHMARK_MAIN();
