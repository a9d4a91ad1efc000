// The key reward room on the shipped game scene: the board a visit builds, the key economy and
// the payout order over a full board, the opening timeline in game time, the advertisement
// path, and a room closed in the middle of an opening.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/ui/UiInput.h"
#include "services/CoinAnimation.h"
#include "services/HouseAdPanel.h"
#include "services/RewardRoomFixture.h"

namespace tq::test {
namespace {

// The lookup starts from the slot object, so a flying copy that is also named "key" can't be
// mistaken for the slot's own. A missing slot or key reads as not shown.
bool keyShown(RewardRoomTest& t, int slot) {
    SceneObject* place = t.object("Keyplace" + std::to_string(slot));
    SceneObject* key = place ? place->find("key") : nullptr;
    return key && key->activeInHierarchy();
}

// Opening parts in the room: key copies, coin flights and their coins.
int flyingParts(RewardRoomTest& t) {
    int n = 0;
    t.game->engine().scene().forEachObject([&](SceneObject& o) {
        // An object marked for destruction can still be visited by the walk, so it is skipped here
        // and counts as gone in the very frame it was removed.
        if (o.isDestroyPending()) return;
        // The key copies are told from the slots' own keys by their direct parent: a copy hangs
        // straight under the panel, while a slot's key sits under its Keyplace object.
        if (o.getComponent<CoinAnimation>()) ++n;
        else if (o.name() == "key" && o.parent() && o.parent()->name() == "Reward Panel") ++n;
    });
    return n;
}

TEST_F(RewardRoomTest, FirstVisitOnAFreshStoreGivesTwoKeysShowsTheBestPrizeAndPulsesTheBoard) {
    start();
    EXPECT_EQ(keysHeld(), 2);
    EXPECT_TRUE(keyShown(*this, 1));
    EXPECT_TRUE(keyShown(*this, 2));
    EXPECT_FALSE(keyShown(*this, 3));
    EXPECT_TRUE(shown("tapToOpen"));
    EXPECT_FALSE(shown("Ad Watch Button"));
    EXPECT_FALSE(shown("Unlock Dragon Button"));
    // 18 is the largest amount in the payout table, which the full-board test below lists in
    // whole.
    EXPECT_EQ(text("lblReward"), "18");
    // Only the total of the two log lines is fixed, not how many reads saw 0 and how many saw 2.
    EXPECT_EQ(game->log.count("amount -->2") + game->log.count("amount -->0"), 4u) << "four key reads on a first visit";

    // A 3 x 3 grid: box 0 top left, box 2 top right, box 8 bottom right.
    std::vector<Vec2> at;
    for (int k = 0; k < 9; ++k) {
        ASSERT_TRUE(box(k)) << k;
        auto p = placeObject(*box(k));
        ASSERT_TRUE(p);
        at.push_back({(p->boundsMin.x + p->boundsMax.x) / 2, (p->boundsMin.y + p->boundsMax.y) / 2});
    }
    EXPECT_LT(at[0].x, at[1].x);
    EXPECT_LT(at[1].x, at[2].x);
    // Screen y grows upwards, so a higher row has the larger value.
    EXPECT_GT(at[0].y, at[3].y);
    EXPECT_GT(at[3].y, at[6].y);
    EXPECT_NEAR(at[4].x, at[1].x, 0.5f);

    // Box 0 starts its pulse 0.08 s after the build: 2 s of pause, then down to 0.9 by 0.4 s.
    SceneObject* locked = box(0)->find("imgLocked");
    EXPECT_FLOAT_EQ(locked->localScale().x, 1.0f);
    // This comes to 146.8 frames, which stepSec rounds up to 147. The tolerance of 0.02 below
    // takes up the part frame.
    stepSec(0.08 + 2.0 + 0.4 - 2 * kFrameSec);
    EXPECT_NEAR(locked->localScale().x, 0.9f, 0.02f);
    stepSec(0.4);
    EXPECT_NEAR(locked->localScale().x, 1.0f, 0.02f);

    // A later visit keeps the key count and gives nothing more.
    ASSERT_TRUE(fingerTap("Reward Close Button"));
    EXPECT_FALSE(shown("Reward Panel"));
    openRoom();
    EXPECT_EQ(keysHeld(), 2);
}

TEST_F(RewardRoomTest, AFullBoardPaysTheTableInThePayoutOrderWhateverBoxesAreTapped) {
    // Each order names every box once. start() makes a new data folder and game, so the second
    // order does not inherit coins or keys from the first.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 4, 0, 7, 3, 5, 1, 6, 2}};
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE("tap order " + std::to_string(o));
        start({{keys::kTotalCoinsCount, 100}}, [o](RunOptions& r) { r.seed = 11 + o; });
        ASSERT_TRUE(adReady());
        std::vector<int> paid;
        for (size_t i = 0; i < orders[o].size(); ++i) {
            const int k = orders[o][i];
            // The two keys of a first visit open two boxes, then refills of three cover the rest:
            // 2 + 3 + 3 + 1 = 9, so this branch runs before the third, sixth and ninth openings.
            if (keysHeld() == 0) {
                // Out of keys: the tap shows the house advertisement and refills the keys.
                ASSERT_TRUE(adReady());
                // This tap only brings up the advertisement and leaves the box closed, which is
                // why the same box is tapped again below.
                ASSERT_TRUE(tapBox(k));
                EXPECT_EQ(keysHeld(), 3) << "keys granted when the advertisement shows";
                ASSERT_TRUE(shown("House Ad Panel"));
                ASSERT_TRUE(fingerTap("Ad Close Button"));
                EXPECT_FALSE(shown("House Ad Panel"));
            }
            const int keysBefore = keysHeld();
            const int balanceBefore = balance();
            // Read before the tap, because this is the row the next opening pays. The row follows
            // the count of openings and not the box number.
            const int row = room().currentCollectableItemsIndex();
            const int expected = room().itemsArray[row][1];
            ASSERT_TRUE(tapBox(k));
            // Stored at the tap, before any of the animation.
            EXPECT_EQ(balance(), balanceBefore + expected) << "tap " << i;
            EXPECT_EQ(keysHeld(), keysBefore - 1);
            // This array is indexed by box, unlike itemsArray, which is indexed by payout row.
            EXPECT_EQ(room().collectedItemsArray[k][1], expected);
            paid.push_back(expected);
            if (i + 1 < orders[o].size()) {
                EXPECT_FALSE(shown("Unlock Dragon Button"));
            }
            // Longer than the 0.7 s after an opening in which further taps are ignored. With a
            // shorter wait the next tap would open nothing.
            stepSec(0.75);
        }
        // The ninth opening shows the finish state at once.
        EXPECT_TRUE(shown("Unlock Dragon Button"));
        EXPECT_FALSE(shown("Key Holder"));
        EXPECT_FALSE(shown("tapToOpen"));
        EXPECT_FALSE(shown("Ad Watch Button"));
        EXPECT_TRUE(game->log.contains("unlockdargon btn is set visible"));
        // Sorted so that the check covers which amounts were paid and not their order. They add up
        // to 50, which takes the starting 100 to the 150 expected below.
        std::sort(paid.begin(), paid.end());
        EXPECT_EQ(paid, (std::vector<int>{1, 2, 2, 4, 5, 5, 6, 7, 18}));
        EXPECT_EQ(balance(), 150);
        // The longest count-up makes its last tick 3.2 s after the tap (2.5 + 14 * 0.05), so every
        // counter has settled by now.
        stepSec(3.5);
        EXPECT_EQ(text("Room Coin Count Text"), "150") << "count-ups end on the stored balance";
        EXPECT_EQ(text("Game Coin Count Text"), "150");
        for (int k = 0; k < 9; ++k) EXPECT_EQ(text(box(k)->find("lblAmount")), std::to_string(room().collectedItemsArray[k][1]));
        // Its button closes the room.
        ASSERT_TRUE(fingerTap("Unlock Dragon Button"));
        EXPECT_FALSE(shown("Reward Panel"));
    }
}

TEST_F(RewardRoomTest, OneOpeningFollowsItsTimelineInGameTime) {
    start({{keys::kPuzzleGameUnlockedKeysAmount, 3}, {keys::kTotalCoinsCount, 40}}, [](RunOptions& o) { o.seed = 5; });
    const int amount = room().itemsArray[0][1];
    // Single-step ticks stop at 15. An amount of 7 gives 7 ticks, the last at 2.8 s; an amount of
    // 18 gives 15, the last at 3.2 s.
    const int n = std::min(amount, 15);
    SceneObject* b = box(6);
    const size_t vibBefore = vibrations();
    ASSERT_TRUE(tapBox(6));
    // The tap took effect in the down frame's successor; its time is the first frame of the opening.
    const double t0 = now() - kFrameSec;
    EXPECT_FALSE(keyShown(*this, 3)) << "the third slot empties first";
    EXPECT_EQ(soundsOf("reward-tap"), 1u);
    EXPECT_EQ(vibrations(), vibBefore + 1);
    EXPECT_EQ(flyingParts(*this), 1) << "the key copy flies";

    // -1 means not seen yet, so each variable below keeps the time of the first frame that showed
    // its event, except lastTick, which moves on with every tick.
    double opened = -1, amountShown = -1, firstTick = -1, lastTick = -1, keyGone = -1;
    int ticks = 0;
    std::string counter = text("Room Coin Count Text");
    EXPECT_EQ(counter, "40");
    while (now() - t0 < 5.0) {
        game->step();
        const double t = now() - t0;
        if (opened < 0 && b->find("imgUnlocked")->activeInHierarchy()) opened = t;
        if (amountShown < 0 && b->find("lblAmount")->activeInHierarchy()) amountShown = t;
        if (keyGone < 0 && flyingParts(*this) == 0) keyGone = t;
        const std::string c = text("Room Coin Count Text");
        if (c != counter) {
            if (firstTick < 0) firstTick = t;
            // Only a step of exactly one is a tick. With an amount of 18 the counter makes 15 such
            // steps, and the remaining jump of 3 changes the text without being counted.
            if (std::stoi(c) == std::stoi(counter) + 1) {
                ++ticks;
                lastTick = t;
            }
            counter = c;
        }
    }
    // Events are sampled once a frame, so one can be seen up to a frame after its nominal time.
    // The small extra absorbs floating-point error.
    const double frame = kFrameSec + 1e-6;
    EXPECT_NEAR(opened, 0.7, frame);
    EXPECT_NEAR(amountShown, 1.0, frame);
    EXPECT_NEAR(firstTick, 2.5, frame);
    EXPECT_EQ(ticks, n);
    EXPECT_NEAR(lastTick, 2.5 + (n - 1) * 0.05, frame + 1e-3);
    EXPECT_EQ(counter, std::to_string(40 + amount)) << "the counter ends on the stored balance";
    EXPECT_EQ(text(b->find("lblAmount")), std::to_string(amount));
    EXPECT_EQ(b->getComponent<Image>()->sprite(), "puzzle-game-slot");
    EXPECT_EQ(soundsOf("unlock"), 1u);
    // An amount of 5, for example, adds 6 vibrations: one for the tap and five for the ticks.
    EXPECT_EQ(vibrations(), vibBefore + 1 + n) << "one 200 ms vibration at the tap and one a tick";
    for (auto& v : Vibration::of(game->engine())->vibrations()) EXPECT_EQ(v.milliseconds, 200);
    EXPECT_GT(keyGone, 0.0);
    EXPECT_EQ(flyingParts(*this), 0) << "the coin flight removed itself";
}

TEST_F(RewardRoomTest, TapsOnAnOpenBoxOrWithinSevenTenthsOfASecondDoNothing) {
    start({{keys::kPuzzleGameUnlockedKeysAmount, 3}});
    ASSERT_TRUE(tapBox(0));
    const int afterFirst = balance();
    // tapBox reports that the finger touched a visible box, not that the box opened, so it is true
    // for ignored taps too. The balance, keys and sound count show what really happened.
    ASSERT_TRUE(tapBox(1));  // within 0.7 s
    ASSERT_TRUE(tapBox(0));  // opened
    EXPECT_EQ(balance(), afterFirst);
    EXPECT_EQ(keysHeld(), 2);
    EXPECT_EQ(soundsOf("reward-tap"), 1u) << "ignored taps are silent";
    stepSec(0.7);
    // The 0.7 s have passed by now, so only the box's opened state can reject this tap. The tap on
    // box 1 that follows proves that the room takes taps again.
    ASSERT_TRUE(tapBox(0));
    EXPECT_EQ(keysHeld(), 2) << "an opened box stays opened";
    ASSERT_TRUE(tapBox(1));
    EXPECT_EQ(keysHeld(), 1);
}

TEST_F(RewardRoomTest, WithNoKeysAnAdvertisementRefillsThemEvenWhenClosedEarly) {
    // A stored 0 is not the same as no stored value: the room gives no first-visit keys here and
    // starts in its advertisement state.
    start({{keys::kPuzzleGameUnlockedKeysAmount, 0}});
    EXPECT_TRUE(shown("Ad Watch Button"));
    EXPECT_FALSE(shown("Key Holder"));
    EXPECT_FALSE(shown("tapToOpen"));
    ASSERT_TRUE(adReady());
    ASSERT_TRUE(tapBox(4));
    EXPECT_TRUE(shown("House Ad Panel"));
    EXPECT_EQ(keysHeld(), 3) << "granted at the show";
    EXPECT_EQ(balance(), 0) << "the ad tap opens nothing";
    stepSec(1.0);
    ASSERT_TRUE(fingerTap("Ad Close Button"));
    // The close is reported in real time and not in game time, so the loop sleeps between frames
    // to let it arrive. The limit of 120 rounds keeps a lost report from hanging the test.
    for (int i = 0; i < 120 && !game->log.contains("Rewarded Ad full screen content closed."); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        game->step();
    }
    EXPECT_TRUE(game->log.contains("Rewarded Ad full screen content closed."));
    bool rewarded = false;
    // rfind with position 0 is a starts-with test, so a reward line of any type or amount would be
    // caught.
    for (const LogLine& l : game->log.lines()) rewarded |= l.text.rfind("Rewarded ad rewarded the user.", 0) == 0;
    EXPECT_FALSE(rewarded) << "closed before the countdown ended";
    EXPECT_TRUE(shown("Key Holder")) << "the room shows the keys it holds";
    ASSERT_TRUE(adReady()) << "the next advertisement loads after the close";
    // The same box as before the advertisement: it opens now, so the earlier tap had not used it
    // up.
    ASSERT_TRUE(tapBox(4));
    EXPECT_EQ(keysHeld(), 2);
    EXPECT_GT(balance(), 0);
}

TEST_F(RewardRoomTest, WatchedToTheEndTheAdvertisementLogsItsReward) {
    start({{keys::kPuzzleGameUnlockedKeysAmount, 0}});
    ASSERT_TRUE(adReady());
    ASSERT_TRUE(fingerTap("Ad Watch Button"));
    ASSERT_TRUE(shown("House Ad Panel"));
    EXPECT_EQ(text("Ad Countdown"), "Reward in 5");
    stepSec(5.0);
    EXPECT_EQ(text("Ad Countdown"), "Reward earned!");
    // The countdown text can change before the reward line is logged, so this waits in real time
    // as well.
    for (int i = 0; i < 200 && !game->log.contains("Rewarded ad rewarded the user. Type: keys, amount: 3."); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        game->step();
    }
    EXPECT_TRUE(game->log.contains("Rewarded ad rewarded the user. Type: keys, amount: 3."));
    // Three and not six: the keys were granted when the advertisement appeared, and the reward at
    // the end adds none.
    EXPECT_EQ(keysHeld(), 3);
}

TEST_F(RewardRoomTest, WithNoKeysAndNoAdvertisementTheTapPlaysItsSoundAndShowsTheNotice) {
    // A failure rate of 1.0 makes every load fail, so the room never has an advertisement to show.
    start({{keys::kPuzzleGameUnlockedKeysAmount, 0}}, [](RunOptions& o) { o.adLoadFailRate = 1.0; });
    ASSERT_TRUE(tapBox(2));
    EXPECT_EQ(soundsOf("reward-tap"), 1u);
    EXPECT_TRUE(shown("lblNoAd"));
    EXPECT_EQ(text("lblNoAd"), "No video right now");
    EXPECT_FALSE(shown("House Ad Panel"));
    EXPECT_EQ(keysHeld(), 0);
    // The two checks bracket the notice's end: still there after 1.9 s, gone by about 2.1 s.
    stepSec(1.9);
    EXPECT_TRUE(shown("lblNoAd"));
    stepSec(0.2);
    EXPECT_FALSE(shown("lblNoAd"));
}

// The phone's back (Esc, a pad's B) closes the room as its close button does, and only the
// room: the game stays on its start panel.
TEST_F(RewardRoomTest, BackKeyOrPadBClosesTheRoomNotTheGame) {
    const std::pair<const char*, std::function<void(Input&)>> backs[] = {
        {"keyboard", [](Input& in) { in.pressKey("escape"); }},
        {"gamepad", [](Input& in) { in.pressButton("b"); }},
    };
    for (const auto& [name, back] : backs) {
        SCOPED_TRACE(name);
        start();
        game->engine().onBeginFrame = [&] { back(game->engine().input()); };
        game->step();
        // The hook would otherwise press back again on every later frame, and it holds references
        // to variables of this loop pass.
        game->engine().onBeginFrame = nullptr;
        EXPECT_FALSE(shown("Reward Panel"));
        EXPECT_TRUE(shown("Start Panel"));
        EXPECT_TRUE(game->app->uiInput().backTaken()) << "the game must not also leave";
    }
}

TEST_F(RewardRoomTest, ClosingTheRoomMidOpeningEndsEveryPartAndKeepsWhatWasStored) {
    start({{keys::kPuzzleGameUnlockedKeysAmount, 3}, {keys::kTotalCoinsCount, 7}});
    ASSERT_TRUE(tapBox(0));
    stepSec(0.75);
    ASSERT_TRUE(tapBox(1));
    // The first opening is now about 1.3 s old and the second about 0.5 s, short of the 0.7 s at
    // which its box opens.
    stepSec(0.5);  // first opening: coins in the air; second: key in flight
    EXPECT_GE(flyingParts(*this), 2);
    const int stored = balance();
    EXPECT_EQ(keysHeld(), 1);
    ASSERT_TRUE(fingerTap("Reward Close Button"));
    EXPECT_FALSE(shown("Reward Panel"));
    EXPECT_EQ(flyingParts(*this), 0) << "no key copy, coin flight or coin outlives the room";
    EXPECT_EQ(room().openingPartsAlive(), 0u);
    const size_t vib = vibrations();
    // Long enough to expose a count-up that survived: the two openings would have started ticking
    // roughly 1.2 s and 2 s after the close.
    stepSec(3.0);
    EXPECT_EQ(vibrations(), vib) << "no count-up runs on";
    // Both payouts were stored at their taps, so cutting the animation short loses no coins.
    EXPECT_EQ(balance(), stored);
    EXPECT_EQ(keysHeld(), 1);
    openRoom();
    EXPECT_EQ(text("Room Coin Count Text"), std::to_string(stored));
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(box(k)->find("imgLocked")->activeInHierarchy()) << "a fresh board";
}

TEST_F(RewardRoomTest, OverlappingOpeningsEachCountUpAndEndOnTheStoredBalance) {
    start({{keys::kPuzzleGameUnlockedKeysAmount, 3}});
    for (int k : {3, 4, 5}) {
        ASSERT_TRUE(tapBox(k));
        // Just past the 0.7 s lock, so each tap is accepted while the earlier openings are still
        // running.
        stepSec(0.72);
    }
    int flights = 0;
    game->engine().scene().forEachObject([&](SceneObject& o) {
        // The initialized() test narrows the count to the flights themselves, where flyingParts
        // counts every object that carries the component.
        if (auto* a = o.getComponent<CoinAnimation>(); a && a->initialized() && !o.isDestroyPending()) ++flights;
    });
    // The openings are about 2.3 s, 1.5 s and 0.7 s old here, so even the first has not reached
    // its first tick at 2.5 s.
    EXPECT_EQ(flights, 2) << "the first two openings fly their coins while the third opens";
    stepSec(4.0);
    // All three count-ups write to one counter. Ending on the stored balance shows that none of
    // them overwrote another's coins.
    EXPECT_EQ(text("Room Coin Count Text"), std::to_string(balance()));
    EXPECT_EQ(keysHeld(), 0);
    EXPECT_TRUE(shown("Ad Watch Button"));
}

}  // namespace
}  // namespace tq::test
