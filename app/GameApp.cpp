#include "app/GameApp.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/Autoplay.h"
#include "app/Dump.h"
#include "app/InputScript.h"
#include "app/Registry.h"
#include "platform/audio/Audio.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/physics/Physics.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/UiInput.h"
#include "services/ZUVANetworking.h"

namespace tq {

std::string defaultAssetsDir() {
#ifdef TQ_ASSETS_DIR
    return TQ_ASSETS_DIR;
#else
    return "assets";
#endif
}

GameApp::GameApp(const RunOptions& options, Log& log) : options_(options), log_(log) {
    if (options_.dataDir.empty()) options_.dataDir = defaultDataDir();
    if (options_.assetsDir.empty()) options_.assetsDir = defaultAssetsDir();
    std::sort(options_.dumps.begin(), options_.dumps.end());
    std::sort(options_.screenshots.begin(), options_.screenshots.end());
    random_ = std::make_unique<Random>(options_.seed);
    prefs_ = Preferences::open(prefsPathIn(options_.dataDir), log_);
    http_ = std::make_unique<Http>(log_);
    DeviceOptions deviceOptions;
    deviceOptions.dataDir = options_.dataDir;
    deviceOptions.idOverride = options_.deviceId;
    device_ = Device::detect(deviceOptions, log_);
    engine_ = std::make_unique<Engine>(Engine::Services{log_, *random_, *prefs_}, options_.assetsDir,
                                       std::vector<std::string>{"Boot", "Game"});
    engine_->setDataDir(options_.dataDir);
    engine_->setDeterministicLoads(options_.headless || options_.singleThreaded);
    registerGameComponents(engine_->registry());
    // Added before any scene loads: colliders join the world when they are enabled.
    physics_ = std::make_unique<PhysicsWorld>(*engine_);
    engine_->addModule(physics_.get());
    // The UI sees the pointer before the world does.
    uiInput_ = std::make_unique<UiInput>(*engine_);
    // Headless there may be no sound card: SDL's dummy driver mixes into nothing (SDL_AUDIODRIVER
    // in the environment still wins).
    audio_ = std::make_unique<AudioSystem>(*engine_, AudioSystem::Options{options_.headless ? "dummy" : "", true});
    vibration_ = std::make_unique<Vibration>(*engine_, Vibration::Options{!options_.headless});
    if (options_.autoplay) {
        // After the input script (onBeginFrame), before the frame's physics reads the touch.
        // Input positions are reference-screen pixels whatever --screen says.
        Autoplay::Options play;
        autoplay_ = std::make_unique<Autoplay>(*engine_, play);
        engine_->addModule(autoplay_.get());
    }
    ZUVANetworking::getInstance().configure(prefs_.get(), http_.get(), device_.get(), &log_, options_.reportUrl);
}

GameApp::~GameApp() {
    // Reports sent while quitting still leave: Http waits a moment for them when it goes.
    ZUVANetworking::getInstance().unconfigure();
    // The renderer's GL objects go while the window's context is still there.
    renderer_.reset();
    if (window_) engine_->removeModule(window_.get());
    window_.reset();
    if (autoplay_) engine_->removeModule(autoplay_.get());
    autoplay_.reset();
    uiInput_.reset();
    vibration_.reset();
    audio_.reset();
    engine_.reset();
    http_.reset();
    if (prefs_) prefs_->commit();
}

Status GameApp::boot() {
    if (!options_.inputFile.empty()) {
        auto text = readFileText(options_.inputFile);
        if (!text) return Error{options_.inputFile, "", "the input script cannot be read"};
        auto events = parseInputScript(*text, options_.inputFile);
        if (!events) return events.error();
        input_ = std::make_unique<InputPlayer>(std::move(events).value());
        engine_->onBeginFrame = [this] { input_->apply(*engine_); };
    }
    if (!engine_->loadScene(0)) return Error{options_.assetsDir, "", "the boot scene cannot be loaded"};
    return Ok{};
}

void GameApp::step() {
    engine_->frame(engine_->simulatedFrameSec());
    writeDueDumps();
}

void GameApp::writeDueDumps() {
    const double now = engine_->clock().timeSec + 1e-9;
    while (nextDump_ < options_.dumps.size() && options_.dumps[nextDump_].first <= now) {
        const std::string& file = options_.dumps[nextDump_++].second;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << dumpJson(*engine_);
        out.close();
        if (!out) {
            log_.error("dump " + file + " cannot be written");
            dumpFailed_ = true;
        }
    }
}

int GameApp::runHeadless() {
    if (!options_.screenshots.empty() && !renderer_) {
        if (auto opened = openDisplay(false); !opened) {
            log_.error("screenshots need a GL surface: " + opened.error().describe());
            return 1;
        }
    }
    // Dumps at time 0 show the boot scene as loaded.
    writeDueDumps();
    writeDueScreenshots(false);
    while (!engine_->quitRequested()) {
        const double now = engine_->clock().timeSec + 1e-9;
        if (options_.seconds >= 0 && now >= options_.seconds) break;
        // Without --seconds a script that never quits ends the run once it has played out.
        if (options_.seconds < 0 && input_ && input_->finished() && now >= input_->endTimeSec()) break;
        step();
        // Headless, only the frames a screenshot asks for are drawn.
        writeDueScreenshots(false);
    }
    engine_->quit();
    writeDueScreenshots(true);
    // Dumps asked for beyond the end are written at the end, so a caller always gets its file.
    for (; nextDump_ < options_.dumps.size(); ++nextDump_) {
        std::ofstream out(options_.dumps[nextDump_].second, std::ios::binary | std::ios::trunc);
        out << dumpJson(*engine_);
        if (!out) dumpFailed_ = true;
    }
    return dumpFailed_ ? 1 : 0;
}

Status GameApp::openDisplay(bool visible) {
    WindowOptions w;
    w.widthPx = options_.screenWidthPx;
    w.heightPx = options_.screenHeightPx;
    w.visible = visible;
    w.glesOnly = options_.glesOnly;
    auto opened = Window::open(w, log_);
    if (!opened) return opened.error();
    window_ = std::move(opened).value();
    auto made = Renderer::create(engine_->resources(), log_, window_->isGles(), findFontFile(options_.assetsDir));
    if (!made) {
        window_.reset();
        return made.error();
    }
    renderer_ = std::move(made).value();
    return Ok{};
}

void GameApp::writeDueScreenshots(bool final) {
    if (!renderer_ || nextScreenshot_ >= options_.screenshots.size()) return;
    const double now = engine_->clock().timeSec + 1e-9;
    if (!final && options_.screenshots[nextScreenshot_].first > now) return;
    const int w = window_->drawableWidth(), h = window_->drawableHeight();
    renderer_->render(engine_->scene(), w, h);
    const FrameImage image = renderer_->readPixels(w, h);
    while (nextScreenshot_ < options_.screenshots.size() && (final || options_.screenshots[nextScreenshot_].first <= now)) {
        const std::string& file = options_.screenshots[nextScreenshot_++].second;
        if (auto written = writePng(file, image); !written) {
            log_.error("screenshot " + written.error().describe());
            dumpFailed_ = true;
        } else {
            log_.info("screenshot " + file + " written");
        }
    }
}

void GameApp::drawFrame() {
    if (!renderer_ || !window_) return;
    // A screenshot reads the frame before it is shown.
    if (nextScreenshot_ < options_.screenshots.size() &&
        options_.screenshots[nextScreenshot_].first <= engine_->clock().timeSec + 1e-9) {
        writeDueScreenshots(false);
    } else {
        renderer_->render(engine_->scene(), window_->drawableWidth(), window_->drawableHeight());
    }
    window_->swap();
}

Status GameApp::startWindowed() {
    if (!renderer_) {
        if (auto opened = openDisplay(true); !opened) return opened.error();
    }
    window_->setInput(&engine_->input());
    engine_->addModule(window_.get());
    // The UI hit-tests what the window has just read, so it runs after the window.
    engine_->removeModule(uiInput_.get());
    engine_->addModule(uiInput_.get());
    engine_->onRender = [this] { drawFrame(); };
    writeDueDumps();
    return Ok{};
}

bool GameApp::windowedFrame(double dtSec) {
    if (engine_->quitRequested() || window_->closeRequested()) return false;
    if (options_.seconds >= 0 && engine_->clock().timeSec + 1e-9 >= options_.seconds) return false;
    // Real time, but a stall (a dragged window, a debugger, a hidden tab) is not played back at once.
    const double dt = engine_->clock().frameCount == 0 ? engine_->simulatedFrameSec() : std::clamp(dtSec, 0.0, 0.1);
    engine_->frame(dt);
    writeDueDumps();
    return !engine_->input().keyDown("escape");
}

int GameApp::finishWindowed() {
    engine_->onRender = nullptr;
    engine_->quit();
    writeDueScreenshots(true);
    for (; nextDump_ < options_.dumps.size(); ++nextDump_) {
        std::ofstream out(options_.dumps[nextDump_].second, std::ios::binary | std::ios::trunc);
        out << dumpJson(*engine_);
        if (!out) dumpFailed_ = true;
    }
    return dumpFailed_ ? 1 : 0;
}

int GameApp::runWindowed() {
    if (auto started = startWindowed(); !started) {
        log_.error("the game window cannot open: " + started.error().describe());
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    for (;;) {
        const auto start = Clock::now();
        const double dt = std::chrono::duration<double>(start - last).count();
        last = start;
        if (!windowedFrame(dt)) break;
        const int fps = engine_->clock().targetFrameRate;
        if (fps > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps)));
    }
    return finishWindowed();
}

}  // namespace tq
