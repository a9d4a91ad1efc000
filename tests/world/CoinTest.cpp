// Coins and the coin counter: pickups, the balance shown and stored at every pickup, the
// holder that hides what is left when a stage ends, and the developer controls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Resources.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Ui.h"
#include "ui/GamePanelManager.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/Coin.h"
#include "world/CoinManager.h"
#include "world/PlayerController.h"
#include "world/WorldTest.h"

namespace tq::test {
namespace {

// Tests reach the pickup code in two ways: by playing a drag and stepping until the ball has run
// through the coins, or by calling a coin's onTriggerEnter with the ball's collider. The helpers
// dereference the managers' Instance pointers, so start() has to come first in every test.
class CoinFlow : public WorldTest {
protected:
    static CoinManager& cm() { return *CoinManager::Instance; }
    static SceneObject& ball() { return PlayerController::instance->object(); }
    // A coin from the shipped template under parent (a root when nullptr), at a world place.
    Coin& placeCoin(Vec3 at, SceneObject* parent = nullptr) {
        TemplateRef t = engine().resources().loadTemplate("Prefabs/Coin");
        // EXPECT, since ASSERT_TRUE returns void and would not compile in a method that returns a
        // reference.
        EXPECT_TRUE(t);
        SceneObject* o = engine().scene().instantiate(*t, parent);
        o->setPosition(at);
        return *o->getComponent<Coin>();
    }
    // The coin group of a stage copy: its own "Coins", or a new one.
    SceneObject& coinGroupOf(SceneObject& stage) {
        // Coins go under the existing group where there is one, because the stage-end test
        // compares CoinsHolder with the coin's parent by pointer.
        if (SceneObject* g = stage.find("Coins")) return *g;
        return *engine().scene().createObject("Coins", &stage);
    }
    // A missing panel or label gives "<no label>", so a comparison with a number fails with
    // readable text instead of dereferencing null.
    static std::string gameCounter() {
        auto& panel = UIManager::Instance->gamePanel;
        return panel && panel->coinCounterText ? panel->coinCounterText->text() : "<no label>";
    }
    static std::string shopCounter() {
        auto& panel = UIManager::Instance->gamePanel;
        return panel && panel->coinCounterTextShopPanel ? panel->coinCounterTextShopPanel->text() : "<no label>";
    }
    // Counts over the whole playedSFX log, so a test states the total so far, not the sounds of
    // its last step.
    static size_t coinSounds() {
        auto& s = SoundManager::Instance->playedSFX;
        return static_cast<size_t>(std::count(s.begin(), s.end(), SoundManager::Instance->CoinSFX));
    }
    // The default of -1 tells a missing key from a stored zero, which matters where a reset
    // balance is expected to be written as 0.
    int storedBalance() { return game->prefs().getInt(keys::kTotalCoinsCount, -1); }
    Collider& ballCollider() {
        Collider* c = ball().getComponent<Collider>();
        EXPECT_NE(c, nullptr);
        return *c;
    }
};

TEST_F(CoinFlow, FirstTimePlayerStartsAtZeroAndAStoredBalanceIsShown) {
    start();
    EXPECT_EQ(cm().TotalCoinsCount, 0);
    EXPECT_EQ(cm().CurrentCoinsCount, 0);
    EXPECT_EQ(gameCounter(), "0");
    // The first game goes before the second boots, as both would claim the managers' single
    // instances.
    game.reset();
    start({{keys::kTotalCoinsCount, 120}});
    EXPECT_EQ(cm().TotalCoinsCount, 120);
    EXPECT_EQ(gameCounter(), "120");
    EXPECT_EQ(shopCounter(), "120");
}

// The must-hold case: a drag through a row of coins stores the balance at every pickup.
TEST_F(CoinFlow, ScriptedCollectionStoresTheBalanceAtEveryPickup) {
    start({{keys::kTotalCoinsCount, 120}});
    // The 1.5 spacing along z keeps the pickups on separate frames. Two in one frame would make
    // the stored values jump, say from 120 to 122, and the lists below would miss an entry.
    for (float dz : {1.5f, 3.0f, 4.5f}) placeCoin(ball().position() + Vec3{0.0f, 0.0f, dz});
    play(dragLines(540, 500, 0, 10, 200));
    std::vector<int> stored;
    std::vector<std::string> shown;
    // Bounds the loop in game time: if the ball misses a coin, the ASSERT after the loop reports
    // it instead of the test running forever.
    const double deadline = now() + 5.0;
    while (cm().CurrentCoinsCount < 3 && now() < deadline) {
        game->step();
        const int s = storedBalance();
        // Sampled after every frame but kept only on a change, so the frames between pickups
        // collapse into one entry. A balance written only at the end would give {120, 123} and
        // fail.
        if (stored.empty() || stored.back() != s) stored.push_back(s);
        if (shown.empty() || shown.back() != gameCounter()) shown.push_back(gameCounter());
    }
    ASSERT_EQ(cm().CurrentCoinsCount, 3) << "the ball did not run through the coins";
    EXPECT_EQ(stored, (std::vector<int>{120, 121, 122, 123})) << "one stored value per pickup";
    EXPECT_EQ(shown, (std::vector<std::string>{"120", "121", "122", "123"}));
    EXPECT_EQ(shopCounter(), "123");
    EXPECT_EQ(coinSounds(), 3u);
    EXPECT_EQ(cm().TotalCoinsCount, 120) << "the scene's mirror of the stored balance is not touched";
}

TEST_F(CoinFlow, BalanceAtTheTopOfItsRangeStaysThereOnAPickup) {
    // This is the largest 32-bit signed value, so a plain +1 would overflow; the pickup has to
    // leave both the stored balance and the label where they are.
    start({{keys::kTotalCoinsCount, 2147483647}});
    placeCoin(ball().position() + Vec3{0.0f, 0.0f, 1.5f});
    play(dragLines(540, 500, 0, 10, 200));
    const double deadline = now() + 5.0;
    while (cm().CurrentCoinsCount < 1 && now() < deadline) game->step();
    // Checked first because the two expectations below would also hold if no coin had been touched
    // at all.
    ASSERT_EQ(cm().CurrentCoinsCount, 1) << "the ball did not run through the coin";
    EXPECT_EQ(storedBalance(), 2147483647);
    EXPECT_EQ(gameCounter(), "2147483647");
}

TEST_F(CoinFlow, PickupHidesTheCoinLeavesAnEffectAndCountsOnce) {
    start({{keys::kTotalCoinsCount, 7}});
    Coin& coin = placeCoin({2.0f, 0.5f, 30.0f});
    ASSERT_TRUE(coin.CoinFx) << "the template names its pickup effect";
    // Taken after placeCoin, since a coin without a parent is a root itself and would otherwise be
    // counted as the effect.
    size_t rootsBefore = engine().scene().roots().size();
    // No frame is stepped in this test, so this call and the onContactBegin below are the only
    // contacts the coin gets.
    coin.onTriggerEnter(ballCollider());
    // The same step may still report the other kind of contact: it counts nothing more.
    Collision again;
    again.object = &ball();
    coin.onContactBegin(again);
    EXPECT_FALSE(coin.object().activeSelf());
    EXPECT_EQ(cm().CurrentCoinsCount, 1);
    EXPECT_EQ(storedBalance(), 8);
    EXPECT_EQ(gameCounter(), "8");
    EXPECT_EQ(coinSounds(), 1u);
    ASSERT_EQ(engine().scene().roots().size(), rootsBefore + 1) << "one effect, without a parent";
    // Relies on a new root being appended at the end of the list; the name check that follows
    // confirms it is the effect.
    SceneObject* fx = engine().scene().roots().back().get();
    EXPECT_EQ(fx->name(), coin.CoinFx->name());
    EXPECT_TRUE(fx->activeSelf());
    EXPECT_NEAR((fx->position() - Vec3{2.0f, 0.5f, 30.0f}).length(), 0.0f, 1e-4f);
    const Quat want = Quat::fromEuler({-90.0f, 0.0f, 0.0f});
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1 when
    // the two match; abs accepts both.
    EXPECT_NEAR(std::abs(fx->rotation().dot(want)), 1.0f, 1e-5f);
}

TEST_F(CoinFlow, ObstaclesEnemiesAndOtherObjectsPassThroughCoins) {
    start();
    Coin& coin = placeCoin({-2.0f, 0.5f, 30.0f});
    for (const char* tag : {"", "Enemy", "Table", "Hole"}) {
        SCOPED_TRACE(std::string("tag \"") + tag + "\"");
        SceneObject* other = engine().scene().createObject("Visitor");
        other->setTag(tag);
        auto* collider = other->addComponent<BoxCollider>();
        coin.onTriggerEnter(*collider);
        Collision c;
        c.object = other;
        coin.onContactBegin(c);
        EXPECT_TRUE(coin.object().activeSelf());
        EXPECT_EQ(cm().CurrentCoinsCount, 0);
        // start() stored no balance, so the key can only appear if a visitor was wrongly counted
        // as a pickup.
        EXPECT_FALSE(game->prefs().hasKey(keys::kTotalCoinsCount));
    }
}

TEST_F(CoinFlow, CoinsSpinAboutTheirOwnXAxis) {
    start();
    Coin& coin = placeCoin({0.0f, 0.5f, 30.0f});
    coin.RotationSpeed = 90.0f;
    const Quat r0 = coin.object().rotation();
    const double t0 = now();
    stepFor(1.0);
    // Uses the time that really passed, as whole frames need not add up to exactly 1.0 s. At 90
    // degrees per second, 1.0 s is a quarter turn.
    const float deg = 90.0f * static_cast<float>(now() - t0);
    // The turn is multiplied on the right, which applies it about the coin's own X axis; on the
    // left it would turn about the world's X axis.
    const Quat want = r0 * Quat::axisAngle({1, 0, 0}, deg);
    EXPECT_NEAR(std::abs(coin.object().rotation().dot(want)), 1.0f, 1e-4f);
    const Vec3 axisBefore = r0 * Vec3{1, 0, 0};
    const Vec3 axisNow = coin.object().rotation() * Vec3{1, 0, 0};
    EXPECT_NEAR(axisBefore.dot(axisNow), 1.0f, 1e-4f) << "the spin axis itself stays put";
}

TEST_F(CoinFlow, CoinsLeftWhenAStageEndsVanishWithTheirGroupAndAddNothing) {
    start({{keys::kTotalCoinsCount, 50}});
    LevelManager& lm = *LevelManager::Instance;
    // The loop below indexes stages 0 to 2, so a different count must stop the test here.
    ASSERT_EQ(lm.LoadedLevels.size(), 3u);
    std::vector<Coin*> coins;
    for (int k = 0; k < 3; ++k) {
        SceneObject& stage = *lm.LoadedLevels[static_cast<size_t>(k)];
        coins.push_back(&placeCoin(stage.position() + Vec3{4.0f, 0.5f, 20.0f}, &coinGroupOf(stage)));
    }
    EXPECT_EQ(cm().CoinsHolder.get(), coins[0]->object().parent()) << "the active stage's group is the holder";
    lm.StartLevel();
    lm.LevelFinished();
    EXPECT_FALSE(coins[0]->object().parent()->activeSelf()) << "hidden with the stage end";
    EXPECT_FALSE(coins[0]->object().activeInHierarchy());
    EXPECT_EQ(cm().CoinsHolder.get(), coins[1]->object().parent()) << "the next stage's coins take over";
    EXPECT_TRUE(coins[1]->object().activeInHierarchy());
    stepFor(2.2);
    lm.StartLevel();
    lm.LevelFinished();
    stepFor(2.2);
    lm.StartLevel();
    lm.LevelFinished();
    // The third stage end sets isGameOver within the call itself, so the last coins are checked
    // without stepping another frame.
    ASSERT_TRUE(GameManager::Instance->isGameOver);
    EXPECT_FALSE(coins[2]->object().activeInHierarchy()) << "the last stage's coins go when the level is passed";
    EXPECT_EQ(cm().CurrentCoinsCount, 0);
    EXPECT_EQ(game->prefs().getInt(keys::kTotalCoinsCount), 50);
}

TEST_F(CoinFlow, SingleStageLevelHidesItsCoinsWhenPassed) {
    start({{keys::kDomainId, 3}});
    ASSERT_EQ(LevelManager::Instance->Parent->children().size(), 1u);
    SceneObject& copy = *LevelManager::Instance->Parent->children()[0];
    Coin& coin = placeCoin(copy.position() + Vec3{4.0f, 0.5f, 20.0f}, &coinGroupOf(copy));
    GameManager::Instance->StartGame();
    // Called directly, without LevelFinished, so the coins have to go on the pass itself and not
    // through a change of stage.
    LevelManager::Instance->LevelPassed();
    EXPECT_FALSE(coin.object().activeInHierarchy());
    EXPECT_EQ(cm().CurrentCoinsCount, 0);
}

TEST_F(CoinFlow, GiveAndResetSetTheBalanceAndShowItWithThePickups) {
    start({{keys::kTotalCoinsCount, 30}});
    // Four direct pickups on top of 30 store 34; no frames are needed in between.
    for (int i = 0; i < 4; ++i) placeCoin({0.0f, 0.5f, 30.0f + 2.0f * static_cast<float>(i)}).onTriggerEnter(ballCollider());
    EXPECT_EQ(storedBalance(), 34);
    ASSERT_TRUE(cm().callAction("GiveCoin", 0.0f));
    EXPECT_EQ(cm().TotalCoinsCount, 500);
    // The label adds the scene's four pickups to the new balance, 500 + 4, while the store holds
    // 500 alone. ResetCoin follows the same rule with 0 + 4.
    EXPECT_EQ(gameCounter(), "504");
    EXPECT_EQ(shopCounter(), "504");
    EXPECT_EQ(storedBalance(), 500) << "set, not added, and stored without the pickups";
    ASSERT_TRUE(cm().callAction("ResetCoin", 0.0f));
    EXPECT_EQ(cm().TotalCoinsCount, 0);
    EXPECT_EQ(gameCounter(), "4");
    EXPECT_EQ(shopCounter(), "4");
    EXPECT_EQ(storedBalance(), 0);
    // The next pickup stores the scene's pickups on top of the new balance.
    placeCoin({0.0f, 0.5f, 40.0f}).onTriggerEnter(ballCollider());
    EXPECT_EQ(storedBalance(), 5);
}

// A purchase after pickups spends from a balance that already holds them: the next pickup
// adds one coin to what the purchase left, it does not count the earlier pickups again.
TEST_F(CoinFlow, APickupAfterABalanceChangeAddsOnlyItself) {
    start({{keys::kTotalCoinsCount, 30}});
    for (int i = 0; i < 3; ++i) placeCoin({0.0f, 0.5f, 30.0f + 2.0f * static_cast<float>(i)}).onTriggerEnter(ballCollider());
    ASSERT_EQ(storedBalance(), 33);
    // 33 - 10 = 23. Unlike GiveCoin, SetBalance takes a balance that already includes the pickups,
    // so the label must read 23 and not 23 + 3 = 26.
    cm().SetBalance(storedBalance() - 10);
    EXPECT_EQ(storedBalance(), 23);
    EXPECT_EQ(cm().TotalCoinsCount, 23);
    EXPECT_EQ(gameCounter(), "23");
    EXPECT_EQ(shopCounter(), "23");
    placeCoin({0.0f, 0.5f, 40.0f}).onTriggerEnter(ballCollider());
    // One more than 23. Counting the three earlier pickups again would store 27.
    EXPECT_EQ(storedBalance(), 24);
    EXPECT_EQ(gameCounter(), "24");
    // The same rule upwards: 24 + 5 = 29, and the next pickup makes it 30.
    cm().SetBalance(storedBalance() + 5);
    placeCoin({0.0f, 0.5f, 42.0f}).onTriggerEnter(ballCollider());
    EXPECT_EQ(storedBalance(), 30);
}

TEST_F(CoinFlow, ABalanceAtTheIntLimitStaysThere) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    // Two pickups follow each start. From max the first one already has to be held back; from max
    // - 1 the first reaches the limit and the second must stay on it.
    for (int32_t stored : {max, max - 1}) {
        SCOPED_TRACE(stored);
        game.reset();
        start({{keys::kTotalCoinsCount, stored}});
        placeCoin({0.0f, 0.5f, 30.0f}).onTriggerEnter(ballCollider());
        placeCoin({0.0f, 0.5f, 32.0f}).onTriggerEnter(ballCollider());
        EXPECT_EQ(storedBalance(), max);
        EXPECT_EQ(gameCounter(), std::to_string(max));
    }
}

}  // namespace
}  // namespace tq::test
