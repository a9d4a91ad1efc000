#pragma once
// The key reward room on the shipped game scene, opened the way a player opens it and tapped
// where a finger touches (a pointer down and up at the middle of the control's screen
// rectangle). House advertisements answer at once unless a test says otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <chrono>
#include <thread>

#include "game/PrefKeys.h"
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "platform/audio/Vibration.h"
#include "services/AdManager.h"
#include "services/RandomRewardPanelManager.h"
#include "support/GameHarness.h"

namespace tq::test {

class RewardRoomTest : public ::testing::Test {
public:
    static constexpr double kFrameSec = 1.0 / 60.0;

    // Boots the game with the given stored ints and ad settings, then opens the room from the
    // start panel's button.
    void start(std::initializer_list<std::pair<const char*, int>> stored = {},
               std::function<void(RunOptions&)> tweak = nullptr, bool open = true) {
        game.reset();
        dir = std::make_unique<TempDir>();
        game = std::make_unique<GameHarness>(dir->path(), [&](RunOptions& o) {
            o.adLoadDelaySec = 0;
            if (tweak) tweak(o);
        });
        game->prefs().setInt(keys::kDomainId, 3);
        for (auto& [k, v] : stored) game->prefs().setInt(k, v);
        game->prefs().commit();
        game->bootToGame();
        if (open) openRoom();
    }
    void openRoom() {
        ASSERT_TRUE(fingerTap("Reward Room Button"));
        ASSERT_TRUE(shown("Reward Panel"));
    }

    void stepSec(double sec) { game->step(static_cast<int>(std::ceil(sec / kFrameSec - 1e-6))); }
    double now() { return game->engine().clock().timeSec; }

    SceneObject* object(const std::string& name) { return game->find(name); }
    bool shown(const std::string& name) {
        SceneObject* o = object(name);
        return o && o->activeInHierarchy();
    }
    SceneObject* box(int k) {
        SceneObject* panel = object("Reward Panel");
        return panel ? panel->find(std::to_string(k)) : nullptr;
    }
    // A finger's tap at the middle of the object's screen rectangle: down in one frame, up in
    // the next. False when the object is not on screen.
    bool fingerTap(SceneObject* o) {
        if (!o || !o->activeInHierarchy()) return false;
        auto placed = placeObject(*o);
        if (!placed) return false;
        const Vec2 at{(placed->boundsMin.x + placed->boundsMax.x) * 0.5f, (placed->boundsMin.y + placed->boundsMax.y) * 0.5f};
        // Input is fed at the start of a frame, as the window or an input script feeds it.
        Engine& e = game->engine();
        e.onBeginFrame = [&e, at] { e.input().fingerDown(0, at); };
        game->step();
        e.onBeginFrame = [&e, at] { e.input().fingerUp(0, at); };
        game->step();
        e.onBeginFrame = nullptr;
        return true;
    }
    bool fingerTap(const std::string& name) { return fingerTap(object(name)); }
    bool tapBox(int k) { return fingerTap(box(k)); }

    std::string text(SceneObject* o) {
        Text* t = o ? o->getComponent<Text>() : nullptr;
        return t ? t->text() : "<no text>";
    }
    std::string text(const std::string& name) { return text(object(name)); }
    int storedInt(const char* key) { return game->prefs().getInt(key, 0); }
    int keysHeld() { return storedInt(keys::kPuzzleGameUnlockedKeysAmount); }
    int balance() { return storedInt(keys::kTotalCoinsCount); }
    RandomRewardPanelManager& room() { return *RandomRewardPanelManager::Instance; }
    size_t soundsOf(const std::string& clip) {
        size_t n = 0;
        for (const PlayedSound& p : AudioSystem::of(game->engine())->played()) n += p.clip == clip;
        return n;
    }
    size_t vibrations() { return Vibration::of(game->engine())->vibrations().size(); }
    // Runs frames until the advertisement manager holds an advertisement (real threads answer).
    bool adReady(int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (AdManager::Instance && AdManager::Instance->rewardedAd && AdManager::Instance->rewardedAd->canShowAd())
                return true;
            game->step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<GameHarness> game;
};

}  // namespace tq::test
