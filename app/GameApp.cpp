#include "app/GameApp.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include "app/Autoplay.h"
#include "app/Dump.h"
#include "app/InputScript.h"
#include "app/Recording.h"
#include "app/Registry.h"
#include "app/Replay.h"
#include "game/PrefKeys.h"
#include "platform/ads/AdsModule.h"
#include "platform/ads/HouseAds.h"
#include "platform/audio/Audio.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/core/Host.h"
#include "platform/core/Log.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Random.h"
#include "platform/core/Signals.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/physics/Physics.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"
#include "platform/render/WorldPointer.h"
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

GameApp::GameApp(const RunOptions& options, Log& log, std::shared_ptr<const Recording> replay)
    : options_(options), log_(log), replay_(std::move(replay)) {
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
    engine_->setDeterministicLoads(options_.headless || !hostTraits().threads);
    registerGameComponents(engine_->registry());
    // Added before any scene loads: colliders join the world when they are enabled.
    physics_ = std::make_unique<PhysicsWorld>(*engine_);
    engine_->addModule(physics_.get());
    // The UI sees the pointer before the world does.
    uiInput_ = std::make_unique<UiInput>(*engine_);
    // Then the world: a press that no UI took goes down a ray from the camera.
    worldPointer_ = std::make_unique<WorldPointer>(*engine_, *uiInput_);
    // A headless run is heard by nobody: it opens no sound device (closing one costs tens of
    // milliseconds) unless a test asks for a driver; the sounds played are recorded either way.
    audio_ = std::make_unique<AudioSystem>(
        *engine_, AudioSystem::Options{options_.audioDriver, !options_.headless || !options_.audioDriver.empty(),
                                       options_.dataDir});
    vibration_ = std::make_unique<Vibration>(*engine_, Vibration::Options{!options_.headless});
    ads_ = std::make_unique<AdsModule>(*engine_, std::make_unique<HouseAdsSdk>(houseAdsSettings()));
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
    if (recorder_) engine_->removeModule(recorder_.get());
    recorder_.reset();
    if (replayFeed_) engine_->removeModule(replayFeed_.get());
    replayFeed_.reset();
    // The renderer's GL objects go while the window's context is still there.
    renderer_.reset();
    if (window_) engine_->removeModule(window_.get());
    window_.reset();
    if (autoplay_) engine_->removeModule(autoplay_.get());
    autoplay_.reset();
    worldPointer_.reset();
    uiInput_.reset();
    vibration_.reset();
    audio_.reset();
    // The scene's advertisement manager still reaches the provider while the engine goes.
    if (ads_) ads_->detach();
    engine_.reset();
    ads_.reset();
    http_.reset();
    if (prefs_) prefs_->commit();
}

HouseAdsSettings GameApp::houseAdsSettings() const {
    HouseAdsSettings s;
    // The command line wins over stored values, which win over the defaults; out-of-range
    // stored values fall back to the default.
    auto pick = [this](double option, const char* key, double fallback, double max) {
        if (option >= 0) return option;
        const float stored = prefs_->getFloat(key, -1.0f);
        if (stored >= 0.0f && stored <= max) return static_cast<double>(stored);
        if (prefs_->hasKey(key)) log_.error(std::string("stored ") + key + " is out of range; using " + std::to_string(fallback));
        return fallback;
    };
    s.loadDelaySec = pick(options_.adLoadDelaySec, keys::kAdLoadDelaySec, s.loadDelaySec, 3600.0);
    s.loadFailRate = pick(options_.adLoadFailRate, keys::kAdLoadFailRate, s.loadFailRate, 1.0);
    s.showFailRate = pick(options_.adShowFailRate, keys::kAdShowFailRate, s.showFailRate, 1.0);
    s.seed = options_.seed;
    return s;
}

Status GameApp::boot() {
    if (replay_) {
        // The store as the session found it.
        for (const Preferences::Entry& e : replay_->store) {
            if (const auto* i = std::get_if<int32_t>(&e.value)) prefs_->setInt(e.key, *i);
            else if (const auto* f = std::get_if<float>(&e.value)) prefs_->setFloat(e.key, *f);
            else prefs_->setString(e.key, std::get<std::string>(e.value));
        }
        prefs_->commit();
        if (!replay_->scriptName.empty()) {
            auto events = parseInputScript(replay_->script, replay_->scriptName);
            if (!events) return events.error();
            input_ = std::make_unique<InputPlayer>(std::move(events).value());
            engine_->onBeginFrame = [this] { input_->apply(*engine_); };
        }
        // Where the session's window fed its input; the UI hit-tests after it, as it did.
        replayFeed_ = std::make_unique<ReplayFeed>(*engine_, *replay_);
        engine_->addModule(replayFeed_.get());
        if (replay_->windowed) {
            engine_->removeModule(uiInput_.get());
            engine_->addModule(uiInput_.get());
        }
    } else if (!options_.inputFile.empty()) {
        auto text = readFileText(options_.inputFile);
        if (!text) return Error{options_.inputFile, "", "the input script cannot be read"};
        auto events = parseInputScript(*text, options_.inputFile);
        if (!events) return events.error();
        input_ = std::make_unique<InputPlayer>(std::move(events).value());
        engine_->onBeginFrame = [this] { input_->apply(*engine_); };
        if (options_.record) scriptText_ = std::move(*text);
    }
    // Before the boot scene touches the store: the recording starts from it as it is.
    if (options_.record && !replay_) startRecording();
    if (!engine_->loadScene(0)) return Error{options_.assetsDir, "", "the boot scene cannot be loaded"};
    return Ok{};
}

void GameApp::startRecording() {
    Recording header;
    header.seed = options_.seed;
    header.screenWidthPx = options_.screenWidthPx;
    header.screenHeightPx = options_.screenHeightPx;
    header.windowed = !options_.headless;
    header.autoplay = options_.autoplay;
    // A replay may run from another folder.
    std::error_code ec;
    header.assetsDir = std::filesystem::absolute(options_.assetsDir, ec).string();
    if (ec) header.assetsDir = options_.assetsDir;
    if (input_) {
        header.scriptName = options_.inputFile;
        header.script = std::move(scriptText_);
    }
    header.store = prefs_->entries();
    recorder_ = SessionRecorder::start(*engine_, header, options_.dataDir, log_);
    if (recorder_) engine_->addModule(recorder_.get());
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

bool GameApp::quitSignalled() {
    const int signal = quitSignal();
    if (signal == 0) return false;
    log_.info(std::string("quitting on ") + signalName(signal));
    return true;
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
    while (!engine_->quitRequested() && !quitSignalled()) {
        const double now = engine_->clock().timeSec + 1e-9;
        if (options_.seconds >= 0 && now >= options_.seconds) break;
        // Without --seconds a script that never quits ends the run once it has played out.
        if (options_.seconds < 0 && input_ && input_->finished() && now >= input_->endTimeSec()) break;
        step();
        // Headless, only the frames a screenshot asks for are drawn.
        writeDueScreenshots(false);
    }
    return finishRun();
}

int GameApp::finishRun() {
    engine_->onRender = nullptr;
    engine_->quit();
    if (recorder_) recorder_->finish();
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
    w.glesOnly = hostTraits().glesOnly;
    auto opened = Window::open(w, log_);
    if (!opened) return opened.error();
    window_ = std::move(opened).value();
    auto made = Renderer::create(engine_->resources(), log_, window_->isGles(), findFontFile(options_.assetsDir),
                                 (std::filesystem::path(options_.dataDir) / "sprites").string());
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

int GameApp::runWindowed() {
    if (!renderer_) {
        if (auto opened = openDisplay(true); !opened) {
            log_.error("the game window cannot open: " + opened.error().describe());
            return 1;
        }
    }
    window_->setInput(&engine_->input());
    // The recorder sees what the window feeds, and only that.
    if (recorder_) {
        engine_->removeModule(recorder_.get());
        engine_->addModule(recorder_.get());
    }
    engine_->addModule(window_.get());
    // The UI hit-tests what the window has just read, so it runs after the window.
    engine_->removeModule(uiInput_.get());
    engine_->removeModule(worldPointer_.get());
    engine_->addModule(uiInput_.get());
    engine_->addModule(worldPointer_.get());
    engine_->onRender = [this] { drawFrame(); };
    using Clock = std::chrono::steady_clock;
    writeDueDumps();
    auto last = Clock::now();
    const double firstFrameSec = engine_->simulatedFrameSec();
    // The platform drives the frames (and paces them to the target rate).
    // The frame holds copies and the app alone: in a browser it outlives this call's stack.
    runMainLoop(
        [this, last, firstFrameSec]() mutable {
            if (engine_->quitRequested() || window_->closeRequested() || quitSignalled()) return false;
            if (options_.seconds >= 0 && engine_->clock().timeSec + 1e-9 >= options_.seconds) return false;
            const auto start = Clock::now();
            // Real time, but a stall (a dragged window, a debugger) is not played back at once.
            const double dt = std::clamp(std::chrono::duration<double>(start - last).count(), 0.0, 0.1);
            last = start;
            engine_->frame(engine_->clock().frameCount == 0 ? firstFrameSec : dt);
            writeDueDumps();
            // The phone's back: it closes the panel on show, and leaves the game from the top.
            return !(engine_->input().keyDown("escape") && !uiInput_->backTaken());
        },
        [this] { return engine_->clock().targetFrameRate; });
    return finishRun();
}

int GameApp::runReplay() {
    const bool windowed = !options_.headless;
    if (windowed || !options_.screenshots.empty()) {
        if (auto opened = openDisplay(windowed); !opened) {
            log_.error("the replay cannot draw: " + opened.error().describe());
            return 1;
        }
    }
    if (windowed) {
        // To watch: the window's own pointer and keys do not reach the game, its close button
        // ends the replay. It goes before the feed so that the UI still reads the feed last.
        window_->setInput(nullptr);
        engine_->removeModule(replayFeed_.get());
        engine_->addModule(window_.get());
        engine_->addModule(replayFeed_.get());
        if (replay_->windowed) {
            engine_->removeModule(uiInput_.get());
            engine_->addModule(uiInput_.get());
        }
        engine_->onRender = [this] { drawFrame(); };
    }
    using Clock = std::chrono::steady_clock;
    writeDueDumps();
    writeDueScreenshots(false);
    while (!engine_->quitRequested() && !replayFeed_->done()) {
        if (windowed && window_->closeRequested()) break;
        const auto start = Clock::now();
        const double dt = replayFeed_->nextDtSec();
        engine_->frame(dt);
        writeDueDumps();
        if (windowed)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt)));
        else
            writeDueScreenshots(false);
    }
    log_.info("replay: " + std::to_string(replayFeed_->framesPlayed()) + " of " + std::to_string(replay_->frames.size()) +
              " recorded frames played" + (replay_->complete ? "" : " (the session was cut off)"));
    return finishRun();
}

}  // namespace tq
