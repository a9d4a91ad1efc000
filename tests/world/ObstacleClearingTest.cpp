// Obstacle collection and stage completion on the shipped game: what a collection does, what
// it ignores, how a group counts its obstacles, the next-level routine of single-stage levels,
// the stage ends, and the "Hole" push and group release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/ObstacleHolders.h"
#include "game/Obstacles.h"
#include "game/PrefKeys.h"
#include "platform/core/Animator.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/ui/Ui.h"
#include "ui/GamePanelManager.h"
#include "ui/ProgressFillBar.h"
#include "ui/SoundManager.h"
#include "ui/UIManager.h"
#include "world/BallFixture.h"

namespace tq::test {
namespace {

// Checks the clearing of obstacles, largely by reporting contacts and triggers straight to their
// handlers, and in two tests by driving the ball. Collecting a piece sticks it to the ball and
// raises the manager's cleared count; when that meets the total registered by the current group,
// the stage ends. The ball's "Hole" trigger instead releases the whole group from its held state.
// buildGroup makes small groups with known counts; a new group replaces the current one and its
// total, so it is built after start().
class ObstacleClearing : public BallFixture {
protected:
    // The ball's own "Hole" trigger stays out of the tests that are not about it.
    void withoutHole() { ball().object().find("Hole")->setActive(false); }

    // A group of its own far down the table: kinds lists what to put where, '-' opens a
    // nested holder object, '_' a nested inactive one (its obstacles do not count), '.' ends it.
    ObstacleHolders* buildGroup(const std::string& layout, Vec3 at = {0, 0, 40}) {
        Scene& sc = engine().scene();
        SceneObject* group = sc.createObject("Test Group");
        group->setPosition(at);
        // Kept inactive while the pieces go in, so that the group counts them when it is switched
        // on below, complete, and not while it is still empty.
        group->setActive(false);
        auto* holders = group->addComponent<ObstacleHolders>();
        TemplateRef cube = engine().resources().loadTemplate("Obstacles/Obstacle Cube");
        EXPECT_TRUE(cube);
        SceneObject* parent = group;
        int n = 0;
        // The layout "ab-c.d" puts a and b under the group, c under a nested holder and d under
        // the group again. Holders hang directly from the group, so the nesting is one level deep.
        for (char c : layout) {
            if (c == '-' || c == '_') {
                parent = sc.createObject(c == '-' ? "Nested" : "Hidden", group);
                if (c == '_') parent->setActive(false);
            } else if (c == '.') {
                parent = group;
            } else {
                SceneObject* o = sc.instantiate(*cube, parent);
                o->setName(std::string("Piece ") + c);
                // n runs on over the whole layout, across holders, so no two pieces share a slot:
                // local x is -4, -2.5, -1 and so on, 1.5 apart.
                o->setLocalPosition({-4.0f + 1.5f * static_cast<float>(n++), 0.5f, 0.0f});
            }
        }
        group->setActive(true);
        frame();  // the obstacles start: held in place
        return holders;
    }
    static std::vector<std::string> names(const ObstacleHolders& h) {
        std::vector<std::string> out;
        // An empty reference becomes an empty name and keeps its place, so the list still shows
        // the order.
        for (auto& o : h.obstacles()) out.push_back(o ? o->object().name() : "");
        return out;
    }
    // The report the physics gives an obstacle when the ball touches it.
    static void touch(Obstacles& o, SceneObject& by) {
        Collision c;
        c.object = &by;
        o.onContactBegin(c);
    }
    // Goes through the same handler as a real contact, with the ball as the other object, so no
    // physics step is needed.
    static void collect(Obstacles& o) { touch(o, ball().object()); }
    static Obstacles& at(ObstacleHolders& h, size_t i) { return *h.obstacles().at(i); }
    static RigidBody& bodyOf(Obstacles& o) { return *o.object().getComponent<RigidBody>(); }
    Collider& holeCollider() { return *ball().object().find("Hole")->getComponent<SphereCollider>(); }
    std::vector<int> vibrationLengths() {
        std::vector<int> out;
        for (auto& v : vibrations()) out.push_back(v.milliseconds);
        return out;
    }
    SceneObject* nextLevelButton() { return &gm().UIManager->gamePanel->goToNextLevelButton->object(); }
};

TEST_F(ObstacleClearing, HeldObstaclesStartKinematicWithGravityOnAndSphereOff) {
    start();
    auto* group = om().CurrentObstacleHolder.get();
    ASSERT_TRUE(group);
    ASSERT_GT(group->ObstaclesCount, 0);
    EXPECT_EQ(om().TotalObstaclesToBeCleared, group->ObstaclesCount);
    for (auto& ref : group->obstacles()) {
        SCOPED_TRACE(ref->object().name());
        RigidBody& b = bodyOf(*ref);
        EXPECT_TRUE(b.isKinematic());
        EXPECT_TRUE(b.useGravity());
        EXPECT_FLOAT_EQ(b.mass(), 1.0f);
        EXPECT_TRUE(b.continuousCollision());
        // The kinematic flag holds the piece, not frozen axes, so clearing that flag is enough to
        // let it fall under the gravity that is already on.
        EXPECT_EQ(b.constraints(), RigidBody::kFreezeNone);
        EXPECT_FLOAT_EQ(ref->pushForce(), Obstacles::kPushForce);
        if (auto* sphere = ref->object().getComponent<SphereCollider>()) {
            EXPECT_FALSE(sphere->enabled());
        }
    }
    // Held pieces stand still though they are pushed up every step.
    const Vec3 before = group->obstacles().back()->object().position();
    stepFor(1.0);
    EXPECT_LT((group->obstacles().back()->object().position() - before).length(), 1e-4f);
}

TEST_F(ObstacleClearing, BallDrivenIntoAnObstacleCollectsIt) {
    start();
    withoutHole();
    // Two pieces, so that collecting one does not end the stage; the other stands aside.
    auto* group = buildGroup("ab", {0, 0, 3});
    at(*group, 1).object().setPosition({4, 0.5f, 30});
    Obstacles& piece = at(*group, 0);  // at x -4, z 3
    const Vec3 target = piece.object().position();
    // Drag towards it: right and forward.
    Vec2 p{540, 600};
    frame([p](Input& in) { in.fingerDown(0, p); });
    for (int i = 0; i < 120 && !piece.isCollected(); ++i) {
        const Vec3 d = target - ball().object().position();
        // The finger moves in proportion to the distance, 4 pixels per unit and frame, capped at
        // 16 across and 22 forward: 3 units ahead move it by 12, while 10 units ahead would be 40
        // and are cut to 22.
        p = p + Vec2{std::clamp(d.x * 4, -16.f, 16.f), std::clamp(d.z * 4, -22.f, 22.f)};
        frame([p](Input& in) { in.fingerMove(0, p); });
    }
    ASSERT_TRUE(piece.isCollected());
    EXPECT_EQ(piece.object().parent(), &ball().object()) << "it sticks to the ball";
    EXPECT_EQ(piece.object().layer(), Obstacles::kAttachedLayer);
    EXPECT_TRUE(bodyOf(piece).isKinematic());
    EXPECT_FALSE(bodyOf(piece).useGravity());
    // With its collider off, the stuck piece cannot push against the ball that carries it.
    EXPECT_FALSE(piece.object().getComponent<BoxCollider>()->enabled());
    EXPECT_EQ(om().ObstaclesCleared, 1);
    EXPECT_EQ(gm().UIManager->ProgressFillBar->obstacleCountText->text(), "1");
    // It rides along.
    const Vec3 ballBefore = ball().object().position();
    drag({0, 20}, 20);
    ASSERT_GT(ball().object().position().z - ballBefore.z, 1.0f);
    EXPECT_LT((piece.object().position() - ball().object().position()).length(), 1.5f);
}

TEST_F(ObstacleClearing, CollectionKeepsWorldPlaceAndIgnoresOtherTouchesAndSecondTouches) {
    start();
    auto* group = buildGroup("abc");
    Obstacles& a = at(*group, 0);
    const Vec3 where = a.object().position();
    collect(a);
    EXPECT_LT((a.object().position() - where).length(), 1e-3f) << "reparenting keeps the world position";
    EXPECT_EQ(om().ObstaclesCleared, 1);
    collect(a);
    EXPECT_EQ(om().ObstaclesCleared, 1) << "a second touch changes nothing";

    Obstacles& b = at(*group, 1);
    SceneObject* enemy = engine().scene().createObject("Probe");
    enemy->setTag("Enemy");
    touch(b, *enemy);
    // Another obstacle of the same group is a wrong toucher too, so pieces knocking together do
    // not collect one another.
    touch(b, at(*group, 2).object());
    EXPECT_FALSE(b.isCollected()) << "only the \"Player\" collects";
    EXPECT_EQ(b.object().parent(), &group->object());
    EXPECT_EQ(om().ObstaclesCleared, 1);
    EXPECT_EQ(gm().UIManager->ProgressFillBar->obstacleCountText->text(), "1");
}

TEST_F(ObstacleClearing, GroupCountsActiveObstaclesDepthFirstAndRegistersItsTotal) {
    start();
    // Eight pieces, of which x and y sit under the inactive holder. The walk goes down into the
    // nested holder before moving on, so c and d come before e.
    auto* group = buildGroup("ab-cd.e_xy.f");
    EXPECT_EQ(names(*group), (std::vector<std::string>{"Piece a", "Piece b", "Piece c", "Piece d", "Piece e",
                                                      "Piece f"}));
    EXPECT_EQ(group->ObstaclesCount, 6) << "pieces under an inactive holder are not counted";
    EXPECT_EQ(om().CurrentObstacleHolder.get(), group);
    EXPECT_EQ(om().TotalObstaclesToBeCleared, 6);

    // The stage can end without the uncounted ones.
    lm().levelType = LevelType::SINGLE;
    // Six collections meet the registered total of six, so the level is won while x and y are
    // still uncollected.
    for (size_t i = 0; i < 6; ++i) collect(at(*group, i));
    EXPECT_EQ(gm().GameResult, GameManager::RESULT::WIN);

    // An empty group sets the total to 0, and such a stage never ends.
    auto* empty = buildGroup("");
    EXPECT_EQ(empty->ObstaclesCount, 0);
    EXPECT_EQ(om().TotalObstaclesToBeCleared, 0);
}

TEST_F(ObstacleClearing, SingleStageNextLevelButtonTwoSecondsAfterThirdLastAndPassAtLast) {
    startSingleStage();
    auto* group = buildGroup("abcde");
    ASSERT_EQ(om().TotalObstaclesToBeCleared, 5);
    SceneObject* button = nextLevelButton();
    ASSERT_FALSE(button->activeSelf());
    collect(at(*group, 0));
    collect(at(*group, 1));
    // The routine starts when a collection leaves at most two pieces. Out of five, the first two
    // collections leave 4 and 3, so neither starts one.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(engine().routines().countOwnedBy(&at(*group, i)), 0u) << "not yet near the end";
    const double third = now();
    collect(at(*group, 2));
    EXPECT_EQ(engine().routines().countOwnedBy(&at(*group, 2)), 1u);
    stepUntil(third + 0.5);
    // A 2 s wait begun here would end at 2.5 s, so the button seen at 2.05 s comes from the third
    // piece's routine, and the fourth collection has not put it off.
    collect(at(*group, 3));
    EXPECT_EQ(engine().routines().countOwnedBy(&at(*group, 3)), 1u);
    stepUntil(third + 1.9);
    EXPECT_FALSE(button->activeSelf());
    EXPECT_EQ(gm().GameResult, GameManager::RESULT::NONE);
    stepUntil(third + 2.05);
    EXPECT_TRUE(button->activeSelf()) << "2 s after the third-last collection";

    collect(at(*group, 4));
    EXPECT_EQ(engine().routines().countOwnedBy(&at(*group, 4)), 1u) << "the last collection starts one too";
    EXPECT_EQ(gm().GameResult, GameManager::RESULT::WIN);
    EXPECT_TRUE(gm().isGameOver);
    EXPECT_EQ(game->prefs().getInt(keys::kLevelCounter), 1);
    EXPECT_EQ(game->prefs().getInt(keys::kLevelIndexCounter), 1);
    // Five collections but one vibration: it belongs to the stage end, not to the single piece.
    EXPECT_EQ(vibrationLengths(), std::vector<int>{Obstacles::kStageEndVibrationMs});
}

TEST_F(ObstacleClearing, MultiStageStageEndHandsOverVibratesAndStartsNoNextLevelRoutine) {
    start();
    ASSERT_EQ(lm().levelType, LevelType::MULTI);
    auto* group = om().CurrentObstacleHolder.get();
    ASSERT_TRUE(group);
    // Read once before the loop, because the last collection ends the stage and puts another group
    // in this one's place.
    const int total = group->ObstaclesCount;
    for (int i = 0; i < total; ++i) {
        Obstacles& o = at(*group, static_cast<size_t>(i));
        collect(o);
        // Holds for the last three pieces too, where a single-stage level would start the routine.
        EXPECT_EQ(engine().routines().countOwnedBy(&o), 0u);
    }
    EXPECT_EQ(lm().FinishedLevelCount, 1);
    EXPECT_EQ(lm().CurrentLevelIndex, 1);
    EXPECT_EQ(om().ObstaclesCleared, 0) << "reset for the next stage";
    EXPECT_NE(om().CurrentObstacleHolder.get(), group) << "the next stage's group registered itself";
    EXPECT_EQ(om().TotalObstaclesToBeCleared, om().CurrentObstacleHolder->ObstaclesCount);
    EXPECT_EQ(vibrationLengths(), std::vector<int>{Obstacles::kStageEndVibrationMs});
    EXPECT_EQ(gm().GameResult, GameManager::RESULT::NONE);
}

TEST_F(ObstacleClearing, HoleReleasesTheGroupOnceAndPushesLaterObstaclesTowardsTheBall) {
    start();
    auto* group = buildGroup("abcd");
    auto* spin = group->object().addComponent<Animator>();
    spin->spinDegPerSec = {0, 30, 0};
    // A second animator deeper in the tree shows that the release reaches the children and not
    // just the group object.
    SceneObject* inner = engine().scene().createObject("Inner", &group->object());
    auto* swing = inner->addComponent<Animator>();
    swing->swing = {1, 0, 0};
    frame();
    const size_t hitsBefore = SoundManager::Instance->playedSFX.size();

    Obstacles& first = at(*group, 0);
    first.onTriggerEnter(holeCollider());
    EXPECT_TRUE(first.holeReached());
    EXPECT_EQ(game->log.count("breaking"), 1u);
    ASSERT_EQ(SoundManager::Instance->playedSFX.size(), hitsBefore + 1);
    EXPECT_EQ(SoundManager::Instance->playedSFX.back(), "obstacle-hit");
    EXPECT_FLOAT_EQ(spin->speed, 0.0f) << "the group's animations stop";
    EXPECT_FLOAT_EQ(swing->speed, 0.0f);
    // One piece meeting the hole is enough: those that did not touch it are let go as well.
    for (auto& o : group->obstacles()) EXPECT_FALSE(bodyOf(*o).isKinematic());

    // Later obstacles are pushed, silently, once each.
    Obstacles& second = at(*group, 2);
    const Vec3 toBall = (ball().object().position() - second.object().position());
    const Vec3 dir = Vec3{toBall.x, toBall.y, toBall.z}.normalized();
    second.onTriggerEnter(holeCollider());
    second.onTriggerExit(holeCollider());
    // The repeated entry must not push again. A second push would bring the speed to about twice
    // the expected value and fail the check below.
    second.onTriggerEnter(holeCollider());
    frame();
    EXPECT_EQ(game->log.count("breaking"), 1u);
    EXPECT_EQ(SoundManager::Instance->playedSFX.size(), hitsBefore + 1);
    const Vec3 v = bodyOf(second).velocity();
    // Gravity and the steady lift also act during the frame, but along y, so the push is measured
    // in the horizontal plane.
    const Vec3 flatV{v.x, 0, v.z};
    const Vec3 flatDir = Vec3{dir.x, 0, dir.z}.normalized();
    EXPECT_GT(flatV.normalized().dot(flatDir), 0.95f) << "pushed towards the ball";
    // dir has length 1, so the push is split between height and plane. With 0.6 of it pointing
    // down, 0.8 would remain in the plane, and the expected speed would be 10 * 0.8 = 8.
    const float flatShare = Vec3{dir.x, 0, dir.z}.length();
    EXPECT_NEAR(flatV.length(), Obstacles::kPushForce * flatShare, 1.0f) << "one push of 10 on mass 1";

    // Any other trigger does nothing.
    Obstacles& third = at(*group, 3);
    SceneObject* other = engine().scene().createObject("Other Volume");
    auto* box = other->addComponent<BoxCollider>();
    box->setTrigger(true);
    third.onTriggerEnter(*box);
    EXPECT_FALSE(third.holeReached());
}

TEST_F(ObstacleClearing, CollectedObstacleKeepsRidingWhenItsGroupIsReleasedLater) {
    start();
    auto* group = buildGroup("abc");
    Obstacles& a = at(*group, 0);
    collect(a);
    // Piece b sets off the release after a has been collected. If the release cleared the
    // kinematic flag of a as well, physics would move it and it would no longer ride with the
    // ball.
    at(*group, 1).onTriggerEnter(holeCollider());
    EXPECT_FALSE(bodyOf(at(*group, 2)).isKinematic());
    EXPECT_TRUE(bodyOf(a).isKinematic()) << "a collected obstacle stays stuck to the ball";
    EXPECT_EQ(a.object().parent(), &ball().object());
}

TEST_F(ObstacleClearing, BallHoleBreaksARealTowerAndTheLoosePiecesFallAgainstTheirLift) {
    // List A's third level on its own: its first tower.
    start({{"DomainId", 3}, {"LevelCounter", 2}, {"LevelIndexCounter", 2}});
    // The counters start at 0, so 2 means the third level. Checking the id stops the test early if
    // the level list gives another one.
    ASSERT_EQ(lm().getObstacleId(), "Meadow 3");
    auto* group = om().CurrentObstacleHolder.get();
    ASSERT_TRUE(group);
    // The piece highest up: the top of a tower. Held pieces float where they are put, so lift
    // it clear of the tower to see it fall once loose.
    Obstacles* top = nullptr;
    for (auto& o : group->obstacles())
        if (!top || o->object().position().y > top->object().position().y) top = o.get();
    ASSERT_GT(top->object().position().y, 1.0f) << "the level has towers";
    const Vec3 foot = top->object().position();
    top->object().setPosition(foot + Vec3{0, 3, 0});
    frame();
    const float liftedY = top->object().position().y;
    // Drive at the tower's foot until the hole reaches it.
    Vec2 p{540, 600};
    frame([p](Input& in) { in.fingerDown(0, p); });
    for (int i = 0; i < 240 && !game->log.contains("breaking"); ++i) {
        const Vec3 d = foot - ball().object().position();
        p = p + Vec2{std::clamp(d.x * 4, -16.f, 16.f), std::clamp(d.z * 4, -22.f, 22.f)};
        frame([p](Input& in) { in.fingerMove(0, p); });
    }
    ASSERT_TRUE(game->log.contains("breaking"));
    EXPECT_EQ(game->log.count("breaking"), 1u);
    lift(p);
    stepFor(1.0);
    // The scene's gravity outweighs the constant lift: loose pieces come down, none rises.
    if (!top->isCollected()) {
        // A piece picked up by the ball on the way rides with it, and its height says nothing
        // about falling, so just a loose one is checked.
        EXPECT_LT(top->object().position().y, liftedY - 1.0f) << "a loose piece falls";
    }
    for (auto& o : group->obstacles()) {
        if (o->isCollected()) continue;
        SCOPED_TRACE(o->object().name());
        EXPECT_FALSE(bodyOf(*o).isKinematic()) << "the whole group is loose";
        // liftedY was taken from the highest piece after it was raised, so it is an upper bound
        // for the others too.
        EXPECT_LT(o->object().position().y, liftedY + 0.01f);
    }
}

TEST_F(ObstacleClearing, ShippedTurntableTurnsItsPiecesUntilTheReleaseStopsIt) {
    // List A's eighth level on its own has a turntable in its group.
    start({{"DomainId", 3}, {"LevelCounter", 7}, {"LevelIndexCounter", 7}});
    ASSERT_EQ(lm().getObstacleId(), "Meadow 8");
    auto* group = om().CurrentObstacleHolder.get();
    ASSERT_TRUE(group);
    SceneObject* table = group->object().find("Turntable");
    ASSERT_TRUE(table);
    auto* spin = table->getComponent<Animator>();
    ASSERT_TRUE(spin);
    Obstacles* rider = table->getComponentInChildren<Obstacles>();
    ASSERT_TRUE(rider);
    const Vec3 p0 = rider->object().position();
    stepFor(1.0);
    const Vec3 p1 = rider->object().position();
    EXPECT_GT((p1 - p0).length(), 0.5f) << "a held piece rides the turntable round";
    // A changed position at an unchanged distance from the table's centre means a turn about it,
    // not a drift.
    EXPECT_NEAR((p1 - table->position()).length(), (p0 - table->position()).length(), 1e-3f);

    // The release is called directly, without ball or hole, so the stop can be put down to this
    // call.
    group->EnableObstacles();
    EXPECT_FLOAT_EQ(spin->speed, 0.0f);
    const Quat held = table->rotation();
    stepFor(0.5);
    EXPECT_EQ(table->rotation(), held) << "the release stops the turn";
}

TEST_F(ObstacleClearing, VibrateRoutineVibratesShortlyUnderACoolDownFlag) {
    start();
    om().startRoutine(om().VibrateRoutine());
    // The flag is set as soon as startRoutine returns, with no frame stepped, so the routine runs
    // up to its first wait at once. The marks at 0.2 s and 0.3 s enclose the end of the cool-down.
    EXPECT_TRUE(om().isVibrationCoolDown);
    EXPECT_EQ(vibrationLengths(), std::vector<int>{ObstacleManager::kVibrationMs});
    const double t0 = now();
    stepUntil(t0 + 0.2);
    EXPECT_TRUE(om().isVibrationCoolDown);
    stepUntil(t0 + 0.3);
    EXPECT_FALSE(om().isVibrationCoolDown);
}

}  // namespace
}  // namespace tq::test
