#include "app/GameApp.h"

#include <algorithm>
#include <fstream>

#include "app/Dump.h"
#include "app/InputScript.h"
#include "app/Registry.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Random.h"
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
    engine_->setDeterministicLoads(options_.headless);
    registerGameComponents(engine_->registry());
    ZUVANetworking::getInstance().configure(prefs_.get(), http_.get(), device_.get(), &log_, options_.reportUrl);
}

GameApp::~GameApp() {
    // Reports sent while quitting still leave: Http waits a moment for them when it goes.
    ZUVANetworking::getInstance().unconfigure();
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
    // Dumps at time 0 show the boot scene as loaded.
    writeDueDumps();
    while (!engine_->quitRequested()) {
        if (options_.seconds >= 0 && engine_->clock().timeSec + 1e-9 >= options_.seconds) break;
        step();
    }
    engine_->quit();
    // Dumps asked for beyond the end are written at the end, so a caller always gets its file.
    for (; nextDump_ < options_.dumps.size(); ++nextDump_) {
        std::ofstream out(options_.dumps[nextDump_].second, std::ios::binary | std::ios::trunc);
        out << dumpJson(*engine_);
        if (!out) dumpFailed_ = true;
    }
    return dumpFailed_ ? 1 : 0;
}

}  // namespace tq
