// The shops on the shipped game scene, played with a finger: every tap is a pointer down and
// up at the centre of the control's screen rectangle, and the outcomes are read from the
// store, the scene and the sounds played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/PrefKeys.h"
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include "platform/core/Input.h"
#include "platform/core/Scene.h"
#include "platform/render/Graphics.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "shop/ColorSelector.h"
#include "shop/MaterialSelector.h"
#include "shop/ShopItemManager.h"
#include "shop/ShopPanelUpgrade.h"
#include "support/GameHarness.h"
#include "world/PlayerController.h"

namespace tq::test {
namespace {

// These full slash paths are what scene().findByPath takes. Each is built from the ones above it,
// and constants in one source file are initialised from top to bottom, so a path must stay below
// the paths it uses.
const std::string kSlide = "Canvas/Shop Panel/Shop Slide";
const std::string kBallShop = kSlide + "/Ball Shop";
const std::string kItemShop = kSlide + "/Item Shop";
const std::string kBallPages = kBallShop + "/Ball Scroll/Ball Pages";
const std::string kItemPages = kItemShop + "/Item Scroll/Item Pages";

// Every helper works on the running game, so a test has to call start() before anything else: game
// is null until then. A test may call start() again to get a new game in a new directory.
class ShopTest : public ::testing::Test {
protected:
    static constexpr double kFrameSec = 1.0 / 60.0;

    // Builds a game on an empty directory with the given values already in its store. They are
    // written and committed before bootToGame, so the start code finds them as if an earlier
    // session had saved them.
    void start(std::initializer_list<std::pair<std::string, int>> stored = {}) {
        // The old game goes first, while its directory still exists; the next line then replaces
        // that directory.
        game.reset();
        dir = std::make_unique<TempDir>();
        game = std::make_unique<GameHarness>(dir->path(), 3);
        game->prefs().setInt(keys::kDomainId, 3);
        for (auto& [k, v] : stored) game->prefs().setInt(k, v);
        game->prefs().commit();
        game->bootToGame();
        game->step();
    }
    // Rounds up to whole frames, so at least the asked time passes: 0.01 s is 0.6 of a frame and
    // runs one. The 1e-6 keeps a rounding error from adding a frame, so 0.3 s is 18 frames even if
    // the division gives a hair more than 18.
    void stepSec(double sec) { game->step(static_cast<int>(std::ceil(sec / kFrameSec - 1e-6))); }
    SceneObject& at(const std::string& path) {
        SceneObject* o = game->engine().scene().findByPath(path);
        // The test stops here (reported as a failure) rather than follow a missing object.
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    // A path that does not exist throws in at(), so EXPECT_FALSE(active(...)) cannot pass because
    // of a misspelt or renamed object.
    bool active(const std::string& path) { return at(path).activeInHierarchy(); }
    // A finger on the centre of the object's rectangle, lifted in the next frame.
    void tap(const std::string& path) {
        SceneObject& o = at(path);
        // The ASSERT macros here leave only tap(), not the test that called it. After a failed tap
        // the test goes on, so the first failure reported is the one to read.
        ASSERT_TRUE(o.activeInHierarchy()) << path << " is not on screen";
        UiInput& ui = game->app->uiInput();
        auto placed = placeObject(o, ui.screenSize());
        ASSERT_TRUE(placed);
        const Vec2 c = placed->pivotOnScreen({0.5f, 0.5f});
        // The topmost target at that point must be this very object. Without this check the finger
        // would press whatever lies over it, and the test would fail later for an unclear reason.
        ASSERT_EQ(ui.hitTest(c).object, &o) << path << " is covered";
        Engine& e = game->engine();
        // Input is fed in at the beginning of a frame, so press and lift each need a step of their
        // own and a tap takes two frames. The point was worked out before the press and is reused
        // for the lift, even if the control moves in between.
        e.onBeginFrame = [&e, c] { e.input().fingerDown(0, c); };
        game->step();
        e.onBeginFrame = [&e, c] { e.input().fingerUp(0, c); };
        game->step();
        // Otherwise the lift would be repeated in each later frame.
        e.onBeginFrame = nullptr;
    }
    // The wait gives the panel time to come up; the check then makes sure that the shop opens on
    // its ball tab, which the callers rely on.
    void openShop() {
        tap("Canvas/Start Panel/Shop Button");
        stepSec(0.3);
        ASSERT_TRUE(active(kBallShop));
    }
    void openItemShop() {
        openShop();
        tap(kSlide + "/Shop Tabs/Item Tab");
        ASSERT_TRUE(active(kItemShop));
    }
    // Nine balls to a page, with pages and balls counted from 0: ball 13 is on page 13 / 9 = 1, so
    // its path ends in "1/13".
    std::string ballCell(int n) { return kBallPages + "/" + std::to_string(n / 9) + "/" + std::to_string(n); }
    // Panel and button both count from 1 here, while stored indexes count from 0: itemButton(2, 7)
    // ends in "Item Panel 2/P2B7" and stands for index 6 of that panel.
    std::string itemButton(int panel, int k) {
        return kItemPages + "/Item Panel " + std::to_string(panel) + "/P" + std::to_string(panel) + "B" + std::to_string(k);
    }
    // Reads the live store. Where 0 is the expected value, pass -1 as the fallback, so that a key
    // that was never written does not look like a stored 0.
    int stored(const std::string& key, int fallback = 0) { return game->prefs().getInt(key, fallback); }
    // A missing component gives a text that matches no sprite name, so the comparison fails with a
    // readable message instead of following a null pointer.
    std::string sprite(const std::string& path) {
        Image* im = at(path).getComponent<Image>();
        return im ? im->sprite() : "<no image>";
    }
    std::string text(const std::string& path) {
        Text* t = at(path).getComponent<Text>();
        return t ? t->text() : "<no text>";
    }
    std::string ballMaterial() {
        return PlayerController::instance->object().getComponent<MeshRenderer>()->materialName();
    }
    // Counts the clips of exactly this name in the audio system's list of played sounds.
    size_t played(const std::string& clip) {
        size_t n = 0;
        for (const PlayedSound& s : AudioSystem::of(game->engine())->played()) n += s.clip == clip ? 1 : 0;
        return n;
    }
    // Counts through the ball shop's own key names over both pages. A missing key reads as 0, so
    // only a stored 1 counts as owned.
    int ownedBalls() {
        int n = 0;
        for (int b = 0; b < 18; ++b) n += stored(ShopPanelUpgrade::Instance->getKeyName(b)) == 1;
        return n;
    }

    // Declared before game because members are destroyed in reverse order: the game must be gone
    // before its directory is removed.
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<GameHarness> game;
};

// Nothing is stored beforehand, so each value checked here was set by the game's own first start
// or is the fallback.
TEST_F(ShopTest, FreshStoreOwnsItemOneAndBallZeroAndShowsThePrice) {
    start();
    EXPECT_EQ(stored(keys::kItemUnlocked[0][0]), 1);
    EXPECT_EQ(stored(keys::kSelectedBallNo, -1), 0);
    EXPECT_EQ(stored(keys::kBasePrice), 10);
    EXPECT_EQ(stored(keys::kP1MaxRandomChecks), 16);
    EXPECT_EQ(stored(keys::kP2MaxRandomChecks), 18);
    EXPECT_EQ(stored(keys::kP1UnlockedCount), 0);
    EXPECT_EQ(stored(keys::kP2UnlockedCount), 0);
    EXPECT_EQ(ballMaterial(), "Materials/ball-0");
    openItemShop();
    EXPECT_EQ(text(kItemShop + "/Unlock Price/Unlock Price Text"), "10");
    // The sprite name carries panel and button number, with "-chosen" added for the chosen item. A
    // locked button shows the same "item-locked" picture whatever its number.
    EXPECT_EQ(sprite(itemButton(1, 1)), "item-1-1-chosen") << "owned and chosen";
    for (int k = 2; k <= 9; ++k) EXPECT_EQ(sprite(itemButton(1, k)), "item-locked") << k;
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(sprite(itemButton(2, k)), "item-locked") << k;
    tap(kSlide + "/Shop Tabs/Ball Tab");
    EXPECT_EQ(text(kBallShop + "/Random Button/Ball Price/Ball Price Text"), "10");
    ASSERT_EQ(ShopPanelUpgrade::Instance->allBallItem.size(), 18u);
    EXPECT_TRUE(active(ballCell(0) + "/imgSelected"));
    EXPECT_TRUE(active(ballCell(0) + "/ballImage"));
    // Despite its name, imgUnlocked is on for the balls not owned yet and off for an owned one.
    EXPECT_FALSE(active(ballCell(0) + "/imgUnlocked"));
    for (int n = 1; n < 18; ++n) {
        SCOPED_TRACE(n);
        // activeSelf reads the object's own flag, so the result does not depend on whether the
        // cell's page or panel is showing.
        EXPECT_TRUE(at(ballCell(n) + "/imgUnlocked").activeSelf());
        EXPECT_FALSE(at(ballCell(n) + "/ballImage").activeSelf());
        EXPECT_EQ(at(ballCell(n) + "/ballImage").getComponent<Image>()->sprite(), "ShopItems/ball-" + std::to_string(n));
    }
    EXPECT_EQ(sprite(kBallShop + "/Ball Preview"), "ShopItems/ball-0");
}

// The ownership keys of the two shops are one: ball 9 (p - 1) + (k - 1) is item k of panel p.
TEST_F(ShopTest, OwnershipKeysOfBallsAreTheItemKeys) {
    start();
    struct Case {
        int ball;
        const char* key;
    };
    // The first, middle and last ball of each page. Ball 13 is 9 * (2 - 1) + (5 - 1), so its key
    // is p2item5unlocked.
    for (Case c : {Case{0, "p1item1unlocked"}, Case{4, "p1item5unlocked"}, Case{8, "p1item9unlocked"},
                   Case{9, "p2item1unlocked"}, Case{13, "p2item5unlocked"}, Case{17, "p2item9unlocked"}})
        EXPECT_EQ(ShopPanelUpgrade::Instance->getKeyName(c.ball), c.key) << c.ball;
    // Ball 4 is the middle cell of page 0, ball 13 of page 1.
    EXPECT_EQ(ShopPanelUpgrade::Instance->getItemPosition(4), (Vec2{0, 0}));
    EXPECT_EQ(at(ballCell(13)).localPosition().x, 0.0f);
}

TEST_F(ShopTest, TappingAnOwnedBallSelectsItAndTheBallWearsItWhileTheShopIsOpen) {
    // Item 6 of panel 1 is ball 5, as items count from 1 and balls from 0.
    start({{"p1item6unlocked", 1}});
    openShop();
    tap(ballCell(2));  // locked: nothing happens
    EXPECT_EQ(stored(keys::kSelectedBallNo, -1), 0);
    EXPECT_TRUE(active(ballCell(0) + "/imgSelected"));
    tap(ballCell(5));
    EXPECT_EQ(stored(keys::kSelectedBallNo, -1), 5);
    EXPECT_TRUE(active(ballCell(5) + "/imgSelected"));
    EXPECT_FALSE(active(ballCell(0) + "/imgSelected"));
    EXPECT_EQ(sprite(kBallShop + "/Ball Preview"), "ShopItems/ball-5");
    // No frame is run after the tap, so the material has to change in the same frame as the lift
    // at the latest.
    EXPECT_EQ(ballMaterial(), "Materials/ball-5") << "within a frame of the tap";

    // With the shop closed a change of the stored selection waits for the next start.
    tap(kSlide + "/Shop Close Button");
    // Written straight to the store, past the shop, so only code that reads the key again could
    // notice it.
    game->prefs().setInt(keys::kSelectedBallNo, 0);
    stepSec(0.2);
    EXPECT_EQ(ballMaterial(), "Materials/ball-5");
    game->reloadGame();
    game->step();
    EXPECT_EQ(ballMaterial(), "Materials/ball-0");
}

TEST_F(ShopTest, AnItemUnlockedInTheItemShopIsOwnedInTheBallShopAtOnce) {
    start({{keys::kTotalCoinsCount, 100}});
    openItemShop();
    tap(kItemShop + "/Random Unlock Button");
    stepSec(2.0);
    // The index counts from 0, so on panel 1 it is also the ball's number. It must be at least 1
    // because item 0 is owned from the start and cannot be drawn.
    const int k = stored(keys::kCurrentI1Index, -1);
    ASSERT_GE(k, 1);
    ASSERT_EQ(stored(keys::kItemUnlocked[0][k]), 1);
    tap(kSlide + "/Shop Tabs/Ball Tab");
    // The cell shows it from the next start; it can be chosen now.
    EXPECT_TRUE(active(ballCell(k) + "/imgUnlocked"));
    // The tap must go by the stored ownership and not by the cell's picture, which still shows the
    // ball as locked.
    tap(ballCell(k));
    EXPECT_EQ(stored(keys::kSelectedBallNo, -1), k);
    EXPECT_EQ(ballMaterial(), "Materials/ball-" + std::to_string(k));
}

TEST_F(ShopTest, ABallBoughtIsAnUnlockedItemFromTheNextStartWithoutCounting) {
    start({{keys::kTotalCoinsCount, 100}});
    openShop();
    tap(kBallShop + "/Random Button");
    stepSec(3.0);
    const int n = stored(keys::kSelectedBallNo, -1);
    ASSERT_GE(n, 1);
    // The draw stays on the page being shown: balls 1 to 8, since ball 0 is already owned.
    ASSERT_LE(n, 8);
    EXPECT_EQ(n, ShopPanelUpgrade::Instance->lastGlowedBall()) << "the ball that glowed last is the one bought";
    EXPECT_EQ(ownedBalls(), 2);
    // P1B is the item shop's own copy of the flags. The purchase has reached the store, as
    // ownedBalls() shows, but not this copy.
    EXPECT_EQ(ShopItemManager::instance->P1B[n], 0) << "the item shop sees it from the next start";
    game->reloadGame();
    game->step();
    EXPECT_EQ(ShopItemManager::instance->P1B[n], 1);
    EXPECT_EQ(stored(keys::kP1UnlockedCount), 0) << "the item shop's counters do not count balls";
    openItemShop();
    // Button numbers are one above ball numbers, so ball 4 shows as "item-1-5". There is no
    // "-chosen" at the end, because buying a ball does not choose an item.
    EXPECT_EQ(sprite(itemButton(1, n + 1)), "item-1-" + std::to_string(n + 1));
    EXPECT_EQ(ballMaterial(), "Materials/ball-" + std::to_string(n));
}

// A press that could only end in a draw with nothing to pick: refused or undone, never
// charged, and the button is on again.
struct DrawCase {
    const char* name;
    // Written over the store after a first start, then read by a reload.
    std::vector<std::pair<std::string, int>> stored;
    bool panel2;
    int charged;         // coins taken in the end
    int unlockedIndex;   // button index unlocked on the panel, -1: none
};

// ShopTest brings the game and its helpers, WithParamInterface the case, so the plain tests need
// no parameter.
class ShopDrawEnds : public ShopTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(ShopDrawEnds, EveryShuffleEndsAndOnlyADrawnItemIsPaidFor) {
    const DrawCase& c = GetParam();
    start({{keys::kTotalCoinsCount, 100}});
    // The first start has already written its own values, so the case's values go in afterwards
    // and win. The reload makes the shops read them.
    for (auto& [k, v] : c.stored) game->prefs().setInt(k, v);
    game->reloadGame();
    game->step();
    openItemShop();
    if (c.panel2) {
        tap(kItemShop + "/Item Next Button");
        stepSec(0.4);
        // currentPanel counts from 0, so 1 is panel 2.
        ASSERT_EQ(ShopItemManager::instance->currentPanel, 1);
    }
    const int panel = c.panel2 ? 2 : 1;
    std::vector<int> before;
    // flag() takes the panel from 1 but the item from 0.
    for (int i = 0; i < 9; ++i) before.push_back(ShopItemManager::instance->flag(panel, i));
    tap(kItemShop + "/Random Unlock Button");
    // Has to outlast the whole shuffle, as the checks below describe the state after it has ended.
    stepSec(2.5);
    // Compares only the final balance, so a price taken and then given back counts as 0.
    EXPECT_EQ(100 - stored(keys::kTotalCoinsCount), c.charged);
    EXPECT_EQ(played("reward-tap"), 1u);
    EXPECT_TRUE(at(kItemShop + "/Random Unlock Button").getComponent<Button>()->interactable());
    EXPECT_FALSE(ShopItemManager::instance->randomizingInProgress);
    for (int i = 0; i < 9; ++i) {
        const int now = ShopItemManager::instance->flag(panel, i);
        // With unlockedIndex -1 no i matches, so every flag must be as it was before the press.
        EXPECT_EQ(now, i == c.unlockedIndex ? 1 : before[i]) << "item index " << i;
    }
    EXPECT_EQ(played("unlock"), c.unlockedIndex >= 0 ? 1u : 0u);
}

// Store entries that unlock a whole panel, counted from 1, but for the item index in except,
// counted from 0. allUnlocked(2, 0) gives the eight keys from p2item2unlocked to p2item9unlocked;
// -1 leaves nothing out.
std::vector<std::pair<std::string, int>> allUnlocked(int panel, int except = -1) {
    std::vector<std::pair<std::string, int>> v;
    for (int k = 0; k < 9; ++k)
        if (k != except) v.push_back({keys::kItemUnlocked[panel - 1][k], 1});
    return v;
}

// The last argument names each test after its case. GoogleTest needs these names to be unique and
// made of letters and digits, so keep to that when adding one.
INSTANTIATE_TEST_SUITE_P(
    Mends, ShopDrawEnds,
    ::testing::Values(
        // Every item of panel 1 owned through the ball shop while the counter is 0.
        DrawCase{"PanelOwnedByBallsIsRefused", allUnlocked(1), false, 0, -1},
        // Only item 1 of panel 2 left while its counter is low: the draw takes it.
        DrawCase{"OnlyItemOneLeftIsDrawn", [] { auto v = allUnlocked(2, 0); v.push_back({"p2unlockedcount", 3}); return v; }(),
                 true, 10, 0},
        // A stored counter of 9 is a complete panel: the press takes nothing and unlocks nothing.
        DrawCase{"CounterNineTakesNothing", {{"p1unlockedcount", 9}}, false, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The wear button puts the chosen item of the panel on the ball, and it stays on until the
// ball shop's selection changes; a locked chosen item changes nothing.
TEST_F(ShopTest, WearPutsTheChosenUnlockedItemOnTheBall) {
    // Item 3 is the one to wear, and item 2 makes ball 1 selectable for the last step.
    start({{"p1item3unlocked", 1}, {"p1item2unlocked", 1}});
    openItemShop();
    tap(itemButton(1, 4));  // locked
    // Tapping a locked button still moves the choice: button 4 is stored as index 3. Being chosen
    // and being owned are separate, and wearing needs both.
    EXPECT_EQ(stored(keys::kCurrentI1Index, -1), 3);
    tap(kItemPages + "/Item Panel 1/Wear Button 1");
    EXPECT_EQ(ballMaterial(), "Materials/ball-0") << "a locked item is not worn";
    EXPECT_EQ(sprite(kItemShop + "/Item Preview"), "item-1-1") << "the preview keeps its picture";
    tap(itemButton(1, 3));
    EXPECT_EQ(sprite(kItemShop + "/Item Preview"), "item-1-3");
    tap(kItemPages + "/Item Panel 1/Wear Button 1");
    stepSec(0.2);
    // Item 3 of panel 1 is index 2, so it wears the material of ball 2.
    EXPECT_EQ(ballMaterial(), "Materials/ball-2");
    tap(kSlide + "/Shop Tabs/Ball Tab");
    tap(ballCell(1));
    EXPECT_EQ(ballMaterial(), "Materials/ball-1") << "a new ball choice puts a ball back on";
}

// The reset locks everything again but item 1 of panel 1, and leaves the coins alone.
TEST_F(ShopTest, ResetShopItemsLocksAllButTheFirstItem) {
    // The price, the chosen index and the counter start away from their reset values, so the
    // checks below fail if the reset skips one of them.
    start({{keys::kTotalCoinsCount, 100}, {"p1item4unlocked", 1}, {"p2item7unlocked", 1}, {keys::kBasePrice, 40},
           {keys::kCurrentI1Index, 3}, {keys::kP1UnlockedCount, 2}});
    openItemShop();
    tap(kItemShop + "/Reset Items Button");
    for (int p = 1; p <= 2; ++p)
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(stored(keys::kItemUnlocked[p - 1][k]), p == 1 && k == 0 ? 1 : 0) << p << "/" << k;
    // The reset counts item 1 as unlocked, while a fresh store starts this counter at 0.
    EXPECT_EQ(stored(keys::kP1UnlockedCount), 1);
    EXPECT_EQ(stored(keys::kP2UnlockedCount, -1), 0);
    EXPECT_EQ(stored(keys::kP1MaxRandomChecks), 16);
    EXPECT_EQ(stored(keys::kP2MaxRandomChecks), 18);
    EXPECT_EQ(stored(keys::kBasePrice), 10);
    EXPECT_EQ(stored(keys::kCurrentI1Index, -1), 0);
    EXPECT_EQ(stored(keys::kTotalCoinsCount), 100);
    // No reload or frame comes after the tap, so the reset itself has to redraw the buttons,
    // including those of the panel that is not turned to.
    EXPECT_EQ(sprite(itemButton(1, 4)), "item-locked");
    EXPECT_EQ(sprite(itemButton(2, 7)), "item-locked");
}

// Both shops' key buttons open the key reward room in place of the shop screen.
TEST_F(ShopTest, KeyButtonsOpenTheRewardRoom) {
    for (bool ballShop : {true, false}) {
        SCOPED_TRACE(ballShop ? "ball shop" : "item shop");
        // A new game for each shop, so the sound count below starts from nothing.
        start();
        ballShop ? openShop() : openItemShop();
        tap(ballShop ? kBallShop + "/Ball Key Room Button" : kItemShop + "/Item Key Room Button");
        game->step();
        EXPECT_TRUE(active("Canvas/Reward Panel"));
        EXPECT_FALSE(active("Canvas/Shop Panel"));
        EXPECT_EQ(played("reward-tap"), ballShop ? 1u : 0u) << "only the ball shop's button plays the tap";
    }
}

// The phone's back (Esc) closes the shop screen as its close button does, not the game.
TEST_F(ShopTest, BackKeyClosesTheShopNotTheGame) {
    start();
    openShop();
    Engine& e = game->engine();
    // The handler is removed after one frame, so the key is pressed only once.
    e.onBeginFrame = [&e] { e.input().pressKey("escape"); };
    game->step();
    e.onBeginFrame = nullptr;
    // Read straight after the frame of the press, before any other frame runs.
    EXPECT_TRUE(game->app->uiInput().backTaken()) << "the game must not also leave";
    stepSec(0.5);
    EXPECT_FALSE(active("Canvas/Shop Panel"));
    EXPECT_TRUE(active("Canvas/Start Panel"));
}

// The one page index: the item shop shows the page the ball shop was turned to.
TEST_F(ShopTest, BothPagedViewsShowTheSharedPage) {
    start();
    openShop();
    tap(kBallShop + "/Ball Next Button");
    stepSec(0.4);
    // The page is checked in the store and in the item shop's own currentPanel, since both shops
    // have to follow it.
    EXPECT_EQ(stored(keys::kCurrentPanel, -1), 1);
    EXPECT_EQ(ShopItemManager::instance->currentPanel, 1);
    tap(kSlide + "/Shop Tabs/Item Tab");
    auto* view = at(kItemShop + "/Item Scroll").getComponent<PagedScrollView>();
    ASSERT_TRUE(view);
    game->step();
    EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(1));
    // Now the other way round: a page turned in the item shop must reach the ball shop's
    // selectedIndex.
    tap(kItemShop + "/Item Previous Button");
    stepSec(0.4);
    EXPECT_EQ(stored(keys::kCurrentPanel, -1), 0);
    EXPECT_EQ(ShopPanelUpgrade::Instance->selectedIndex, 0);
}

// A swipe that starts on a ball cell turns the page instead of tapping the cell, and snaps.
TEST_F(ShopTest, ASwipeAcrossTheCellsTurnsThePage) {
    // Ball 1 has to be owned: a tap on a locked cell changes nothing, so the selection check at
    // the end could not tell a swipe from a tap.
    start({{"p1item2unlocked", 1}});
    openShop();
    SceneObject& cell = at(ballCell(1));
    const Vec2 from = placeObject(cell, game->app->uiInput().screenSize())->pivotOnScreen({0.5f, 0.5f});
    Engine& e = game->engine();
    e.onBeginFrame = [&e, from] { e.input().fingerDown(0, from); };
    game->step();
    // Twelve moves of 40 pixels to the left, one in each frame, 480 in all.
    for (int i = 1; i <= 12; ++i) {
        const Vec2 p{from.x - 40.0f * static_cast<float>(i), from.y};
        e.onBeginFrame = [&e, p] { e.input().fingerMove(0, p); };
        game->step();
    }
    // The same point as the last move, so the lift adds no movement of its own.
    const Vec2 end{from.x - 480.0f, from.y};
    e.onBeginFrame = [&e, end] { e.input().fingerUp(0, end); };
    game->step();
    e.onBeginFrame = nullptr;
    stepSec(0.5);
    auto* view = at(kBallShop + "/Ball Scroll").getComponent<PagedScrollView>();
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(1)) << "snapped onto the page";
    EXPECT_EQ(stored(keys::kSelectedBallNo, -1), 0) << "the swipe did not tap ball 1";
    EXPECT_EQ(sprite(kBallShop + "/Ball Indicators/Indicator 1"), "page-dot-active");
}

TEST_F(ShopTest, PricesAndBalancesStopAtTheIntLimit) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    for (bool ballShop : {true, false}) {
        SCOPED_TRACE(ballShop ? "ball shop" : "item shop");
        // Paying kMax - 5 out of kMax leaves 5 coins. The price is then only 5 below the largest
        // int, so an unchecked rise of more than 5 would overflow.
        start({{keys::kTotalCoinsCount, kMax}, {keys::kBasePrice, kMax - 5}});
        ballShop ? openShop() : openItemShop();
        tap(ballShop ? kBallShop + "/Random Button" : kItemShop + "/Random Unlock Button");
        stepSec(3.0);
        EXPECT_EQ(stored(keys::kTotalCoinsCount), 5);
        EXPECT_EQ(stored(keys::kBasePrice), kMax) << "the price rise stops at the limit";
    }
}

TEST_F(ShopTest, SpaceGivesTheTableTopAColourFromItsList) {
    start();
    SceneObject& top = at("Table/Top");
    auto* sel = top.getComponent<ColorSelector>();
    ASSERT_TRUE(sel);
    ASSERT_FALSE(sel->colors.empty());
    Engine& e = game->engine();
    e.onBeginFrame = [&e] { e.input().pressKey("space"); };
    game->step();
    e.onBeginFrame = nullptr;
    const Color c = top.getComponent<MeshRenderer>()->color();
    // Any entry of the list will do, but all four channels must match the same one exactly.
    EXPECT_TRUE(std::any_of(sel->colors.begin(), sel->colors.end(), [&](const Color& k) {
        return k.r == c.r && k.g == c.g && k.b == c.b && k.a == c.a;
    }));
}

}  // namespace
}  // namespace tq::test
