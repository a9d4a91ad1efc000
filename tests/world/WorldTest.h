#pragma once
// Helpers for the world tests: the shipped game on a fresh data folder, stepping by game
// time, and touch input played from script lines as the binary's --input does.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "app/InputScript.h"
#include "platform/core/Engine.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

namespace tq::test {

class WorldTest : public ::testing::Test {
protected:
    // Boots the shipped game scene; stored ints are written first.
    GameHarness& start(std::initializer_list<std::pair<const char*, int>> stored = {}, uint64_t seed = 1) {
        game = std::make_unique<GameHarness>(dir.path(), seed);
        for (auto& [k, v] : stored) game->prefs().setInt(k, v);
        game->prefs().commit();
        game->bootToGame();
        return *game;
    }
    Engine& engine() { return game->engine(); }
    double now() { return engine().clock().timeSec; }
    // Steps whole frames until game time reaches t.
    void stepUntil(double t) {
        for (int guard = 0; now() + 1e-9 < t && guard < 100000; ++guard) game->step();
    }
    void stepFor(double sec) { stepUntil(now() + sec); }

    // Plays script lines whose times count from the next frame ("0 down 540 600").
    void play(const std::string& lines) {
        const double base = now() + engine().simulatedFrameSec() * 0.5;
        std::istringstream in(lines);
        std::string out, line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            double t = 0;
            std::string rest;
            if (!(l >> t)) continue;
            std::getline(l, rest);
            out += std::to_string(base + t) + rest + "\n";
        }
        auto events = parseInputScript(out, "test input");
        ASSERT_TRUE(events) << events.error().describe();
        player = std::make_unique<InputPlayer>(std::move(events).value());
        engine().onBeginFrame = [this] { player->apply(engine()); };
    }
    // A drag of finger 0: down at (x, y), then one move a frame by (dx, dy) for frames frames.
    static std::string dragLines(float x, float y, float dx, float dy, int frames, double frameSec = 1.0 / 60.0) {
        std::ostringstream s;
        s << "0 down " << x << ' ' << y << '\n';
        for (int i = 1; i <= frames; ++i)
            s << i * frameSec << " move " << x + dx * static_cast<float>(i) << ' ' << y + dy * static_cast<float>(i)
              << '\n';
        return s.str();
    }

    TempDir dir;
    std::unique_ptr<GameHarness> game;
    std::unique_ptr<InputPlayer> player;
};

}  // namespace tq::test
