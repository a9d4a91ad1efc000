// Every control of the shipped panels, in each state it is shown in, lies on the screen and
// takes a press at its centre: nothing drawn over it swallows the press.
#include "platform/ui/UiLayout.h"
#include "ui/GamePanelManager.h"
#include "ui/UiFixture.h"

namespace tq::test {
namespace {

// Walks through the game's panels in one running scene and checks their controls where a player
// would press them. expectPressable() places each named control for the current screen size,
// compares its bounds with the screen's edges, and then asks the UI input which control a press at
// the middle would reach. The steps of the test build on one another: a panel must be opened, and
// its slide or delay finished, before its controls are checked, and closed again before the next
// one is opened.
class PanelLayout : public UiTest {
protected:
    // The named controls are on the screen and each one is what a press at its centre hits.
    void expectPressable(std::initializer_list<const char*> names) {
        // A failed ASSERT below leaves the helper at that name, so later names in the list go
        // unchecked; a failed EXPECT lets them continue.
        UiInput& events = game->app->uiInput();
        const Vec2 screen = events.screenSize();
        for (const char* name : names) {
            SCOPED_TRACE(name);
            SceneObject* o = object(name);
            ASSERT_NE(o, nullptr);
            ASSERT_TRUE(o->activeInHierarchy());
            auto placed = placeObject(*o, screen);
            ASSERT_TRUE(placed.has_value());
            // Touching the screen's edge still counts as on screen.
            EXPECT_GE(placed->boundsMin.x, 0.0f);
            EXPECT_GE(placed->boundsMin.y, 0.0f);
            EXPECT_LE(placed->boundsMax.x, screen.x);
            EXPECT_LE(placed->boundsMax.y, screen.y);
            // For bounds from (100, 200) to (300, 260) the press lands at (200, 230).
            const Vec2 centre = (placed->boundsMin + placed->boundsMax) * 0.5f;
            UiHit hit = events.hitTest(centre);
            ASSERT_NE(hit.control, nullptr) << "nothing takes a press at its centre";
            // Compares the objects themselves, so another control that happens to have the same
            // name does not pass.
            EXPECT_EQ(&hit.control->object(), o) << "the press goes to " << hit.control->object().path();
        }
    }
};

TEST_F(PanelLayout, EveryControlOfEveryPanelIsOnScreenAndTakesItsPress) {
    start();
    {
        SCOPED_TRACE("start panel");
        expectPressable({"Settings Button", "Shop Button"});
    }
    {
        SCOPED_TRACE("settings with the developer option on");
        ASSERT_TRUE(tap("Settings Button"));
        ASSERT_TRUE(tap("Developer Toggle"));
        stepSec(0.55);
        expectPressable({"Settings Close Button", "Music Slider", "Effects Slider", "Previous Level Button",
                         "Developer Toggle", "Level Select Button", "Light Select Button"});
    }
    {
        SCOPED_TRACE("level panel");
        ASSERT_TRUE(tap("Level Select Button"));
        expectPressable({"Level Panel Close Button", "Level Button Meadow 1", "Level Button Meadow 6"});
        ASSERT_TRUE(tap("Level Panel Close Button"));
        // Choosing a level closed the settings, so they are reopened to reach the light button.
        // The developer toggle is still on and needs no new wait.
        ASSERT_TRUE(tap("Settings Button"));
        ASSERT_TRUE(tap("Light Select Button"));
        expectPressable({"Light Panel Close Button"});
        ASSERT_TRUE(tap("Light Panel Close Button"));
    }
    {
        SCOPED_TRACE("shop");
        ASSERT_TRUE(tap("Shop Button"));
        // Longer than the shop's slide, so the close button is measured in its final place.
        stepSec(0.3);
        expectPressable({"Shop Close Button"});
        ASSERT_TRUE(tap("Shop Close Button"));
    }
    {
        SCOPED_TRACE("game panel with every button");
        gm().StartGame();
        // Restart and skip appear five seconds after play starts; the next-level button has no
        // such delay and is popped by hand.
        stepSec(5.1);
        ui().gamePanel->PopNextLevelButton();
        expectPressable({"Restart Button", "Skip Button", "Next Level Button"});
    }
    {
        SCOPED_TRACE("result panel");
        // Set before the result routine reads it. With no result the continue button would stay
        // hidden.
        gm().GameResult = GameManager::RESULT::LOSE;
        ui().GameOver();
        // Covers the half-second wait before the panel appears and the quarter second or so of its
        // slide.
        stepSec(0.8);
        expectPressable({"Continue Button"});
    }
}

}  // namespace
}  // namespace tq::test
