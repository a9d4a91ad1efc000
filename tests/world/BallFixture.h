#pragma once
// The shipped game booted on a fresh data folder, with touch input fed the way the window
// and the input script feed it: after the frame has begun, before its physics steps.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/ObstacleManager.h"
#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/core/Input.h"
#include "platform/physics/Physics.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"
#include "world/PlayerController.h"

namespace tq::test {

class BallFixture : public ::testing::Test {
public:
    using Feed = std::function<void(Input&)>;

    GameHarness& start(std::initializer_list<std::pair<const char*, int>> stored = {}, uint64_t seed = 1) {
        // One game at a time: the managers' single instances belong to the live one.
        game.reset();
        feeds.clear();
        game = std::make_unique<GameHarness>(dir.path(), seed);
        for (auto& [k, v] : stored) game->prefs().setInt(k, v);
        game->prefs().commit();
        game->bootToGame();
        engine().onBeginFrame = [this] {
            if (feeds.empty()) return;
            Feed f = std::move(feeds.front());
            feeds.pop_front();
            if (f) f(engine().input());
        };
        return *game;
    }
    // A single-stage level: domain 3 plays list A one stage at a time.
    GameHarness& startSingleStage() { return start({{"DomainId", 3}}); }

    Engine& engine() { return game->engine(); }
    double now() { return engine().clock().timeSec; }
    static GameManager& gm() { return *GameManager::Instance; }
    static LevelManager& lm() { return *LevelManager::Instance; }
    static ObstacleManager& om() { return *ObstacleManager::Instance; }
    static PlayerController& ball() { return *PlayerController::instance; }
    static RigidBody& body() { return *ball().body(); }

    // One frame; feed (if any) acts on the input as that frame begins.
    void frame(Feed feed = {}) {
        feeds.push_back(std::move(feed));
        game->step();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void stepUntil(double t) {
        for (int guard = 0; now() + 1e-9 < t && guard < 100000; ++guard) frame();
    }
    void stepFor(double sec) { stepUntil(now() + sec); }
    // Finger 0 goes down, then moves by delta on each of the next n frames.
    void drag(Vec2 delta, int n, Vec2 from = {540, 600}) {
        frame([from](Input& in) { in.fingerDown(0, from); });
        Vec2 p = from;
        for (int i = 0; i < n; ++i) {
            p = p + delta;
            frame([p](Input& in) { in.fingerMove(0, p); });
        }
    }
    void lift(Vec2 at = {540, 600}) {
        frame([at](Input& in) { in.fingerUp(0, at); });
    }
    std::vector<VibrationRecord> vibrations() {
        Vibration* v = Vibration::of(engine());
        return v ? v->vibrations() : std::vector<VibrationRecord>{};
    }

    TempDir dir;
    std::unique_ptr<GameHarness> game;
    std::deque<Feed> feeds;
};

}  // namespace tq::test
