// Level choice, stage building and every progress-counter rule, on the shipped game scene.
#include <gtest/gtest.h>

#include <set>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/ObstacleManager.h"
#include "game/PersistentDataManager.h"
#include "game/PrefKeys.h"
#include "platform/render/Effects.h"
#include "platform/ui/Ui.h"
#include "support/GameHarness.h"
#include "ui/SoundManager.h"

namespace tq::test {
namespace {

// The shipped lists: thirty levels each, numbered in play order.
std::vector<std::string> numbered(const std::string& stem, int count) {
    // Names run from 1 while list positions run from 0, so the entry at position 2 of the Meadow
    // list is "Meadow 3".
    std::vector<std::string> out;
    for (int n = 1; n <= count; ++n) out.push_back(stem + " " + std::to_string(n));
    return out;
}
// Also the first position past the end, since the last entry stands at 29; tests store it as the
// position to put the game beyond its list.
constexpr int kListLength = 30;
const std::vector<std::string> kListA = numbered("Meadow", kListLength);
const std::vector<std::string> kListB = numbered("Canyon", kListLength);

// Managers are reached through static Instance references, so a test boots a harness first and
// uses lm() afterwards. Two starts in one test share the folder, and the second finds what the
// first stored; tests that need several fresh installs make a TempDir and a harness inside their
// loop, where both are gone before the next pass.
class LevelFlow : public ::testing::Test {
protected:
    // A game on a data folder that already holds the given ints.
    std::unique_ptr<GameHarness> start(std::initializer_list<std::pair<const char*, int>> stored = {},
                                       uint64_t seed = 1, std::string assets = TQ_SHIPPED_ASSETS) {
        auto g = std::make_unique<GameHarness>(dir.path(), seed, std::move(assets));
        // The boot builds the level from the store, so the values must be in it beforehand;
        // setting them later would not change what is already built.
        for (auto& [k, v] : stored) g->prefs().setInt(k, v);
        g->prefs().commit();
        g->bootToGame();
        return g;
    }
    static LevelManager& lm() { return *LevelManager::Instance; }
    static std::vector<std::string> stageNames() {
        std::vector<std::string> out;
        for (auto& s : lm().LoadedLevels) out.push_back(s ? s->name() : "");
        return out;
    }
    // Level copies under the level parent.
    static std::vector<SceneObject*> builtLevels() {
        // Stays empty when there is no parent. The pointers are borrowed from the scene and must
        // not be kept across a reload.
        std::vector<SceneObject*> out;
        if (lm().Parent)
            for (auto& c : lm().Parent->children()) out.push_back(c.get());
        return out;
    }

    TempDir dir;
};

TEST_F(LevelFlow, FreshInstallBuildsThreeStagesOfListAFiftySixApart) {
    auto g = start();
    // With no domain number stored the game runs as domain 1, which on the first start picks list
    // number 3 and multi-stage play.
    EXPECT_EQ(g->prefs().getInt(keys::kLevelListNo), 3);
    EXPECT_EQ(lm().levelType, LevelType::MULTI);
    EXPECT_EQ(lm().NumberOfLevels, 3);
    EXPECT_EQ(stageNames(), (std::vector<std::string>{"Meadow 1", "Meadow 2", "Meadow 3"}));
    const float parentZ = lm().Parent->position().z;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SceneObject* stage = lm().LoadedLevels[static_cast<size_t>(k)].get();
        // Offsets from the parent are 2, 58 and 114: 56 per stage and a constant 2.
        EXPECT_FLOAT_EQ(stage->position().z, parentZ + 56.0f * static_cast<float>(k) + 2.0f);
        EXPECT_EQ(stage->parent(), lm().Parent.get());
        EXPECT_EQ(stage->activeSelf(), k == 0) << "only the first stage is active";
    }
    EXPECT_EQ(lm().getObstacleId(), "Meadow 1");
    EXPECT_EQ(lm().currentLevelObject(), lm().LoadedLevels[0].get()) << "the level object is the first stage copy";
    EXPECT_EQ(lm().domaintext->text(), "LevelListNo: 3 DomainId:1");
}

TEST_F(LevelFlow, DomainNumberChoosesListAndLevelType) {
    struct Case {
        int domain;
        const std::vector<std::string>* list;
        LevelType type;
        int storedListNo;  // 0: not stored
    };
    // The domain decides two things at once: odd numbers take list A and even ones list B, while 1
    // and 2 are multi-stage and 3 and 4 single-stage. The list number stored on the first start is
    // 3 for A and 4 for B.
    const Case cases[] = {
        {1, &kListA, LevelType::MULTI, 3},
        {2, &kListB, LevelType::MULTI, 4},
        {3, &kListA, LevelType::SINGLE, 3},
        {4, &kListB, LevelType::SINGLE, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("DomainId " + std::to_string(c.domain));
        TempDir d;
        GameHarness g(d.path());
        g.prefs().setInt(keys::kDomainId, c.domain);
        g.bootToGame();
        EXPECT_EQ(lm().LevelsList, *c.list);
        EXPECT_EQ(lm().levelType, c.type);
        EXPECT_EQ(g.prefs().getInt(keys::kLevelListNo), c.storedListNo);
        auto built = builtLevels();
        // Single-stage play puts one copy under the parent and leaves LoadedLevels empty, so
        // copies are counted through the parent, which serves both types.
        if (c.type == LevelType::SINGLE) {
            ASSERT_EQ(built.size(), 1u);
            EXPECT_EQ(built[0]->name(), (*c.list)[0]);
            EXPECT_TRUE(built[0]->activeSelf());
            EXPECT_EQ(lm().getObstacleId(), (*c.list)[0]) << "a single-stage level's id is the template's name";
            EXPECT_TRUE(lm().LoadedLevels.empty());
        } else {
            EXPECT_EQ(built.size(), 3u);
        }
        EXPECT_EQ(lm().domaintext->text(), "LevelListNo: " + std::to_string(c.storedListNo) +
                                               " DomainId:" + std::to_string(c.domain));
    }
}

TEST_F(LevelFlow, StoredListNumberWinsOverDomainAndOthersFallBackToListA) {
    struct Case {
        int listNo, domain;
        const std::vector<std::string>* list;
        bool fallback;
    };
    // The first four pair a list number with a domain that would choose the other list. The lowest
    // int with domain 2 shows that a number out of range falls back to list A, not to the domain's
    // list B; it is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {{1, 2, &kListA, false}, {2, 1, &kListB, false},
                          {3, 4, &kListA, false}, {4, 3, &kListB, false},
                          {7, 1, &kListA, true},  {-2147483647 - 1, 2, &kListA, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("levelListNo " + std::to_string(c.listNo));
        TempDir d;
        GameHarness g(d.path());
        g.prefs().setInt(keys::kLevelListNo, c.listNo);
        g.prefs().setInt(keys::kDomainId, c.domain);
        g.bootToGame();
        EXPECT_EQ(lm().LevelsList, *c.list);
        EXPECT_FALSE(builtLevels().empty()) << "there is always a level to play";
        EXPECT_EQ(g.log.contains("LevelManager : stored list number " + std::to_string(c.listNo) +
                                 " is not 1 to 4; playing list A"),
                  c.fallback);
        EXPECT_EQ(g.prefs().getInt(keys::kLevelListNo), c.listNo) << "the list number is never rewritten";
    }
}

TEST_F(LevelFlow, DomainOutsideOneToFourOnFirstStartPlaysListAAndStoresNoListNumber) {
    auto g = start({{keys::kDomainId, 9}});
    EXPECT_TRUE(g->log.contains(
        "LevelManager : domain number 9 is not 1 to 4; playing list A and storing no list number"));
    EXPECT_FALSE(g->prefs().hasKey(keys::kLevelListNo));
    EXPECT_EQ(lm().LevelsList, kListA);
    EXPECT_EQ(builtLevels().size(), 1u);
    EXPECT_EQ(lm().levelType, LevelType::SINGLE);
    EXPECT_EQ(lm().domaintext->text(), "LevelListNo: 0 DomainId:9");
    EXPECT_EQ(lm().getObstacleId(), "Meadow 1");
    g->step(5);
    // Once the domain number is mended from outside, its own list is chosen.
    g.reset();
    // The first harness is gone before this one opens the same folder. As no list number was
    // stored, domain 2 is free to choose list B and store 4.
    auto again = start({{keys::kDomainId, 2}});
    EXPECT_EQ(lm().LevelsList, kListB);
    EXPECT_EQ(again->prefs().getInt(keys::kLevelListNo), 4);
}

TEST_F(LevelFlow, CountersAtTheTopOfTheirRangeStayThere) {
    constexpr int kMax = 2147483647;
    struct Case {
        const char* name;
        int domain, counter, position;
        void (LevelManager::*action)();
        int storedCounter, storedPosition;
    };
    // Passing adds 1 to the counter and, in multi-stage play, 3 to the position; from 2147483646
    // both stop at the maximum instead of wrapping to a negative number. Going back from counter 5
    // stores 4 in both, so the lowest possible position is overwritten, not decremented.
    const Case cases[] = {
        {"single-stage pass", 3, kMax, kMax, &LevelManager::LevelPassed, kMax, kMax},
        {"multi-stage pass near the top", 1, kMax - 1, kMax - 1, &LevelManager::LevelPassed, kMax, kMax},
        {"skip", 3, kMax, kMax, &LevelManager::SkipLevel, kMax, kMax},
        {"previous from the bottom of the position", 3, 5, -kMax - 1, &LevelManager::PreviousLevel, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        GameHarness g(d.path());
        g.prefs().setInt(keys::kDomainId, c.domain);
        g.prefs().setInt(keys::kLevelCounter, c.counter);
        g.prefs().setInt(keys::kLevelIndexCounter, c.position);
        g.bootToGame();
        EXPECT_FALSE(builtLevels().empty());
        // LevelPassed is called directly here, so the count that three LevelFinished calls would
        // have raised is set by hand.
        if (c.domain == 1) lm().FinishedLevelCount = 3;
        (lm().*c.action)();
        EXPECT_EQ(g.prefs().getInt(keys::kLevelCounter), c.storedCounter);
        EXPECT_EQ(g.prefs().getInt(keys::kLevelIndexCounter), c.storedPosition);
        g.reloadGame();
        EXPECT_FALSE(builtLevels().empty()) << "the next start still builds a level";
        EXPECT_GE(lm().LevelCounter, 0);
    }
}

TEST_F(LevelFlow, ListIsFixedByFirstStartWhileTypeFollowsDomain) {
    { auto g = start(); }
    // Domain 4 alone would mean list B, but list number 3 from the first start is already stored
    // and wins; the level type still comes from the domain.
    auto g = start({{keys::kDomainId, 4}});
    EXPECT_EQ(lm().LevelsList, kListA);
    EXPECT_EQ(lm().levelType, LevelType::SINGLE);
    EXPECT_EQ(lm().domaintext->text(), "LevelListNo: 3 DomainId:4");
}

TEST_F(LevelFlow, PassingMultiStageLevelWalksStagesThenAddsOneAndThree) {
    auto g = start();
    GameManager& gm = *GameManager::Instance;
    lm().StartLevel();
    EXPECT_TRUE(gm.isGameStarted);
    ObstacleManager::Instance->ObstaclesCleared = 5;
    lm().LevelFinished();
    EXPECT_EQ(lm().FinishedLevelCount, 1);
    EXPECT_EQ(lm().CurrentLevelIndex, 1);
    EXPECT_FALSE(lm().LoadedLevels[0]->activeSelf());
    EXPECT_TRUE(lm().LoadedLevels[1]->activeSelf());
    EXPECT_FALSE(gm.isGameStarted) << "between stages play waits for the next drag";
    EXPECT_EQ(ObstacleManager::Instance->ObstaclesCleared, 0);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), 0) << "nothing stored before the level is passed";
    lm().LevelFinished();
    EXPECT_TRUE(lm().LoadedLevels[2]->activeSelf());
    EXPECT_EQ(gm.GameResult, GameManager::RESULT::NONE);
    // The third finish ends the level: LevelFinished now passes it, and the stored values rise at
    // last, the counter by 1 and the position by 3.
    lm().LevelFinished();
    EXPECT_EQ(gm.GameResult, GameManager::RESULT::WIN);
    EXPECT_TRUE(gm.isGameOver);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), 1);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelIndexCounter), 3);
    EXPECT_EQ(SoundManager::Instance->playedSFX.size(), 1u) << "one level-complete sound";
    EXPECT_EQ(gm.ConfettiExplosion->getComponent<ParticleEffect>()->playCount(), 1);
    EXPECT_TRUE(gm.ConfettiExplosion->activeSelf());
    // The reloaded scene builds the next level from the raised counters.
    g->reloadGame();
    EXPECT_EQ(stageNames(), (std::vector<std::string>{"Meadow 4", "Meadow 5", "Meadow 6"}));
    EXPECT_EQ(lm().LevelCounter, 1);
}

TEST_F(LevelFlow, PassingSingleStageLevelAddsOneToBoth) {
    // Position 2 selects the third entry; after the pass both values are 3, which selects Meadow
    // 4.
    auto g = start({{keys::kDomainId, 3}, {keys::kLevelCounter, 2}, {keys::kLevelIndexCounter, 2}});
    EXPECT_EQ(lm().getObstacleId(), "Meadow 3");
    lm().LevelPassed();
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), 3);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelIndexCounter), 3);
    g->reloadGame();
    EXPECT_EQ(lm().getObstacleId(), "Meadow 4");
}

TEST_F(LevelFlow, LosingStoresTheUnchangedCounterAndRebuildsTheSameLevel) {
    auto g = start({{keys::kDomainId, 3}, {keys::kLevelIndexCounter, 1}, {keys::kLevelCounter, 1}});
    // Removed after the boot, while the manager still holds 1 in memory; the key can come back
    // only if the loss writes it, even though the value has not changed.
    g->prefs().deleteKey(keys::kLevelCounter);  // absent before the loss...
    lm().LevelFailed();
    EXPECT_TRUE(g->prefs().hasKey(keys::kLevelCounter)) << "...stored by it";
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), 1);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelIndexCounter), 1);
    g->reloadGame();
    EXPECT_EQ(lm().getObstacleId(), "Meadow 2");
}

TEST_F(LevelFlow, SkipAndPreviousStoreTheLevelCounterAsListPosition) {
    struct Case {
        const char* name;
        int counter, position;
        bool skip;
        int storedCounter, storedPosition;  // -1: nothing stored
    };
    // Skip and previous move the level counter by one and store the result as the position too.
    // With counter 2 and position 6, skip stores 3 and 3, not 7 or 9. At counter 0 or below, going
    // back stores nothing.
    const Case cases[] = {
        {"skip after two multi-stage levels", 2, 6, true, 3, 3},
        {"skip in single-stage play", 4, 4, true, 5, 5},
        {"previous after two multi-stage levels", 2, 6, false, 1, 1},
        {"previous at level counter 0", 0, 0, false, -1, -1},
        {"previous below 0", -2, 0, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        GameHarness g(d.path());
        g.prefs().setInt(keys::kLevelCounter, c.counter);
        g.prefs().setInt(keys::kLevelIndexCounter, c.position);
        g.bootToGame();
        g.prefs().deleteKey(keys::kLevelCounter);
        g.prefs().deleteKey(keys::kLevelIndexCounter);
        if (c.skip)
            lm().SkipLevel();
        else
            lm().PreviousLevel();
        if (c.storedCounter < 0) {
            EXPECT_FALSE(g.prefs().hasKey(keys::kLevelCounter));
            EXPECT_FALSE(g.prefs().hasKey(keys::kLevelIndexCounter));
        } else {
            EXPECT_EQ(g.prefs().getInt(keys::kLevelCounter, -99), c.storedCounter);
            EXPECT_EQ(g.prefs().getInt(keys::kLevelIndexCounter, -99), c.storedPosition);
        }
    }
}

TEST_F(LevelFlow, LoadByNameTakesTheLastMatchAndReloads) {
    auto g = start({{keys::kDomainId, 3}});
    // The appended entry stands at position 30 and the original at 1, so a search that stopped at
    // the first match would store 1.
    lm().LevelsList.push_back("Meadow 2");  // a second entry of the same name: the last wins
    lm().LevelLoadFromButton("Meadow 2");
    EXPECT_TRUE(g->log.contains("LevelManager : Meadow 2"));
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), kListLength);
    EXPECT_EQ(g->prefs().getInt(keys::kLevelIndexCounter), kListLength);
    // This reference turns empty when its object is destroyed, which is how the reload is noticed;
    // the steps after it give the reload time to happen.
    Ref<LevelManager> before = LevelManager::Instance;
    g->step(2);
    EXPECT_FALSE(before) << "the scene was reloaded";
    EXPECT_EQ(lm().LevelCounter, kListLength);

    lm().LevelLoadFromButton("No Such Level");
    EXPECT_EQ(g->prefs().getInt(keys::kLevelCounter), kListLength) << "no match keeps the counter";
}

TEST_F(LevelFlow, ReplayPhaseDrawsEachStageAtRandomFromTheList) {
    std::set<std::vector<std::string>> draws;
    // The position stored below is the first one past the list, so the stages are drawn. Two
    // differing draws among four seeds are enough, since single seeds may agree by chance.
    for (uint64_t seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        TempDir d;
        GameHarness g(d.path(), seed);
        g.prefs().setInt(keys::kLevelIndexCounter, kListLength);
        g.prefs().setInt(keys::kLevelCounter, 10);
        g.bootToGame();
        auto names = stageNames();
        ASSERT_EQ(names.size(), 3u);
        for (auto& n : names) EXPECT_NE(std::find(kListA.begin(), kListA.end(), n), kListA.end()) << n;
        EXPECT_EQ(lm().getObstacleId(), names[0]);
        draws.insert(names);
    }
    EXPECT_GT(draws.size(), 1u) << "different seeds draw different stages";
}

TEST_F(LevelFlow, SameSeedBuildsTheSameReplayLevel) {
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run) {
        TempDir d;
        // Both runs use seed 42 and a folder of their own, so the second owes its names to the
        // seed and not to anything the first one stored.
        GameHarness g(d.path(), 42);
        g.prefs().setInt(keys::kLevelIndexCounter, kListLength + 3);
        g.bootToGame();
        if (run == 0) first = stageNames();
        else EXPECT_EQ(stageNames(), first);
    }
}

TEST_F(LevelFlow, StagePastTheListEndWithinALevelIsDrawnAtRandom) {
    // Position 28 gives the stages positions 28, 29 and 30; 30 is past the end, so the third is
    // drawn while the first two still come from the list in order.
    auto g = start({{keys::kLevelIndexCounter, kListLength - 2}});
    auto names = stageNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Meadow 29");
    EXPECT_EQ(names[1], "Meadow 30");
    EXPECT_NE(std::find(kListA.begin(), kListA.end(), names[2]), kListA.end());
    bool logged = false;
    for (auto& l : g->log.lines()) logged |= l.text.find("is past the list's end") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(LevelFlow, MissingStageTemplateIsReplacedOnceByARandomOne) {
    // These assets list One, Missing and Two, with no template for the middle name. The seed is
    // part of the test, as the replacement is itself a random draw.
    auto g = start({}, 3, TQ_TEST_FIXTURES "/flow");
    auto names = stageNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "One");
    EXPECT_EQ(names[2], "Two");
    // Seed 3 draws a name that exists, so the slot is filled by it.
    ASSERT_NE(names[1], "Missing");
    ASSERT_FALSE(names[1].empty());
    EXPECT_EQ(g->log.count("LevelManager : no level template \"Missing\", using \"" + names[1] + "\""), 1u);
    // The copies stand 56 apart from the parent at z 10, whatever template filled the slot.
    for (size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(lm().LoadedLevels[k]);
        // With the parent at 10 the stages stand at 12, 68 and 124.
        EXPECT_FLOAT_EQ(lm().LoadedLevels[k]->position().z, 10.0f + 56.0f * static_cast<float>(k) + 2.0f);
    }
}

TEST_F(LevelFlow, MissingSingleStageTemplateFallsBackToARandomName) {
    auto g = start({{keys::kDomainId, 3}, {keys::kLevelIndexCounter, 1}}, 5, TQ_TEST_FIXTURES "/flow");
    auto built = builtLevels();
    ASSERT_EQ(built.size(), 1u);
    EXPECT_NE(built[0]->name(), "Missing");
    ASSERT_TRUE(lm().currentLevelTemplate());
    EXPECT_TRUE(g->log.contains("LevelManager : no level template for list position 1, using " +
                                lm().currentLevelTemplate()->name()));
    // The single-stage copy keeps the template's own position under the parent.
    EXPECT_EQ(built[0]->localPosition(), (Vec3{1, 0.5f, 3}));
}

TEST_F(LevelFlow, StartGameHidesTutorialEveryCallAndGameOverFailedPlaysNoSound) {
    auto g = start({{keys::kDomainId, 3}});
    GameManager& gm = *GameManager::Instance;
    gm.StartGame();
    EXPECT_TRUE(gm.isGameStarted);
    EXPECT_FALSE(g->find("Tutorial Hand")->activeSelf());
    EXPECT_FALSE(g->find("Start Panel")->activeSelf());
    EXPECT_TRUE(g->find("Game Panel")->activeSelf());
    // Shown again by hand, so that the second StartGame call has something to hide although play
    // has already started.
    g->find("Tutorial Hand")->setActive(true);
    gm.StartGame();
    EXPECT_FALSE(g->find("Tutorial Hand")->activeSelf());

    gm.GameResult = GameManager::RESULT::LOSE;
    gm.GameOver_Failed();
    EXPECT_TRUE(gm.isGameOver);
    EXPECT_EQ(gm.GameResult, GameManager::RESULT::LOSE);
    EXPECT_TRUE(SoundManager::Instance->playedSFX.empty());
    EXPECT_FALSE(g->find("Game Panel")->activeSelf());
    // The panel appears after a delay. At sixty steps a second, 20 steps are 0.33 s and 32 are
    // 0.53 s, so the two checks stand on either side of half a second.
    g->step(20);  // 0.33 s
    EXPECT_FALSE(g->find("Game Over Panel")->activeSelf());
    g->step(12);  // past 0.5 s
    EXPECT_TRUE(g->find("Game Over Panel")->activeSelf());
}

TEST_F(LevelFlow, GameOverPassedTwiceRunsCompletelyTwice) {
    auto g = start({{keys::kDomainId, 3}});
    GameManager& gm = *GameManager::Instance;
    // A repeated call is not ignored: sound and confetti both count 2, so a caller that wants one
    // celebration must call once.
    gm.GameOver_Passed();
    gm.GameOver_Passed();
    EXPECT_EQ(SoundManager::Instance->playedSFX.size(), 2u);
    EXPECT_EQ(gm.ConfettiExplosion->getComponent<ParticleEffect>()->playCount(), 2);
    EXPECT_EQ(gm.GameResult, GameManager::RESULT::NONE) << "passing does not set the result by itself";
}

TEST_F(LevelFlow, FirstGameManagerKeepsInstanceAndFrameRateIsSixty) {
    auto g = start();
    Ref<GameManager> first = GameManager::Instance;
    // Set to something other than 60, so the later check shows that the added manager sets the
    // rate itself even though it does not take over Instance.
    g->engine().clock().targetFrameRate = 30;
    SceneObject* extra = g->engine().scene().createObject("Second");
    auto* second = extra->addComponent<GameManager>();
    EXPECT_EQ(GameManager::Instance.get(), first.get());
    EXPECT_EQ(g->engine().clock().targetFrameRate, 60);
    // Removing the second manager must not clear Instance, which belongs to the first; the step
    // lets the destruction run to its end.
    g->engine().scene().destroy(extra);
    g->step(1);
    (void)second;
    EXPECT_EQ(GameManager::Instance.get(), first.get()) << "the second one leaves Instance alone";
}

TEST_F(LevelFlow, QuitLogsQuitAndTheLevelDataKeeperSurvivesReloads) {
    auto g = start();
    // Held across the reload: if the keeper were destroyed with the old scene, this reference
    // would turn empty and no longer match the new scene's keeper.
    Ref<PersistentDataManager> keeper = PersistentDataManager::Instance;
    ASSERT_TRUE(keeper);
    EXPECT_TRUE(keeper->levelDataContainer.has_value());
    EXPECT_FALSE(keeper->obstaclesList.empty());
    g->reloadGame();
    EXPECT_EQ(PersistentDataManager::Instance.get(), keeper.get());
    int keepers = 0;
    // Adds 1 for each object that has the component, through the whole scene, since a second
    // keeper could exist without being Instance.
    g->engine().scene().forEachObject([&](SceneObject& o) { keepers += o.getComponent<PersistentDataManager>() != nullptr; });
    EXPECT_EQ(keepers, 1) << "the reloaded scene's copy removed itself";
    g->engine().quit();
    EXPECT_TRUE(g->log.contains("Quit"));
}

}  // namespace
}  // namespace tq::test
