#pragma once
// The composition root: builds the engine services once and hands them down, then runs
// the frame loop. Tests build one the same way (two can live side by side).
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "platform/core/Result.h"

namespace tq {

class Log;
class Random;
class Preferences;
class Engine;
class Http;
class Device;
class InputPlayer;
class UiInput;
class WorldPointer;
class AudioSystem;
class Vibration;
class Autoplay;
class Window;
class Renderer;
class PhysicsWorld;
class SessionRecorder;
class ReplayFeed;
struct Recording;
class AdsModule;
struct HouseAdsSettings;

class GameApp {
public:
    // log is where the engine log goes; it must outlive the app. With a recording the app
    // plays that session again (options already taken from it by replayRunOptions).
    GameApp(const RunOptions& options, Log& log, std::shared_ptr<const Recording> replay = nullptr);
    ~GameApp();
    GameApp(const GameApp&) = delete;

    Engine& engine() { return *engine_; }
    Preferences& prefs() { return *prefs_; }
    // The client the usage reports go through (benchmarks read its in-flight count).
    Http& http() { return *http_; }
    // The UI's event system (pointer hit tests, selected control).
    UiInput& uiInput() { return *uiInput_; }
    // The built-in player of --autoplay (nullptr without it).
    Autoplay* autoplay() { return autoplay_.get(); }

    // Reads the input script and loads the boot scene. An error is one line for the user;
    // a script fault names its line.
    Status boot();
    // Runs headless until --seconds or a quit; writes the dumps on their frames.
    // Returns the process exit code.
    int runHeadless();
    // One simulated frame (tests step the game with it).
    void step();
    // Runs in a window in real time at the target frame rate until --seconds, a quit, the
    // window's close or Esc (the phone's back at the top of the game). Returns the exit code.
    int runWindowed();
    // Plays the recording given to the constructor frame by frame with its frame lengths,
    // in a window unless --headless, to its last recorded frame. Returns the exit code.
    int runReplay();
    // The recording this session is written to (nullptr: not recorded).
    SessionRecorder* recorder() { return recorder_.get(); }
    // Opens the window (visible) or an offscreen GL surface of --screen size (hidden) and
    // the renderer; runHeadless opens a hidden one by itself when screenshots are asked for.
    Status openDisplay(bool visible);
    // Draws the current frame; writes the screenshots that are due. false when one failed.
    void drawFrame();
    // A quit signal arrived (logged once, when first seen).
    bool quitSignalled();
    Renderer* renderer() { return renderer_.get(); }
    Window* window() { return window_.get(); }

private:
    HouseAdsSettings houseAdsSettings() const;
    void writeDueDumps();
    void startRecording();
    // After the frame loop: onQuit, the last screenshots and dumps. Returns the exit code.
    int finishRun();
    // Screenshots whose time has come (all of them when final), from the frame just drawn.
    void writeDueScreenshots(bool final);

    RunOptions options_;
    Log& log_;
    std::unique_ptr<Random> random_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<Device> device_;
    // Declared before the engine: it outlives the engine's scene and its colliders.
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<Engine> engine_;
    // After the engine: the advertisement manager lets go of the provider as the scene goes.
    std::unique_ptr<AdsModule> ads_;
    std::unique_ptr<UiInput> uiInput_;
    std::unique_ptr<WorldPointer> worldPointer_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<Vibration> vibration_;
    std::unique_ptr<Autoplay> autoplay_;
    std::unique_ptr<InputPlayer> input_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::shared_ptr<const Recording> replay_;
    std::unique_ptr<ReplayFeed> replayFeed_;
    std::unique_ptr<SessionRecorder> recorder_;
    size_t nextScreenshot_ = 0;
    size_t nextDump_ = 0;
    bool dumpFailed_ = false;
    std::string scriptText_;  // for the recording's header
};

// Where the game's shipped assets are when --assets is not given.
std::string defaultAssetsDir();

}  // namespace tq
