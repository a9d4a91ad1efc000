// The player's switches and the frame-rate label on the shipped settings panel: what a tap
// stores, what the next start shows and applies, and the rate the label reads.
#include "game/PrefKeys.h"
#include "platform/audio/Vibration.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "ui/FpsCounter.h"
#include "ui/UiFixture.h"

namespace tq::test {
namespace {

class PlayerSettingsTest : public UiTest {
protected:
    Vibration& vibration() { return *Vibration::of(game->engine()); }
    std::string label(const std::string& name) { return object(name)->getComponent<Text>()->text(); }
    Toggle& toggle(const std::string& name) { return *object(name)->getComponent<Toggle>(); }
};

TEST_F(PlayerSettingsTest, SwitchesAreStoredShownAndAppliedAgainOnTheNextStart) {
    start();
    EXPECT_TRUE(toggle("Vibration Toggle").isOn()) << "on until switched off";
    EXPECT_EQ(label("Vibration Toggle Label"), "VIBRATION: ON");
    EXPECT_EQ(label("Usage Reports Toggle Label"), "USAGE REPORTS: ON");
    ASSERT_TRUE(tap("Settings Button"));
    ASSERT_TRUE(tap("Vibration Toggle"));
    ASSERT_TRUE(tap("Usage Reports Toggle"));
    EXPECT_EQ(game->prefs().getInt(keys::kVibrationOn, -1), 0);
    EXPECT_EQ(game->prefs().getInt(keys::kUsageReportsOn, -1), 0);
    EXPECT_EQ(label("Vibration Toggle Label"), "VIBRATION: OFF");
    EXPECT_EQ(object("Vibration Toggle")->getComponent<Image>()->sprite(), "button-grey");
    EXPECT_FALSE(vibration().enabled());

    game->reloadGame();
    EXPECT_FALSE(toggle("Vibration Toggle").isOn());
    EXPECT_FALSE(toggle("Usage Reports Toggle").isOn());
    EXPECT_EQ(label("Usage Reports Toggle Label"), "USAGE REPORTS: OFF");
    // A won level vibrates; switched off it does not, and nothing is recorded.
    vibration().clear();
    gm().GameOver_Passed();
    EXPECT_TRUE(vibration().vibrations().empty());

    ASSERT_TRUE(tap("Settings Button"));
    ASSERT_TRUE(tap("Vibration Toggle"));
    EXPECT_TRUE(vibration().enabled());
    EXPECT_EQ(object("Vibration Toggle")->getComponent<Image>()->sprite(), "button-green");
    vibration().vibrate(100);
    EXPECT_EQ(vibration().vibrations().size(), 1u);
}

TEST_F(PlayerSettingsTest, FrameRateLabelReadsTheFramesOfRealTime) {
    start();
    ASSERT_TRUE(tap("Settings Button"));
    for (int fps : {60, 30}) {
        SCOPED_TRACE(fps);
        game->engine().clock().targetFrameRate = fps;
        // Headless every frame is 1 / fps of real time.
        game->step(fps * 2);
        EXPECT_EQ(label("Fps Counter Label"), "FPS: " + std::to_string(fps));
        EXPECT_NEAR(object("Fps Counter Label")->getComponent<FpsCounter>()->framesPerSecond(), fps, 0.5);
    }
}

}  // namespace
}  // namespace tq::test
