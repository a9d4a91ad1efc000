// The built-in player on the shipped levels: it clears the first multi-stage level from a
// fresh start (the counters stored, the ball carried to 56 and 112 on the way) and presses on
// to the next level, and it clears every shipped level template played on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/Autoplay.h"
#include "game/PrefKeys.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"
#include "world/BallFixture.h"

namespace tq::test {
namespace {

std::unique_ptr<GameHarness> autoplayGame(const std::string& dataDir,
                                          std::initializer_list<std::pair<const char*, int>> stored = {}) {
    auto g = std::make_unique<GameHarness>(dataDir, [](RunOptions& o) { o.autoplay = true; });
    for (auto& [k, v] : stored) g->prefs().setInt(k, v);
    g->prefs().commit();
    return g;
}

TEST(Autoplay, ClearsTheFirstMultiStageLevelAndPressesOnToTheNext) {
    TempDir dir;
    auto g = autoplayGame(dir.path());
    g->bootToGame();
    ASSERT_TRUE(g->app->autoplay());
    ASSERT_EQ(LevelManager::Instance->levelType, LevelType::MULTI);
    Ref<GameManager> firstScene = GameManager::Instance.get();

    // Where the ball stands each time a hand-over gives input back.
    std::vector<float> arrivals;
    bool inputWas = true;
    double wonAt = -1;
    const double limitSec = 240.0;
    while (g->engine().clock().timeSec < limitSec) {
        g->step();
        PlayerController* ball = PlayerController::instance.get();
        if (firstScene && ball) {
            if (!inputWas && ball->processInput) arrivals.push_back(ball->object().position().z);
            inputWas = ball->processInput;
        }
        if (wonAt < 0 && g->prefs().getInt(keys::kLevelCounter) == 1) wonAt = g->engine().clock().timeSec;
        // Pressed on: the next scene is up and building the next level.
        if (wonAt >= 0 && GameManager::Instance && GameManager::Instance.get() != firstScene.get() &&
            LevelManager::Instance && LevelManager::Instance->started())
            break;
    }
    ASSERT_GE(wonAt, 0) << "level not cleared in " << limitSec << " s of game time";
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), 1);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelIndexCounter), 3);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_NEAR(arrivals[0], 56.0f, 0.1f);
    EXPECT_NEAR(arrivals[1], 112.0f, 0.1f);

    const Autoplay::Stats& stats = g->app->autoplay()->stats();
    EXPECT_EQ(stats.levelsWon, 1);
    EXPECT_EQ(stats.levelsLost, 0);
    EXPECT_EQ(stats.stagesStarted, 3) << "one drag start per stage";
    EXPECT_EQ(stats.continuesPressed, 1);
    ASSERT_TRUE(LevelManager::Instance);
    std::vector<std::string> stages;
    for (auto& s : LevelManager::Instance->LoadedLevels) stages.push_back(s ? s->name() : "");
    EXPECT_EQ(stages, (std::vector<std::string>{"Meadow 4", "Meadow 5", "Meadow 6"}));
}

TEST(Autoplay, ClearsEveryShippedLevelTemplate) {
    // Domain 3 plays list A and domain 4 list B, one template at a time.
    for (int domain : {3, 4}) {
        size_t length = 0;  // the list's length, read from the first game
        for (int index = 0; index == 0 || index < static_cast<int>(length); ++index) {
            SCOPED_TRACE(testing::Message() << "domain " << domain << ", list position " << index);
            TempDir dir;
            auto g = autoplayGame(dir.path(), {{keys::kDomainId, domain},
                                               {keys::kLevelCounter, index},
                                               {keys::kLevelIndexCounter, index}});
            g->bootToGame();
            length = LevelManager::Instance->LevelsList.size();
            const std::string id = LevelManager::Instance->getObstacleId();
            SCOPED_TRACE(id);
            GameManager& gm = *GameManager::Instance;
            while (!gm.isGameOver && g->engine().clock().timeSec < 120.0) g->step();
            EXPECT_EQ(gm.GameResult, GameManager::RESULT::WIN);
            EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), index + 1);
        }
        EXPECT_EQ(length, 30u) << "thirty levels a list";
    }
}

}  // namespace
}  // namespace tq::test
