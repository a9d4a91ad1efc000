// tumble: the game, its headless runner, its two data commands and the level checker.
#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GameApp.h"
#include "app/LevelDataCommand.h"
#include "app/LevelsCommand.h"
#include "app/PrefsCommand.h"
#include "platform/core/Log.h"
#include "platform/core/Signals.h"
#include "platform/network/Http.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "prefs")
        return tq::runPrefsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "leveldata")
        return tq::runLevelDataCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (!args.empty() && args[0] == "levels") {
        // Before the level runs start their threads.
        tq::Http::initGlobal();
        return tq::runLevelsCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }

    auto parsed = tq::parseRunOptions(args);
    if (!parsed) {
        std::cerr << "tumble: " << parsed.error().message << "\n";
        return 2;
    }
    const tq::RunOptions& options = parsed.value();
    if (options.headless && options.seconds < 0 && options.inputFile.empty()) {
        std::cerr << "tumble: --headless needs --seconds or an --input script that quits\n";
        return 2;
    }
    // Before any thread exists.
    tq::Http::initGlobal();
    tq::installQuitSignals();
    tq::Log log(true);
    tq::GameApp app(options, log);
    if (auto booted = app.boot(); !booted) {
        std::cerr << "tumble: " << booted.error().describe() << "\n";
        return 2;
    }
    return options.headless ? app.runHeadless() : app.runWindowed();
}
