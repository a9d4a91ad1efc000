// The stage progress bar on the game panel: fill steps, the collected count and the two
// level numbers, alone and across the stage hand-over of a multi-stage level.
#include "game/ObstacleManager.h"
#include "platform/ui/Ui.h"
#include "ui/ProgressFillBar.h"
#include "ui/UiFixture.h"

namespace tq::test {
namespace {

class ProgressBar : public UiTest {
protected:
    ProgressFillBar& bar() { return *ui().ProgressFillBar; }
    float fill() { return object("Progress Fill")->getComponent<Image>()->fillAmount(); }
    std::string label(const char* name) { return object(name)->getComponent<Text>()->text(); }
    // Play starts; the bar has its first frame.
    void play(int stageTotal) {
        gm().StartGame();
        ObstacleManager::Instance->TotalObstaclesToBeCleared = stageTotal;
        game->step();
    }
    void collect(int times) {
        for (int i = 0; i < times; ++i) ui().IncreaseProgressFillBar();
        game->step();
    }
};

TEST_F(ProgressBar, FillIsCollectedOverTotalAndTheLabelCountsInUnitsOfSign) {
    struct Case {
        const char* name;
        int total, sign, collections;
        float fill;
        const char* count;
    };
    const Case cases[] = {
        {"three of eight", 8, 1, 3, 0.375f, "3"},
        {"all five", 5, 1, 5, 1.0f, "5"},
        {"one more than the stage holds", 5, 1, 6, 1.0f, "6"},
        {"sign 2", 8, 2, 2, 0.5f, "4"},
        {"no stage total", 0, 1, 2, 0.0f, "2"},
        {"nothing collected", 8, 1, 0, 0.0f, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        play(c.total);
        bar().sign = c.sign;
        collect(c.collections);
        EXPECT_FLOAT_EQ(fill(), c.fill);
        EXPECT_EQ(label("Obstacle Count Text"), c.count);
    }
}

TEST_F(ProgressBar, LevelNumbersAreTheLevelsPassedPlusOneAndTwo) {
    for (int passed : {0, 4, 41}) {
        SCOPED_TRACE(passed);
        start({{keys::kDomainId, 3}, {keys::kLevelCounter, passed}, {keys::kLevelIndexCounter, passed}});
        play(8);
        EXPECT_EQ(label("Current Level Text"), std::to_string(passed + 1));
        EXPECT_EQ(label("Next Level Text"), std::to_string(passed + 2));
        EXPECT_EQ(bar().levelCounter, passed + 1);
    }
}

TEST_F(ProgressBar, ResetEmptiesTheBarAndTheNextCollectionCountsFromOne) {
    start();
    play(8);
    collect(3);
    bar().ResetFillBar();
    game->step();
    EXPECT_FLOAT_EQ(fill(), 0.0f);
    EXPECT_EQ(label("Obstacle Count Text"), "3") << "the reset leaves the label to the level manager";
    collect(1);
    EXPECT_EQ(label("Obstacle Count Text"), "1");
    EXPECT_FLOAT_EQ(fill(), 0.125f);
}

TEST_F(ProgressBar, BarThatStartsHalfFullStartsTheCountAtFifty) {
    start();
    // Before the bar's first frame, which comes with the game panel at the start of play.
    object("Progress Fill")->getComponent<Image>()->setFillAmount(0.5f);
    play(100);
    EXPECT_FLOAT_EQ(bar().percentage, 50.0f);
    collect(1);
    EXPECT_EQ(label("Obstacle Count Text"), "51");
    EXPECT_FLOAT_EQ(fill(), 0.51f);
}

TEST_F(ProgressBar, StageHandOverEmptiesTheBarAndShowsZeroUntilTheNextCollection) {
    start({});  // a fresh install plays three-stage levels
    ASSERT_EQ(lm().NumberOfLevels, 3);
    lm().StartLevel();
    ObstacleManager::Instance->TotalObstaclesToBeCleared = 4;
    game->step();
    collect(4);
    EXPECT_FLOAT_EQ(fill(), 1.0f);
    lm().LevelFinished();
    game->step();
    EXPECT_FLOAT_EQ(fill(), 0.0f);
    stepSec(2.2);  // the sideways move, then the camera's move to the next stage
    EXPECT_EQ(label("Obstacle Count Text"), "0");
    lm().StartLevel();
    collect(1);
    EXPECT_EQ(label("Obstacle Count Text"), "1");
    EXPECT_TRUE(shown("Progress Bar"));
}

}  // namespace
}  // namespace tq::test
