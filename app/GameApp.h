#pragma once
// The composition root: builds the engine services once and hands them down, then runs
// the frame loop. Tests build one the same way (two can live side by side).
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "platform/Result.h"

namespace tq {

class Log;
class Random;
class Preferences;
class Engine;
class Http;
class Device;
class InputPlayer;

class GameApp {
public:
    // log is where the engine log goes; it must outlive the app.
    GameApp(const RunOptions& options, Log& log);
    ~GameApp();
    GameApp(const GameApp&) = delete;

    Engine& engine() { return *engine_; }
    Preferences& prefs() { return *prefs_; }

    // Reads the input script and loads the boot scene. An error is one line for the user;
    // a script fault names its line.
    Status boot();
    // Runs headless until --seconds or a quit; writes the dumps on their frames.
    // Returns the process exit code.
    int runHeadless();
    // One simulated frame (tests step the game with it).
    void step();

private:
    void writeDueDumps();

    RunOptions options_;
    Log& log_;
    std::unique_ptr<Random> random_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<InputPlayer> input_;
    size_t nextDump_ = 0;
    bool dumpFailed_ = false;
};

// Where the game's shipped assets are when --assets is not given.
std::string defaultAssetsDir();

}  // namespace tq
