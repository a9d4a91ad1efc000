// tumble: the game, its headless runner and replays, its two data commands and the level
// checker.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GameApp.h"
#include "app/LevelDataCommand.h"
#include "app/LevelsCommand.h"
#include "app/PrefsCommand.h"
#include "app/Recording.h"
#include "app/Replay.h"
#include "platform/core/Log.h"
#include "platform/core/Signals.h"
#include "platform/network/Http.h"

namespace {

// A folder under the system's temporary folder, removed at exit.
class TempFolder {
public:
    // The error-code overload keeps a failed removal from throwing out of the destructor, and the
    // empty check skips it when no folder was made.
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // mkdtemp replaces the X's in place, so it needs a writable buffer. On failure the result is
    // empty, which takeReplayOptions then refuses.
    std::string make() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tumble-replay-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
        return path_;
    }

private:
    std::string path_;
};

}  // namespace

// The data commands are picked by the first word alone, before options are parsed. Bad options, an
// unreadable recording or a failed boot end with status 2.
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

    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << tq::kRunUsage;
        return 0;
    }
    auto parsed = tq::parseRunOptions(args);
    if (!parsed) {
        std::cerr << "tumble: " << parsed.error().message << " (tumble --help lists the options)\n";
        return 2;
    }
    tq::RunOptions options = parsed.value();
    std::shared_ptr<const tq::Recording> replay;
    // Declared before app and so destroyed after it: the folder is removed only once the game has
    // let go of its store.
    TempFolder replayData;
    if (!options.replayFile.empty()) {
        auto read = tq::readRecording(options.replayFile);
        if (!read) {
            std::cerr << "tumble: " << read.error().describe() << "\n";
            return 2;
        }
        // Without --data-dir a replay plays on a store of its own that goes with it.
        if (options.dataDir.empty()) options.dataDir = replayData.make();
        // Must come before the recording is moved out of read below.
        if (auto taken = tq::takeReplayOptions(options, read.value()); !taken) {
            std::cerr << "tumble: " << taken.error().describe() << "\n";
            return 2;
        }
        // A non-null replay also selects runReplay at the end.
        replay = std::make_shared<const tq::Recording>(std::move(read).value());
    } else {
        // A headless run has no window to close, so it needs a time limit or a script to end it.
        if (options.headless && options.seconds < 0 && options.inputFile.empty()) {
            std::cerr << "tumble: --headless needs --seconds or an --input script that quits\n";
            return 2;
        }
        // Applies to headless runs as well as windowed ones; replays have it switched off in
        // takeReplayOptions.
        options.record = true;
    }
    // Before any thread exists.
    tq::Http::initGlobal();
    tq::installQuitSignals();
    tq::Log log(true);
    tq::GameApp app(options, log, replay);
    if (auto booted = app.boot(); !booted) {
        std::cerr << "tumble: " << booted.error().describe() << "\n";
        return 2;
    }
    // Checked first, so a replay takes this path even when --headless is given.
    if (replay) return app.runReplay();
    return options.headless ? app.runHeadless() : app.runWindowed();
}
