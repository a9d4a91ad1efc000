// The surroundings, the camera and the tutorial hand across the stages of a level: the
// environment layout, the hand-over timeline, the tutorial's sweep and press, and the
// smooth-follow camera.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game/CameraFollow.h"
#include "game/CameraMovement.h"
#include "game/Environment.h"
#include "game/EnvironmentManager.h"
#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "world/PlayerController.h"
#include "world/Tutorial.h"
#include "world/WorldTest.h"

namespace tq::test {
namespace {

// Runs the real game scene and steps its clock to just before and just after an expected change,
// to check that a stage end swaps environments, moves the camera and brings the tutorial back. The
// fixture tests call start() first, because the helpers reach the managers through their Instance
// pointers and the camera by name. Stage ends are triggered through LevelManager, and the effects
// are read from EnvironmentManager, the camera and the tutorial. Where the shipped setup would not
// show a rule, a test adds its own probe manager or camera beside the scene's.
class HandOver : public WorldTest {
protected:
    static EnvironmentManager& em() { return *EnvironmentManager::Instance; }
    static SceneObject* env(int k) { return em().LoadedEnvironments.at(static_cast<size_t>(k)).get(); }
    // Null stands for two cases, an environment without the Environment component and one whose
    // Path is not linked. env(k) itself must be live.
    static SceneObject* path(int k) {
        auto* e = env(k)->getComponent<Environment>();
        return e ? e->Path.get() : nullptr;
    }
    // An empty entry counts as inactive, and the result has one element per loaded environment, so
    // a single comparison checks both the number of stages and which of them are shown.
    static std::vector<bool> envActive() {
        std::vector<bool> out;
        for (auto& e : em().LoadedEnvironments) out.push_back(e && e->activeSelf());
        return out;
    }
    SceneObject& camera() { return *game->find("Main Camera"); }
    static Tutorial& tutorial() { return *GameManager::Instance->Tutorial; }
};

TEST_F(HandOver, MultiStageLevelGetsThreeEnvironmentsOffsetApartOnlyTheFirstShown) {
    start();
    ASSERT_EQ(LevelManager::Instance->NumberOfLevels, 3);
    ASSERT_EQ(em().LoadedEnvironments.size(), 3u);
    EXPECT_FLOAT_EQ(em().offsetZ, 56.0f);
    std::set<std::string> names;
    for (auto& t : em().EnvironmentsList) {
        ASSERT_TRUE(t);
        names.insert(t->name());
    }
    // The set drops repeated names, so one template entered three times would give 1 here and
    // fail.
    EXPECT_GE(names.size(), 3u) << "at least three environment templates";
    const Vec3 base = em().parent->position();
    EXPECT_FLOAT_EQ(base.z, LevelManager::Instance->Parent->position().z) << "environments line up with the stages";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SceneObject* e = env(k);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(names.count(e->name())) << e->name();
        EXPECT_EQ(e->parent(), em().parent.get());
        EXPECT_FLOAT_EQ(e->position().x, base.x);
        EXPECT_FLOAT_EQ(e->position().y, base.y);
        EXPECT_FLOAT_EQ(e->position().z, base.z + 56.0f * static_cast<float>(k));
        ASSERT_NE(path(k), nullptr) << "every template links its path";
        EXPECT_FALSE(path(k)->activeSelf());
    }
    EXPECT_EQ(envActive(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(em().CurrentIndex, 0);
    EXPECT_EQ(em().CurrentEnvironment.get(), env(0)->getComponent<Environment>());
    EXPECT_FLOAT_EQ(GameManager::Instance->CameraMovement->offsetZ, 56.0f) << "the camera copies the spacing";
}

TEST_F(HandOver, SingleStageLevelHasOneEnvironmentAndNoCameraOrTutorialMove) {
    start({{keys::kDomainId, 3}});
    ASSERT_EQ(LevelManager::Instance->levelType, LevelType::SINGLE);
    ASSERT_EQ(em().LoadedEnvironments.size(), 1u);
    EXPECT_TRUE(env(0)->activeSelf());
    const Vec3 cam = camera().position();
    const float tutorialZ = tutorial().object().position().z;
    GameManager::Instance->StartGame();
    // LevelPassed is called directly, without clearing obstacles. The 3 s that follow outlast the
    // 2 s timeline of a multi-stage hand-over, so a camera or tutorial move started by mistake
    // would show up.
    LevelManager::Instance->LevelPassed();
    stepFor(3.0);
    EXPECT_EQ(camera().position(), cam);
    EXPECT_FLOAT_EQ(tutorial().object().position().z, tutorialZ);
    EXPECT_FALSE(tutorial().object().activeSelf()) << "hidden when play started, never shown again";
    EXPECT_FALSE(path(0)->activeSelf());
}

// The stage ends as the last obstacle ends it (LevelFinished); everything after that is the
// game's own timeline: sideways move 0..1 s, camera and forward move 1..2 s.
TEST_F(HandOver, EachStageEndSwapsEnvironmentsAndMovesCameraAndTutorialOnTime) {
    start();
    const Vec3 cam0 = camera().position();
    SceneObject* confetti = GameManager::Instance->ConfettiExplosion.get();
    ASSERT_NE(confetti, nullptr);
    // The tutorial's offset starts at 55.5 and doubles with each move: the tutorial lands at 55.5,
    // then at 111, and the offset stands at 222 after both hand-overs, which the check behind the
    // loop confirms.
    const float expectedTutorialZ[] = {55.5f, 111.0f};
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE("hand-over to stage " + std::to_string(k + 1));
        const float camStartZ = cam0.z + 56.0f * static_cast<float>(k - 1);
        LevelManager::Instance->StartLevel();
        // StartLevel has to hide the tutorial first. Otherwise its being active at 2.1 s would not
        // prove that the hand-over showed it again.
        ASSERT_FALSE(tutorial().object().activeSelf());
        const double t0 = now();
        LevelManager::Instance->LevelFinished();

        // t = 0: the indexes move on, the screen is unchanged.
        EXPECT_EQ(em().CurrentIndex, k);
        EXPECT_EQ(em().CurrentEnvironment.get(), env(k)->getComponent<Environment>());
        EXPECT_EQ(em().PreviousEnvironment.get(), env(k - 1)->getComponent<Environment>());
        EXPECT_TRUE(env(k - 1)->activeSelf());
        EXPECT_FALSE(env(k)->activeSelf());

        // 0.95 and 1.1 enclose the 1 s boundary, as 1.95 and 2.1 enclose the 2 s one. The margins
        // leave room for the frame length, since the clock advances in whole frames.
        stepUntil(t0 + 0.95);
        EXPECT_FALSE(env(k)->activeSelf()) << "nothing shown during the sideways move";
        EXPECT_FALSE(path(k - 1)->activeSelf());
        EXPECT_FLOAT_EQ(camera().position().z, camStartZ);

        stepUntil(t0 + 1.1);
        EXPECT_TRUE(env(k)->activeSelf()) << "the next environment appears at 1 s";
        EXPECT_TRUE(path(k - 1)->activeSelf()) << "the finished stage shows its path";
        EXPECT_TRUE(env(k - 1)->activeSelf()) << "two environments while the camera moves";
        EXPECT_GT(camera().position().z, camStartZ);
        EXPECT_LT(camera().position().z, camStartZ + 56.0f);
        EXPECT_FALSE(PlayerController::instance->processInput);

        stepUntil(t0 + 1.95);
        EXPECT_TRUE(env(k - 1)->activeSelf());
        EXPECT_FALSE(tutorial().object().activeSelf());

        stepUntil(t0 + 2.1);
        EXPECT_FALSE(env(k - 1)->activeSelf()) << "the finished environment goes when the camera arrives";
        EXPECT_TRUE(env(k)->activeSelf());
        EXPECT_FLOAT_EQ(camera().position().z, camStartZ + 56.0f);
        EXPECT_FLOAT_EQ(camera().position().x, cam0.x) << "only z moves";
        EXPECT_FLOAT_EQ(camera().position().y, cam0.y);
        EXPECT_TRUE(tutorial().object().activeSelf());
        EXPECT_FLOAT_EQ(tutorial().object().position().z, expectedTutorialZ[k - 1]);
        EXPECT_FLOAT_EQ(confetti->position().z, expectedTutorialZ[k - 1]) << "the confetti rides with the tutorial";
        EXPECT_TRUE(PlayerController::instance->processInput);
    }
    EXPECT_FLOAT_EQ(tutorial().offsetZ, 222.0f);
    // The third stage's end passes the level: no further camera move.
    LevelManager::Instance->StartLevel();
    // With three stages there is no fourth to go to: this call sets isGameOver at once, before
    // another frame runs, and leaves CurrentIndex at 2.
    LevelManager::Instance->LevelFinished();
    EXPECT_TRUE(GameManager::Instance->isGameOver);
    stepFor(3.0);
    EXPECT_FLOAT_EQ(camera().position().z, cam0.z + 112.0f) << "two moves of 56 in all";
    EXPECT_EQ(em().CurrentIndex, 2);
    EXPECT_EQ(envActive(), (std::vector<bool>{false, false, true}));
}

// The built-in player clears the first level of a fresh install: the tutorial is shown again
// at 55.5 and 111, and the camera comes to rest twice, 56 further on each time.
TEST(HandOverAutoplay, FirstMultiStageLevelMovesTutorialAndCameraAsTheStagesChange) {
    // Declared before the harness and so destroyed after it, which lets the folder outlive the
    // game that runs from it.
    TempDir dir;
    GameHarness g(dir.path(), [](RunOptions& o) { o.autoplay = true; });
    g.bootToGame();
    SceneObject* camera = g.find("Main Camera");
    ASSERT_NE(camera, nullptr);
    Tutorial* tutorial = GameManager::Instance->Tutorial.get();
    ASSERT_NE(tutorial, nullptr);
    // Every place the tutorial stands at, in order (it lands there a frame after it is shown).
    std::vector<float> tutorialZ{tutorial->object().position().z};
    std::vector<float> cameraRestZ{camera->position().z};
    float lastCameraZ = camera->position().z;
    bool cameraMoving = false;
    // Counted on the engine's clock, so a player that gets stuck ends in the assertion after the
    // loop instead of looping for ever.
    const double limitSec = 180.0;
    while (g.engine().clock().timeSec < limitSec && !GameManager::Instance->isGameOver) {
        g.step();
        // Each changed value is recorded, so a gliding tutorial would add an entry per frame.
        // Exactly three entries therefore mean two jumps.
        if (tutorial->object().position().z != tutorialZ.back()) tutorialZ.push_back(tutorial->object().position().z);
        const float z = camera->position().z;
        // A rest is the first frame that repeats the previous z after at least one that differed.
        // The frames 0, 20, 56, 56, 56 record 56 once, because cameraMoving is cleared on the
        // first repeat.
        if (z != lastCameraZ) {
            cameraMoving = true;
        } else if (cameraMoving) {
            cameraMoving = false;
            cameraRestZ.push_back(z);
        }
        lastCameraZ = z;
    }
    ASSERT_TRUE(GameManager::Instance->isGameOver) << "the level was not cleared in " << limitSec << " s";
    EXPECT_EQ(GameManager::Instance->GameResult, GameManager::RESULT::WIN);
    EXPECT_EQ(g.prefs().getInt(keys::kLevelCounter), 1);
    // One level won but three stages finished: the first counter advances per level, the second
    // per stage.
    EXPECT_EQ(g.prefs().getInt(keys::kLevelIndexCounter), 3);
    ASSERT_EQ(tutorialZ.size(), 3u);
    EXPECT_FLOAT_EQ(tutorialZ[1], 55.5f);
    EXPECT_FLOAT_EQ(tutorialZ[2], 111.0f);
    ASSERT_EQ(cameraRestZ.size(), 3u) << "two camera moves";
    EXPECT_FLOAT_EQ(cameraRestZ[1] - cameraRestZ[0], 56.0f);
    EXPECT_FLOAT_EQ(cameraRestZ[2] - cameraRestZ[1], 56.0f);
}

TEST_F(HandOver, EnvironmentsFollowParentAndSpacingAndOneTemplateServesEveryStage) {
    start();
    SceneObject* base = engine().scene().createObject("Probe Parent");
    base->setPosition({5.0f, 1.0f, 10.0f});
    // The turn tells world spacing from local spacing. Laid out along the parent's own z axis, the
    // second copy would stand 10 units sideways (20 times sin 30), and the x check would fail.
    base->setEulerAngles({0.0f, 30.0f, 0.0f});
    SceneObject* holder = engine().scene().createObject("Probe Environments");
    auto* probe = holder->addComponent<EnvironmentManager>();
    EXPECT_NE(EnvironmentManager::Instance.get(), probe) << "the scene's manager keeps its place";
    TemplateRef only = engine().resources().loadTemplate("Environments/Quarry");
    ASSERT_TRUE(only);
    probe->EnvironmentsList = {only};
    probe->offsetZ = 20.0f;
    probe->parent = base;
    game->step();
    // Three copies from a list of one: their number follows the level's stages, not the length of
    // the list.
    ASSERT_EQ(probe->LoadedEnvironments.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        SceneObject* e = probe->LoadedEnvironments[static_cast<size_t>(k)].get();
        EXPECT_EQ(e->name(), "Quarry");
        EXPECT_NEAR(e->position().x, 5.0f, 1e-4f);
        EXPECT_NEAR(e->position().y, 1.0f, 1e-4f);
        EXPECT_NEAR(e->position().z, 10.0f + 20.0f * static_cast<float>(k), 1e-4f);
        const Quat r = e->rotation();
        // A unit quaternion and its negative are the same rotation, so the absolute value of w is
        // compared. It is 1 for no rotation; with the parent's 30 degrees it would be cos 15,
        // about 0.966.
        EXPECT_NEAR(std::abs(r.w), 1.0f, 1e-5f) << "copies stand unrotated whatever the parent's turn";
        EXPECT_EQ(e->activeSelf(), k == 0);
    }
}

TEST_F(HandOver, EmptyEnvironmentListBuildsNothingAndHandOverStillRuns) {
    start();
    SceneObject* holder = engine().scene().createObject("Empty Environments");
    auto* probe = holder->addComponent<EnvironmentManager>();
    probe->parent = holder;
    game->step();
    EXPECT_TRUE(probe->LoadedEnvironments.empty());
    EXPECT_TRUE(game->log.contains("EnvironmentManager : the environment list is empty, no surroundings are built"));
    // The hand-over calls are made by hand on the probe. With no environments they must not index
    // into the empty list: the index still goes from 0 to 1, while CurrentEnvironment stays empty.
    probe->LevelFinished();
    probe->OnLevelFinished();
    probe->OnNewLevelLoaded();
    EXPECT_EQ(probe->CurrentIndex, 1);
    EXPECT_FALSE(probe->CurrentEnvironment);
}

TEST_F(HandOver, TutorialSweepsFourMovesOfPointEightSecondsEndlessly) {
    start();
    // start() returns right after the game scene's first frame, whose update already moved
    // the sweep by one frame: the sweep began one frame earlier.
    const double sweepStart = now() - engine().clock().deltaTimeSec;
    Tutorial& t = tutorial();
    ASSERT_TRUE(t.hand);
    EXPECT_FLOAT_EQ(t.offsetZ, 55.5f);
    ASSERT_TRUE(t.infiniteTween.isAlive());
    EXPECT_NEAR(t.infiniteTween.durationSec(), 3.2f, 1e-5f);
    struct Mark {
        double atSec;
        float x;
    };
    // One round goes left, back to the middle, right and back again. The last three marks lie in
    // the second round: 4.0 is 3.2 + 0.8, 5.6 is 3.2 + 2.4, and 6.4 is two full rounds.
    const Mark marks[] = {{0.8, -5.5f}, {1.6, 0.0f}, {2.4, 5.5f}, {3.2, 0.0f}, {4.0, -5.5f}, {5.6, 5.5f}, {6.4, 0.0f}};
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.atSec);
        stepUntil(sweepStart + m.atSec);
        EXPECT_NEAR(t.hand->localPosition().x, m.x, 1e-3f);
    }
}

TEST_F(HandOver, TutorialIsOnItsWayFromZeroToRightAtTwoSecondsAndSweepsWhileHidden) {
    start();
    const double sweepStart = now() - engine().clock().deltaTimeSec;
    Tutorial& t = tutorial();
    // This is halfway through the third move, which runs from 1.6 s to 2.4 s, so x must lie
    // strictly between 0 and 5.5.
    stepUntil(sweepStart + 2.0);
    const float x = t.hand->localPosition().x;
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 5.5f);
    game->step();
    EXPECT_GT(t.hand->localPosition().x, x) << "moving right, the third move";

    t.object().setActive(false);
    // 4.0 s ends the first move of the second round. A tween paused with its object would still be
    // near its place at 2.0 s, on the right-hand side.
    stepUntil(sweepStart + 3.2 + 0.8);
    EXPECT_NEAR(t.hand->localPosition().x, -5.5f, 1e-3f) << "the sweep runs on while hidden";
    t.object().setActive(true);
    game->step();
    EXPECT_GT(t.hand->localPosition().x, -5.5f) << "shown again in mid-sweep, not rebuilt";
}

TEST_F(HandOver, PressingTheHandHidesItWithoutStartingPlayAndTheFirstDragStillStarts) {
    start();
    Tutorial& t = tutorial();
    ASSERT_TRUE(t.object().activeSelf());
    play("0 press Tutorial Hand\n");
    game->step(2);
    EXPECT_FALSE(t.object().activeSelf());
    // The press itself hides the tutorial here, not StartGame, which would have set this flag as
    // well.
    EXPECT_FALSE(GameManager::Instance->isGameStarted);
    play(dragLines(540, 600, 0, 10, 3));
    stepFor(0.2);
    EXPECT_TRUE(GameManager::Instance->isGameStarted) << "a drag movement starts play";
}

TEST_F(HandOver, CameraFollowClosesItsShareOfTheZGapAndLeavesXAndYAlone) {
    start();
    SceneObject* target = engine().scene().createObject("Follow Target");
    target->setPosition({3.0f, 0.0f, 40.0f});
    // A step closes the share smoothSpeed of the gap, clamped to 0..1. The gap is 40 + 2 - 0 = 42:
    // 0.125 gives 5.25, 1 and 3 both give 42, and -1 leaves the camera at 0.
    struct Case {
        float smoothSpeed;
        float expectedZ;  // after one step from z = 0 towards 40 + 2
    };
    const Case cases[] = {{0.125f, 42.0f * 0.125f}, {1.0f, 42.0f}, {3.0f, 42.0f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothSpeed);
        SceneObject* cam = engine().scene().createObject("Follow Camera");
        cam->setPosition({-1.0f, 7.0f, 0.0f});
        auto* follow = cam->addComponent<CameraFollow>();
        follow->target = target;
        follow->smoothSpeed = c.smoothSpeed;
        follow->offset = {100.0f, 100.0f, 2.0f};  // only z counts
        // Cleared for each case, so that the log check below sees this step's message and not that
        // of the case before.
        game->log.clear();
        follow->onPhysicsStep();
        EXPECT_NEAR(cam->position().z, c.expectedZ, 1e-4f);
        EXPECT_FLOAT_EQ(cam->position().x, -1.0f);
        EXPECT_FLOAT_EQ(cam->position().y, 7.0f);
        const Vec3 forward = cam->rotation() * Vec3{0, 0, 1};
        // Measured from the moved position: at z = 42 the camera has passed the target at 40 and
        // has to look back.
        const Vec3 toTarget = (target->position() - cam->position()).normalized();
        EXPECT_NEAR(forward.dot(toTarget), 1.0f, 1e-4f) << "looks at the target";
        EXPECT_TRUE(game->log.contains("Nothing"));
        engine().scene().destroy(cam);
    }
    // Repeated steps at one eighth: the gap shrinks by 7/8 each step.
    SceneObject* cam = engine().scene().createObject("Follow Camera");
    auto* follow = cam->addComponent<CameraFollow>();
    follow->target = target;
    // The defaults are in force, a share of 0.125 and no offset. From z = 0 towards 40 the steps
    // give 5, 9.375 and 13.203, which equals 40 times (1 - 0.875 cubed).
    for (int i = 0; i < 3; ++i) follow->onPhysicsStep();
    EXPECT_NEAR(cam->position().z, 40.0f * (1.0f - std::pow(0.875f, 3.0f)), 1e-3f);
}

}  // namespace
}  // namespace tq::test
