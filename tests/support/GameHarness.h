#pragma once
// Boots the real game (the binary's composition root) headless on a temporary data
// folder and steps it frame by frame. Reports are off (device "0") unless a test wires
// them itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/GameApp.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"
#include "support/TempDir.h"

namespace tq::test {

class GameHarness {
public:
    explicit GameHarness(const std::string& dataDir, uint64_t seed = 1, std::string assets = TQ_SHIPPED_ASSETS)
        : log(false) {
        RunOptions o;
        o.headless = true;
        o.dataDir = dataDir;
        o.assetsDir = std::move(assets);
        o.seed = seed;
        o.deviceId = "0";
        app = std::make_unique<GameApp>(o, log);
    }
    // The same game with its run options adjusted first (a report server, a device id).
    GameHarness(const std::string& dataDir, const std::function<void(RunOptions&)>& tweak, uint64_t seed = 1,
                std::string assets = TQ_SHIPPED_ASSETS)
        : log(false) {
        RunOptions o;
        o.headless = true;
        o.dataDir = dataDir;
        o.assetsDir = std::move(assets);
        o.seed = seed;
        o.deviceId = "0";
        if (tweak) tweak(o);
        app = std::make_unique<GameApp>(o, log);
    }

    // Boots and runs until the game scene has started its level manager.
    void bootToGame() {
        auto booted = app->boot();
        ASSERT_TRUE(booted) << booted.error().describe();
        for (int i = 0; i < 10 && !(engine().scene().activeSceneName() == "Game" && LevelManager::Instance &&
                                     LevelManager::Instance->started());
             ++i)
            app->step();
        ASSERT_EQ(engine().scene().activeSceneName(), "Game");
        ASSERT_TRUE(LevelManager::Instance);
    }
    // Reloads the game scene (as the result panel's buttons do) and runs its first frame.
    void reloadGame() {
        engine().scene().requestLoad("Game");
        step(2);
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) app->step();
    }
    Engine& engine() { return app->engine(); }
    Preferences& prefs() { return app->prefs(); }
    SceneObject* find(const std::string& name) { return engine().scene().find(name); }

    Log log;
    std::unique_ptr<GameApp> app;
};

}  // namespace tq::test
