// The panel manager and the game and result panels on the shipped game scene: which panel is
// on show when, the result routine, the delayed buttons, the shop slide, and every button's
// scene wiring down to the counters the reloaded scene builds from.
#include <algorithm>
#include <vector>

#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Tween.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "support/LocalHttpServer.h"
#include "ui/GameOverPanelManager.h"
#include "ui/GamePanelManager.h"
#include "ui/UiFixture.h"
#include "world/PlayerController.h"

namespace tq::test {
namespace {

using RESULT = GameManager::RESULT;

// Runs the panels through whole play sessions: actions come from taps, from injected keys or from
// direct calls on the managers, time is stepped, and the tests read back sprites, labels,
// positions and stored counters. Many checks come in pairs, shortly before and shortly after a
// delay ends, so both an early and a late change fail. Most tests share the fixture's scene
// through start(); those that need their own stored data or a report server build a separate
// GameHarness, whose preferences are set before it boots. A reload is recognised by a reference to
// an old manager turning false.
const std::vector<std::string> kWinEmojis = {"emoji-laugh", "emoji-cool", "emoji-love", "emoji-happy"};

// The readers below return a marker when the object or its component is missing, so a renamed
// object shows up as a failed comparison instead of a crash.
class PanelFlow : public UiTest {
protected:
    std::string sprite(const std::string& name) {
        SceneObject* o = object(name);
        Image* i = o ? o->getComponent<Image>() : nullptr;
        return i ? i->sprite() : "<no image>";
    }
    std::string label(const std::string& name) {
        SceneObject* o = object(name);
        Text* t = o ? o->getComponent<Text>() : nullptr;
        return t ? t->text() : "<no text>";
    }
    Vec2 anchored(const std::string& name) {
        SceneObject* o = object(name);
        Rect* r = o ? o->getComponent<Rect>() : nullptr;
        // Far outside any layout, so it cannot pass for a real position in the near-value checks.
        return r ? r->anchoredPosition : Vec2{-1e9f, -1e9f};
    }
};

TEST_F(PanelFlow, StartPanelUntilPlayThenGamePanelThenResultHalfASecondAfterGameOver) {
    start();
    EXPECT_TRUE(shown("Start Panel"));
    EXPECT_EQ(label("Tutorial Text"), "Drag to collect!");
    for (const char* hidden : {"Game Panel", "Game Over Panel", "Shop Panel", "Reward Panel", "Settings Panel",
                               "Level Panel", "Light Panel"})
        EXPECT_FALSE(shown(hidden)) << hidden << " at scene start";

    gm().StartGame();
    EXPECT_FALSE(shown("Start Panel"));
    EXPECT_TRUE(shown("Game Panel"));
    EXPECT_TRUE(shown("Progress Bar"));
    EXPECT_TRUE(shown("Game Coin Counter"));

    stepSec(1.0);
    // The result is set before the game-over call, and the panel appears only after the wait.
    gm().GameResult = RESULT::LOSE;
    gm().GameOver_Failed();
    EXPECT_FALSE(shown("Game Panel")) << "the game panel goes at once";
    // 0.45 s is just short of the half-second wait; the further 0.07 s makes 0.52 s, just past it.
    stepSec(0.45);
    EXPECT_FALSE(shown("Game Over Panel"));
    stepSec(0.07);
    EXPECT_TRUE(shown("Game Over Panel"));
    EXPECT_FALSE(shown("Start Panel"));
}

TEST_F(PanelFlow, ResultPanelSlidesInThenBobsTheEmojiAndTurnsTheRaysClockwise) {
    start();
    gm().StartGame();
    gm().GameResult = RESULT::WIN;
    ui().GameOver();
    // Stops as the wait ends, when the panel is on show but its slide has hardly begun, so the
    // starting position can still be read.
    stepSec(0.5);
    ASSERT_TRUE(shown("Game Over Panel"));
    const Vec2 startPos = anchored("Game Over Panel");
    EXPECT_GT(startPos.y, 0.0f) << "the panel starts off-screen and moves";
    const float emojiStartY = anchored("Result Emoji").y;
    // The tolerances below are a tenth of this height, so a start near zero would leave nothing to
    // tell the bob's two ends apart.
    ASSERT_GT(emojiStartY, 1.0f);
    // Brings the total to 0.76 s, by which time the slide has ended at the centre.
    stepSec(0.26);
    EXPECT_NEAR(anchored("Game Over Panel").x, 0.0f, 1e-3f);
    EXPECT_NEAR(anchored("Game Over Panel").y, 0.0f, 1e-3f);

    // From the end of the slide: the emoji reaches 0 in 0.5 s and is back 0.5 s later.
    SceneObject* rays = object("Result Rays");
    ASSERT_NE(rays, nullptr);
    // Taken at the end of the slide, the moment from which the turning is measured.
    const float raysStartZ = rays->localEulerAngles().z;
    stepSec(0.5);
    EXPECT_NEAR(anchored("Result Emoji").y, 0.0f, emojiStartY * 0.1f);
    stepSec(0.5);
    EXPECT_NEAR(anchored("Result Emoji").y, emojiStartY, emojiStartY * 0.1f);
    // About a second of turning at 90 degrees a second, clockwise (negative about z).
    float turned = raysStartZ - rays->localEulerAngles().z;
    // Undoes the wrap of the angle: from 0 to a reading of 270 the difference is -270, and adding
    // 360 gives the 90 degrees turned.
    if (turned < 0) turned += 360.0f;
    EXPECT_NEAR(turned, 90.0f, 6.0f);
    // The turn goes on past a full circle at the same speed.
    stepSec(4.0);
    // Four seconds at 90 degrees make exactly 360, so the reading is again 90 from the start. A
    // turn that stopped after one circle would show a different angle.
    float later = raysStartZ - rays->localEulerAngles().z;
    if (later < 0) later += 360.0f;
    EXPECT_NEAR(later, 90.0f, 6.0f) << "after four more seconds the rays are where they were, one turn on";
}

TEST_F(PanelFlow, ResultIsReadWhenTheWaitEnds) {
    struct Case {
        const char* name;
        RESULT atCall, midWait;
        const char* banner;     // expected banner sprite
        bool winEmoji;          // emoji from the win list (else the scene's or the loss emoji)
        const char* emoji;      // expected emoji when not a win
        bool continueShown;
    };
    // The last two rows change the result during the wait; what is shown must follow the later
    // value. Without a result the banner and emoji stay as the scene has them.
    const Case cases[] = {
        {"loss", RESULT::LOSE, RESULT::LOSE, "banner-lose", false, "emoji-cry", true},
        {"win", RESULT::WIN, RESULT::WIN, "banner-win", true, "", true},
        {"none shows neither", RESULT::NONE, RESULT::NONE, "banner-gold", false, "emoji-happy", false},
        {"loss turned win during the wait", RESULT::LOSE, RESULT::WIN, "banner-win", true, "", true},
        {"win turned none during the wait", RESULT::WIN, RESULT::NONE, "banner-gold", false, "emoji-happy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each row, as the sprites set by an earlier result would otherwise
        // remain.
        start();
        gm().StartGame();
        gm().GameResult = c.atCall;
        ui().GameOver();
        // Half of the wait: the result is swapped here, and the 0.3 s that follow bring the total
        // to 0.55 s, past its end.
        stepSec(0.25);
        gm().GameResult = c.midWait;
        stepSec(0.3);
        ASSERT_TRUE(shown("Game Over Panel"));
        EXPECT_EQ(sprite("Result Banner"), c.banner);
        // "emoji-happy" is the scene's own emoji and also one of the win emojis, so in the rows
        // without a result it is the banner and the hidden continue button that rule out a win.
        const std::string emoji = sprite("Result Emoji Icon");
        if (c.winEmoji)
            EXPECT_NE(std::find(kWinEmojis.begin(), kWinEmojis.end(), emoji), kWinEmojis.end()) << emoji;
        else
            EXPECT_EQ(emoji, c.emoji);
        EXPECT_EQ(shown("Continue Button"), c.continueShown);
    }
}

TEST_F(PanelFlow, SecondGameOverAppliesTheResultAgainWithoutANewSlideOrAnimation) {
    start();
    gm().StartGame();
    gm().GameResult = RESULT::LOSE;
    ui().GameOver();
    stepSec(0.2);
    ui().GameOver();  // a second enemy contact
    // The calls come at 0 and 0.2 s, so their waits end at 0.5 and 0.7 s. At 0.51 s the first has
    // applied the loss; the win set now is picked up by the second, seen at 0.71 s.
    stepSec(0.31);    // the first routine has shown the loss
    ASSERT_TRUE(shown("Game Over Panel"));
    EXPECT_EQ(sprite("Result Banner"), "banner-lose");
    gm().GameResult = RESULT::WIN;
    stepSec(0.2);  // the second routine, 0.5 s after its own start, reads the new result
    EXPECT_EQ(sprite("Result Banner"), "banner-win");

    // Once the slide is over only the endless bob and spin run; a later game-over call
    // applies its content but starts nothing new, and each win draws an emoji again.
    stepSec(1.0);
    // Counted once the slide has finished; a tween still about to end would lower the number later
    // and hide a newly started one.
    const size_t running = game->engine().tweens().activeCount();
    std::vector<std::string> drawn;
    // If the four emojis are equally likely, twelve identical draws happen about once in four
    // million runs.
    for (int i = 0; i < 12; ++i) {
        ui().GameOver();
        // Longer than the half-second wait, so each call has applied its result before the next is
        // made.
        stepSec(0.52);
        drawn.push_back(sprite("Result Emoji Icon"));
    }
    EXPECT_EQ(game->engine().tweens().activeCount(), running) << "no new slide, bob or spin";
    // unique() removes only neighbouring repeats, so the list is sorted first; what is left is the
    // set of different emojis.
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_GT(drawn.size(), 1u) << "a new random emoji for each win";
    for (auto& e : drawn) EXPECT_NE(std::find(kWinEmojis.begin(), kWinEmojis.end(), e), kWinEmojis.end()) << e;
}

TEST_F(PanelFlow, SingleWinEmojiIsShownEveryTime) {
    start();
    auto* panel = object("Game Over Panel")->getComponent<GameOverPanelManager>();
    ASSERT_NE(panel, nullptr);
    // Replaces the list with a single entry, the smallest one a random pick can draw from, where
    // the result is certain.
    panel->levelEndedEmoji = {"emoji-wow"};
    for (int i = 0; i < 3; ++i) {
        // Called directly, which skips the game-over wait; the sprite changes at once.
        panel->ShowNextLevelUI();
        EXPECT_EQ(sprite("Result Emoji Icon"), "emoji-wow");
    }
}

TEST_F(PanelFlow, RestartAndSkipAppearFiveSecondsAfterPlayStartsAlsoWithTheShopOpen) {
    start();
    // Longer than the five-second delay, so if this time counted the buttons would already be
    // there at the first check.
    stepSec(6.0);  // waiting on the start panel does not count
    gm().StartGame();
    stepSec(1.0);
    ui().ShopPanelAnimON();
    // 1.0 + 3.9 = 4.9 s of play, just before the buttons are due; the next 0.2 s takes it to 5.1
    // s. The shop is open from the first second on and does not stop the clock.
    stepSec(3.9);
    EXPECT_FALSE(shown("Restart Button"));
    EXPECT_FALSE(shown("Skip Button"));
    stepSec(0.2);
    EXPECT_TRUE(shown("Restart Button"));
    EXPECT_TRUE(shown("Skip Button"));
    EXPECT_FALSE(shown("Next Level Button")) << "the next-level button waits for the obstacle manager";
    ui().gamePanel->PopNextLevelButton();
    EXPECT_TRUE(shown("Next Level Button"));
}

TEST_F(PanelFlow, CountersPrintPlainDecimal) {
    // The values are stored before the scene starts, so the balance is there when the coin manager
    // is created.
    start({{keys::kDomainId, 3}, {keys::kTotalCoinsCount, 42}});
    // The coin manager shows the stored balance through the panel manager on creation.
    EXPECT_EQ(label("Game Coin Count Text"), "42");
    EXPECT_EQ(label("Shop Coin Count Text"), "42");
    struct Case {
        int value;
        const char* shown;
    };
    // Covers zero, a negative number, which is neither clamped nor hidden, and one long enough to
    // reveal a thousands separator.
    for (const Case& c : {Case{0, "0"}, Case{250, "250"}, Case{-5, "-5"}, Case{1234567, "1234567"}}) {
        SCOPED_TRACE(c.value);
        ui().UpdateCoinCounter(c.value);
        EXPECT_EQ(label("Game Coin Count Text"), c.shown);
        // One more than the game panel's value, so the two labels differ: for 250 they must read
        // 250 and 251, and an update sent to the wrong label is noticed.
        ui().UpdateCoinCounterShop(c.value + 1);
        EXPECT_EQ(label("Shop Coin Count Text"), std::to_string(c.value + 1));
        ui().UpdateItemPriceCounter(c.value);
        EXPECT_EQ(label("Unlock Price Text"), c.shown);
    }
}

// ---------------------------------------------------------------- the shop slide

TEST_F(PanelFlow, ShopSlidesUpFromTwoAndAHalfScreensBelowAndParksThereAgain) {
    start();
    PlayerController& ball = *ui().playerController;
    // 2.5 times the height of 1920 is 4800, negative because the place is below the screen.
    EXPECT_EQ(anchored("Shop Slide"), (Vec2{0, -4800})) << "parked below a 1920-high screen";

    ASSERT_TRUE(tap("Shop Button"));
    EXPECT_TRUE(ball.isShopOpen);
    EXPECT_TRUE(shown("Shop Panel"));
    // Part way up: the slide is neither parked nor in place. After 0.27 s in total it has arrived.
    stepSec(0.1);
    EXPECT_LT(anchored("Shop Slide").y, 0.0f);
    EXPECT_GT(anchored("Shop Slide").y, -4800.0f);
    stepSec(0.17);
    EXPECT_NEAR(anchored("Shop Slide").y, 0.0f, 1e-3f);

    ASSERT_TRUE(tap("Shop Close Button"));
    EXPECT_FALSE(ball.isShopOpen);
    EXPECT_FALSE(shown("Shop Panel")) << "the panel goes at once";
    // The slide goes on although its panel is already hidden, so the parked position is checked
    // after its full time.
    stepSec(0.27);
    EXPECT_NEAR(anchored("Shop Slide").y, -4800.0f, 1e-2f);
    EXPECT_NEAR(anchored("Shop Slide").x, 0.0f, 1e-3f);

    // Closing an already hidden shop still clears the flag and parks the sliding part.
    ball.isShopOpen = true;
    // Puts the sliding part somewhere between its two ends, so the check below proves that closing
    // really moved it.
    object("Shop Slide")->getComponent<Rect>()->anchoredPosition = {0, -300};
    ui().ShopPanelAnimOFF();
    EXPECT_FALSE(ball.isShopOpen);
    stepSec(0.27);
    EXPECT_NEAR(anchored("Shop Slide").y, -4800.0f, 1e-2f);

    // The parking place follows the screen's height in pixels.
    game->app->uiInput().setScreenSize({540, 960});
    // The height is read when the slide starts: 2.5 times 960 is 2400.
    ui().ShopPanelAnimOFF();
    stepSec(0.27);
    EXPECT_NEAR(anchored("Shop Slide").y, -2400.0f, 1e-2f);
    // Back to the first size, since the last check expects the 4800 parking place again.
    game->app->uiInput().setScreenSize({1080, 1920});

    // In and straight out again: the last slide wins, the two never fight.
    ui().ShopPanelAnimON();
    // One frame lets the upward slide begin before the downward one replaces it.
    game->step();
    ui().ShopPanelAnimOFF();
    stepSec(0.3);
    EXPECT_NEAR(anchored("Shop Slide").y, -4800.0f, 1e-2f);
}

TEST_F(PanelFlow, RewardRoomOpensOverAHiddenShopAndLeavesBackIntoIt) {
    start();
    PlayerController& ball = *ui().playerController;
    ui().ShopPanelAnimON();
    stepSec(0.3);
    // Opening the reward room also closes the shop, with the same flag, hiding and slide as its
    // close button.
    ui().loadRewardPanel();
    EXPECT_TRUE(shown("Reward Panel"));
    EXPECT_FALSE(shown("Shop Panel"));
    EXPECT_FALSE(ball.isShopOpen);
    stepSec(0.3);
    EXPECT_NEAR(anchored("Shop Slide").y, -4800.0f, 1e-2f);

    // Reopens the shop, but the reward panel is left on show by this call.
    ui().offRewardPanel();
    EXPECT_TRUE(shown("Reward Panel")) << "the room closes itself; this only shows it";
    EXPECT_TRUE(shown("Shop Panel"));
    EXPECT_TRUE(ball.isShopOpen);
    stepSec(0.3);
    EXPECT_NEAR(anchored("Shop Slide").y, 0.0f, 1e-3f);
}

// ---------------------------------------------------------------- scene buttons and reloads

TEST_F(PanelFlow, EachSceneButtonReloadsWithTheCountersItsActionGives) {
    struct Case {
        const char* name;
        const char* button;
        int counter;             // stored before the boot (both counters)
        int storedCounter;       // after the press; -1: nothing stored
        const char* nextLevel;   // what the reloaded scene builds
        bool byEnterKey = false; // pressed with Enter (the panel's main button), not tapped
    };
    // Counters are zero-based, so a stored 2 builds "Meadow 3" and moving on stores 3 and builds
    // "Meadow 4". At the first level, going back has nowhere to go and writes nothing.
    const Case cases[] = {
        {"restart keeps the level", "Restart Button", 2, 2, "Meadow 3"},
        {"skip moves on", "Skip Button", 2, 3, "Meadow 4"},
        {"next level moves on", "Next Level Button", 2, 3, "Meadow 4"},
        {"previous goes back", "Previous Level Button", 2, 1, "Meadow 2"},
        {"previous at the first level", "Previous Level Button", 0, -1, "Meadow 1"},
        {"continue after a win", "Continue Button", 2, 3, "Meadow 4"},
        {"continue after a win, by the Enter key", "Continue Button", 2, 3, "Meadow 4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own folder, so no counter carries over. It is declared before the
        // harness and so removed after it, once the game has been destroyed.
        TempDir d;
        GameHarness g(d.path());
        g.prefs().setInt(keys::kDomainId, 3);
        // For a counter of 0 the keys are left out altogether, so that the row expecting nothing
        // stored can tell an unwritten key from a written zero.
        if (c.counter > 0) {
            g.prefs().setInt(keys::kLevelCounter, c.counter);
            g.prefs().setInt(keys::kLevelIndexCounter, c.counter);
        }
        g.bootToGame();
        ASSERT_TRUE(LevelManager::Instance);
        // False when the object is missing or hidden or when the tap is not taken, so the caller's
        // ASSERT covers these cases together.
        auto press = [&](const char* name) {
            SceneObject* o = g.find(name);
            return o && o->activeInHierarchy() && g.app->uiInput().tap(*o);
        };
        const std::string button = c.button;
        // This button sits in the settings, opened from the start panel, so play is not started
        // for it.
        if (button == "Previous Level Button") {
            ASSERT_TRUE(press("Settings Button"));
        } else {
            GameManager::Instance->StartGame();
            if (button == "Next Level Button") UIManager::Instance->gamePanel->PopNextLevelButton();
            // Passing the level is what brings up the result panel with its continue button; the
            // wait below covers its delay too.
            if (button == "Continue Button") LevelManager::Instance->LevelPassed();
            // 305 frames: five seconds at 60 frames a second, and five frames to spare for the
            // delayed buttons.
            for (int i = 0; i < 5 * 60 + 5; ++i) g.step();
        }
        // Taken right before the press, so that its turning false can be put down to this button.
        Ref<LevelManager> before = LevelManager::Instance;
        if (c.byEnterKey) {
            ASSERT_TRUE(g.find(c.button)->activeInHierarchy());
            // No control is selected by the test, so Enter has to reach the panel's main button by
            // itself. The hook is removed after one frame, or the key would also be pressed in the
            // reloaded scene.
            g.engine().onBeginFrame = [&] { g.engine().input().pressKey("return"); };
            g.step();
            g.engine().onBeginFrame = nullptr;
        } else {
            ASSERT_TRUE(press(c.button));
        }
        // Goes on until the old manager is gone and a new one has started, but for ten frames at
        // most, so a button that does nothing ends in a failure and not in an endless loop.
        for (int i = 0; i < 10 && (before || !LevelManager::Instance || !LevelManager::Instance->started()); ++i)
            g.step();
        EXPECT_FALSE(before) << "the scene was reloaded";
        ASSERT_TRUE(LevelManager::Instance);
        if (c.storedCounter < 0) {
            EXPECT_FALSE(g.prefs().hasKey(keys::kLevelCounter));
            EXPECT_FALSE(g.prefs().hasKey(keys::kLevelIndexCounter));
        } else {
            // The default of -1 makes a missing key fail instead of passing for a stored value.
            EXPECT_EQ(g.prefs().getInt(keys::kLevelCounter, -1), c.storedCounter);
            EXPECT_EQ(g.prefs().getInt(keys::kLevelIndexCounter, -1), c.storedCounter);
        }
        EXPECT_EQ(LevelManager::Instance->getObstacleId(), c.nextLevel);
        EXPECT_TRUE(g.find("Start Panel")->activeSelf()) << "the new scene starts on the start panel";
    }
}

// ---------------------------------------------------------------- exit reports

TEST_F(PanelFlow, RestartAndSkipReportAnExitOnlyWhilePlayHasStarted) {
    enum class When { BeforeFirstDrag, Playing, LevelOver, BetweenStages };
    struct Case {
        const char* name;
        bool skip;
        When when;
        bool exitReport;
    };
    // Restart and skip give the same answers: an exit is reported during play and after the level
    // has ended, but not before the first drag or between two stages.
    const Case cases[] = {
        {"restart before the first drag", false, When::BeforeFirstDrag, false},
        {"restart while playing", false, When::Playing, true},
        {"restart after the level ended", false, When::LevelOver, true},
        {"restart between stages", false, When::BetweenStages, false},
        {"skip before the first drag", true, When::BeforeFirstDrag, false},
        {"skip while playing", true, When::Playing, true},
        {"skip after the level ended", true, When::LevelOver, true},
        {"skip between stages", true, When::BetweenStages, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row between stages uses domain 1 and the others domain 3. That row needs a level
        // that is not over when LevelFinished() is called, which its ASSERT on isGameStarted
        // confirms.
        start({{keys::kDomainId, c.when == When::BetweenStages ? 1 : 3}});
        switch (c.when) {
            case When::BeforeFirstDrag: break;
            case When::Playing: gm().StartGame(); break;
            case When::LevelOver:
                gm().StartGame();
                gm().GameResult = RESULT::LOSE;
                lm().LevelFailed();
                gm().GameOver_Failed();
                // Past the half-second wait, so the result panel is up when the button's action
                // runs.
                stepSec(0.6);
                break;
            case When::BetweenStages:
                lm().StartLevel();
                lm().LevelFinished();
                ASSERT_FALSE(gm().isGameStarted);
                break;
        }
        // Starting or ending a level may already have logged sends, so only the difference made by
        // the action is compared.
        const size_t sendsBefore = game->log.count("data send");
        Ref<UIManager> panelsBefore = UIManager::Instance;
        if (c.skip)
            ui().SkipLevel();
        else
            ui().ResetGame();
        EXPECT_EQ(game->log.count("data send") - sendsBefore, c.exitReport ? 1u : 0u);
        // This is the total for the run, not a difference: the line comes from a restart that
        // reports an exit, and a skip does not log it even when it reports one.
        EXPECT_EQ(game->log.count("First Swipe"), !c.skip && c.exitReport ? 1u : 0u);
        // The reload is requested by the action and carried out in the following frames.
        game->step(2);
        EXPECT_FALSE(panelsBefore) << "the scene was reloaded";
    }
}

TEST_F(PanelFlow, RestartButtonSendsTheExitOfTheLevelOnShow) {
    // Declared before the harness and so destroyed after it: the server is still there while the
    // game shuts down.
    LocalHttpServer server;
    TempDir d;
    // The tweak runs after the harness has set its defaults, so it replaces device "0", with which
    // reports are off.
    GameHarness g(d.path(), [&](RunOptions& o) {
        o.reportUrl = server.baseUrl();
        o.deviceId = "panel-test-device";
    });
    g.prefs().setInt(keys::kDomainId, 3);
    // Counter 1 builds the second level, "Meadow 2", which is the one the exit must name.
    g.prefs().setInt(keys::kLevelCounter, 1);
    g.prefs().setInt(keys::kLevelIndexCounter, 1);
    g.bootToGame();
    GameManager::Instance->StartGame();  // the attempt report
    for (int i = 0; i < 5 * 60 + 5; ++i) g.step();
    SceneObject* restart = g.find("Restart Button");
    ASSERT_TRUE(restart && restart->activeInHierarchy());
    ASSERT_TRUE(g.app->uiInput().tap(*restart));
    // The requests are recorded on the server's own threads, so the test waits for both to arrive
    // instead of stepping a fixed number of frames.
    ASSERT_TRUE(server.waitForRequests(2));
    // A copy of the server's list. The reference to the exit below points into it, so it has to
    // stay alive to the end of the test.
    const auto received = server.received();
    // An ASSERT because both elements are indexed below; it also rules out a third request having
    // arrived by then.
    ASSERT_EQ(received.size(), 2u) << "the attempt and the exit";
    auto paramOf = [](const ReceivedRequest& r, const char* key) {
        // A missing parameter gives a marker of its own, so it cannot be confused with one sent
        // empty. With a repeated key this reads one of its values.
        auto it = r.params.find(key);
        return it == r.params.end() ? std::string("<absent>") : it->second;
    };
    // The two requests may arrive in either order: the exit is the one without an attempt.
    const ReceivedRequest& exit = paramOf(received[0], "Attempt") == "0" ? received[0] : received[1];
    EXPECT_NE(exit.target.find("send_unpaid_user_battle_status"), std::string::npos) << exit.target;
    auto param = [&](const char* key) { return paramOf(exit, key); };
    // Not redundant with the choice above: if neither request had an attempt of 0, the second
    // would have been taken, and this check would fail.
    EXPECT_EQ(param("Attempt"), "0");
    EXPECT_EQ(param("Win"), "0");
    EXPECT_EQ(param("Loose"), "0");
    EXPECT_EQ(param("User_Foods"), "1") << "the exit count";
    EXPECT_EQ(param("c2"), "Meadow2") << "the level id, spaces removed";
    EXPECT_EQ(g.log.count("First Swipe"), 1u);
}

}  // namespace
}  // namespace tq::test
