#pragma once
// A booted game on the shipped scene with the steps the interface tests share: pressing a
// control the way a finger does (through the event system, so it becomes the selected
// control), stepping game time, and reading panel states.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/ui/UiInput.h"
#include "support/GameHarness.h"
#include "ui/UIManager.h"

namespace tq::test {

class UiTest : public ::testing::Test {
protected:
    static constexpr double kFrameSec = 1.0 / 60.0;

    // Boots a game whose store already holds the given ints. Domain 3 (single-stage list A)
    // unless the test stores another.
    GameHarness& start(std::initializer_list<std::pair<const char*, int>> stored = {{keys::kDomainId, 3}},
                       uint64_t seed = 1) {
        // One game at a time on a data folder of its own: the previous one closes its store
        // and lets go of the shared reporting client first.
        game.reset();
        dir = std::make_unique<TempDir>();
        game = std::make_unique<GameHarness>(dir->path(), seed);
        for (auto& [k, v] : stored) game->prefs().setInt(k, v);
        game->prefs().commit();
        game->bootToGame();
        return *game;
    }

    // Runs whole frames until at least sec of game time have passed.
    void stepSec(double sec) { game->step(static_cast<int>(std::ceil(sec / kFrameSec - 1e-6))); }

    SceneObject* object(const std::string& name) {
        SceneObject* o = game->find(name);
        EXPECT_NE(o, nullptr) << "no object \"" << name << "\" in the scene";
        return o;
    }
    bool shown(const std::string& name) {
        SceneObject* o = object(name);
        return o && o->activeInHierarchy();
    }
    // A finger's tap on a control: it becomes the selected control, then clicks or flips.
    // False when the control is not there or cannot be pressed.
    bool tap(const std::string& name) {
        SceneObject* o = game->find(name);
        return o && o->activeInHierarchy() && game->app->uiInput().tap(*o);
    }
    // Runs the frames of a reload asked for by the last action; true once the new scene's
    // level manager has started.
    bool reloaded(const Ref<LevelManager>& before) {
        for (int i = 0; i < 10 && (before || !LevelManager::Instance || !LevelManager::Instance->started()); ++i)
            game->step();
        return !before && LevelManager::Instance && LevelManager::Instance->started();
    }

    static GameManager& gm() { return *GameManager::Instance; }
    static UIManager& ui() { return *UIManager::Instance; }
    static LevelManager& lm() { return *LevelManager::Instance; }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<GameHarness> game;
};

}  // namespace tq::test
