// The developer options panel on the shipped scene: the settings overlay, the toggle that
// reveals the level and light buttons, the level panel and the light choice.
#include <algorithm>
#include <functional>

#include "game/ButtonPanel.h"
#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/render/Graphics.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "ui/UiFixture.h"

namespace tq::test {
namespace {

// Drives the settings overlay by tapping scene objects by name, stepping game time, and checking
// what is shown, labelled, lit or logged. Each test calls start() before anything else, since the
// helpers look objects up in the running scene; openSettings() and then developerOn() lead to the
// state where the level and light buttons can be tapped. Some tests call a ButtonPanel method
// directly instead, to reach a case such as an empty level list or a selected label that is no
// light. Where timing matters, the state is checked on both sides of the toggle's wait of about
// half a second.
class DeveloperOptions : public UiTest {
protected:
    // Looked up afresh on each call, so no pointer is kept across a start(). It dereferences
    // without a check, so the scene must already be running.
    ButtonPanel& panel() { return *object("Canvas")->getComponent<ButtonPanel>(); }
    // Gives the labels in child order. A missing content object gives the same empty list as one
    // without children, so the object itself has to be checked where an empty list is expected.
    std::vector<std::string> buttonLabels(const char* content) {
        std::vector<std::string> out;
        if (SceneObject* c = object(content))
            for (auto& b : c->children()) out.push_back(buttonLabel(*b));
        return out;
    }
    // A failed ASSERT here returns from this helper, not from the test that called it; the test
    // then carries on with the panel closed and fails at its next check.
    void openSettings() {
        ASSERT_TRUE(tap("Settings Button"));
        ASSERT_TRUE(shown("Settings Panel"));
    }
    // The toggle on, and its buttons shown.
    void developerOn() {
        // Waits 0.55 s because the buttons appear only when the toggle's rise is over; a shorter
        // wait would leave nothing to tap.
        openSettings();
        ASSERT_TRUE(tap("Developer Toggle"));
        stepSec(0.55);
        ASSERT_TRUE(shown("Level Select Button"));
    }
};

TEST_F(DeveloperOptions, SettingsPanelOpensAndClosesFromItsButtons) {
    start();
    openSettings();
    EXPECT_FALSE(shown("Level Select Button")) << "hidden while the developer option is off";
    EXPECT_FALSE(shown("Light Select Button"));
    EXPECT_TRUE(shown("Music Slider"));
    EXPECT_TRUE(shown("Effects Slider"));
    ASSERT_TRUE(tap("Settings Close Button"));
    EXPECT_FALSE(shown("Settings Panel"));
}

TEST_F(DeveloperOptions, BackKeyOrPadBClosesThePanelOnShowAndEnterOrPadAPressesTheSelection) {
    struct Case {
        const char* name;
        std::function<void(Input&)> back, enter;
    };
    // Both rows run the same sequence, so keyboard and gamepad must behave alike.
    const Case cases[] = {
        {"keyboard", [](Input& in) { in.pressKey("escape"); }, [](Input& in) { in.pressKey("return"); }},
        {"gamepad", [](Input& in) { in.pressButton("b"); }, [](Input& in) { in.pressButton("a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        // The key is injected from the frame's begin hook so that it arrives inside the stepped
        // frame. The hook is cleared afterwards, or later frames would press again; it also refers
        // to a parameter that is gone once this returns.
        auto press = [&](const std::function<void(Input&)>& what) {
            game->engine().onBeginFrame = [&] { what(game->engine().input()); };
            game->step();
            game->engine().onBeginFrame = nullptr;
        };
        openSettings();
        // The toggle pressed once by the pointer is the selection; Enter or A flips it again.
        ASSERT_TRUE(tap("Developer Toggle"));
        // Fetched after this row's start(), as the pointer belongs to the scene now running.
        Toggle* toggle = object("Developer Toggle")->getComponent<Toggle>();
        ASSERT_TRUE(toggle->isOn());
        press(c.enter);
        EXPECT_FALSE(toggle->isOn());
        press(c.back);
        EXPECT_FALSE(shown("Settings Panel"));
        EXPECT_TRUE(game->app->uiInput().backTaken()) << "the game must not also leave";
        // With nothing on show the back key is the game's own (it leaves the game).
        press(c.back);
        // The same key gives the opposite answer here: with the settings closed the UI leaves it
        // untaken, and the start panel stays as it was.
        EXPECT_FALSE(game->app->uiInput().backTaken());
        EXPECT_TRUE(shown("Start Panel"));
    }
}

TEST_F(DeveloperOptions, ToggleRisesThenShowsTheButtonsAndFallsBackHidingThemAtOnce) {
    start();
    openSettings();
    SceneObject* toggle = object("Developer Toggle");
    // A copy, since the toggle's own position moves during the test.
    const Vec3 rest = toggle->position();

    ASSERT_TRUE(tap("Developer Toggle"));
    EXPECT_TRUE(toggle->getComponent<Toggle>()->isOn());
    // Part way through the rise: the toggle has left its rest position, is short of the full
    // height, and has not revealed the buttons yet.
    stepSec(0.25);
    EXPECT_GT(toggle->position().y, rest.y);
    EXPECT_LT(toggle->position().y, rest.y + ButtonPanel::kToggleRisePx);
    EXPECT_FALSE(shown("Level Select Button"));
    // 0.25 + 0.27 = 0.52 s after the tap, just past the end of the rise.
    stepSec(0.27);
    // Written as a number rather than as kToggleRisePx, so a change of that constant shows up
    // here.
    EXPECT_NEAR(toggle->position().y, rest.y + 170.0f, 1e-3f);
    EXPECT_FLOAT_EQ(toggle->position().z, 0.0f);
    EXPECT_TRUE(shown("Level Select Button"));
    EXPECT_TRUE(shown("Light Select Button"));

    ASSERT_TRUE(tap("Developer Toggle"));
    EXPECT_FALSE(toggle->getComponent<Toggle>()->isOn());
    EXPECT_FALSE(shown("Level Select Button")) << "off hides at once";
    EXPECT_FALSE(shown("Light Select Button"));
    // The buttons went at the tap, but the toggle still needs its fall time to get back to rest.
    stepSec(0.52);
    EXPECT_NEAR(toggle->position().y, rest.y, 1e-3f);
}

TEST_F(DeveloperOptions, QuickOnAndOffStillShowsTheButtonsWhenTheOnWaitEnds) {
    start();
    openSettings();
    ASSERT_TRUE(tap("Developer Toggle"));
    // One frame between the taps, so the rise has begun when the toggle is switched off again.
    game->step();
    ASSERT_TRUE(tap("Developer Toggle"));
    EXPECT_FALSE(shown("Level Select Button"));
    // Switching off hides the buttons but does not cancel the wait begun by switching on. When
    // that wait ends they are shown although the toggle is off.
    stepSec(0.52);
    EXPECT_TRUE(shown("Level Select Button"));
    EXPECT_TRUE(shown("Light Select Button"));
}

TEST_F(DeveloperOptions, LevelPanelAddsAButtonPerLevelNameOnEveryOpening) {
    start();
    developerOn();
    ASSERT_TRUE(tap("Level Select Button"));
    EXPECT_FALSE(shown("Settings Panel"));
    EXPECT_TRUE(shown("Level Panel"));
    // A copy of the names, used as the expected labels for both openings.
    const std::vector<std::string> once = lm().LevelsList;
    ASSERT_EQ(once.size(), 30u) << "list A's thirty names";
    EXPECT_EQ(buttonLabels("Level Buttons"), once);

    ASSERT_TRUE(tap("Level Panel Close Button"));
    EXPECT_FALSE(shown("Level Panel"));
    // Opening the level panel closed the settings, so they are opened again. The toggle is not
    // tapped a second time: its on state and its buttons outlast the closing, and another tap
    // would switch it off.
    openSettings();
    ASSERT_TRUE(tap("Level Select Button"));
    // The earlier buttons stay and a second set follows them, so the expected list is the 30 names
    // twice over, 60 in all.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(buttonLabels("Level Buttons"), twice) << "each opening adds a full set";

    // Laid out in rows inside the content, no two on the same spot.
    std::vector<std::pair<float, float>> spots;
    for (auto& b : object("Level Buttons")->children()) {
        Vec2 p = b->getComponent<Rect>()->anchoredPosition;
        spots.emplace_back(p.x, p.y);
    }
    // Sorting brings equal positions next to each other, which is what adjacent_find needs to
    // detect a repeat.
    std::sort(spots.begin(), spots.end());
    EXPECT_EQ(std::adjacent_find(spots.begin(), spots.end()), spots.end());
}

TEST_F(DeveloperOptions, EmptyLevelListOpensAnEmptyPanel) {
    start();
    // Cleared after the scene has started, which works because the panel reads the list when it
    // opens.
    lm().LevelsList.clear();
    panel().ActiveButtonPanel();
    EXPECT_TRUE(shown("Level Panel"));
    EXPECT_TRUE(object("Level Buttons")->children().empty());
}

TEST_F(DeveloperOptions, LevelButtonLogsItsNameAndLoadsThatLevel) {
    start();
    developerOn();
    ASSERT_TRUE(tap("Level Select Button"));
    // Taken before the tap so that the old level manager can be told from the one the reloaded
    // scene creates.
    Ref<LevelManager> before = LevelManager::Instance;
    ASSERT_TRUE(tap("Level Button Meadow 4"));
    EXPECT_TRUE(game->log.contains("Meadow 4")) << "the label of the pressed button";
    EXPECT_TRUE(game->log.contains("LevelManager : Meadow 4"));
    ASSERT_TRUE(reloaded(before));
    // The stored counter is zero-based: "Meadow 4" is the fourth name, so 3 is stored.
    EXPECT_EQ(game->prefs().getInt(keys::kLevelCounter), 3);
    EXPECT_EQ(lm().getObstacleId(), "Meadow 4");
}

TEST_F(DeveloperOptions, LodLevelLogsTheSelectedLabelAndNothingWithoutOne) {
    start();
    openSettings();
    // LodLevel takes its text from whatever control is selected, so selecting by hand stands for a
    // press. It logs the control's label, not the object's name.
    game->app->uiInput().setSelected(object("Previous Level Button"));
    panel().LodLevel();
    EXPECT_TRUE(game->log.contains("PREVIOUS LEVEL"));
    // Comparing the number of lines catches any output at all, whatever its text.
    const size_t lines = game->log.lines().size();
    game->app->uiInput().clearSelection();
    panel().LodLevel();
    EXPECT_EQ(game->log.lines().size(), lines);
}

// The shipped light group: its lights become the light panel's buttons before the first
// frame, and a button leaves exactly the lights of its name on.
TEST_F(DeveloperOptions, LightButtonLeavesExactlyTheLightsOfItsNameOn) {
    start();
    SceneObject* group = panel().dLights.get();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(buttonLabels("Light Buttons"), (std::vector<std::string>{"Noon", "Evening", "Night"}));
    // Reads the group's children anew on each call, so a light added later appears as a further
    // flag at the end. activeSelf() is the light's own switch, whatever the state of its parents.
    auto lightsOn = [&] {
        std::vector<bool> on;
        for (auto& l : group->children()) on.push_back(l->activeSelf());
        return on;
    };
    EXPECT_EQ(lightsOn(), (std::vector<bool>{true, false, false})) << "the scene starts at noon";
    for (auto& l : group->children()) EXPECT_NE(l->getComponent<Light>(), nullptr) << l->name() << " is no light";

    developerOn();
    ASSERT_TRUE(tap("Light Select Button"));
    EXPECT_FALSE(shown("Settings Panel"));
    EXPECT_TRUE(shown("Light Panel"));
    ASSERT_TRUE(tap("Light Button Night"));
    EXPECT_EQ(lightsOn(), (std::vector<bool>{false, false, true}));
    ASSERT_TRUE(tap("Light Button Evening"));
    EXPECT_EQ(lightsOn(), (std::vector<bool>{false, true, false}));

    // Two lights of one name are switched on together.
    game->engine().scene().createObject("Night", group);
    // The added object is the fourth child, hence flags three and four: the match is by name and
    // does not stop at the first.
    ASSERT_TRUE(tap("Light Button Night"));
    EXPECT_EQ(lightsOn(), (std::vector<bool>{false, false, true, true}));

    // A selected label that names no light switches them all off.
    game->app->uiInput().setSelected(object("Light Panel Title"));
    panel().MakeLightActive();
    EXPECT_EQ(lightsOn(), (std::vector<bool>{false, false, false, false}));

    ASSERT_TRUE(tap("Light Panel Close Button"));
    EXPECT_FALSE(shown("Light Panel"));
}

}  // namespace
}  // namespace tq::test
