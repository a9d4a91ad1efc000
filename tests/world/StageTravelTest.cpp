// The ball's part of the hand-over between stages: the sideways move, the forward move to
// 56 and then 112, the collected obstacles going when the forward move starts, input off
// and on again; and the ball's operations that only a control calls.
#include <gtest/gtest.h>

#include <cmath>

#include "game/ObstacleHolders.h"
#include "game/Obstacles.h"
#include "platform/core/Scene.h"
#include "world/BallFixture.h"

namespace tq::test {
namespace {

// Fixture for the hand-over tests. Its helpers attach obstacles without waiting for a physics
// contact and later count how many still exist.
class StageTravel : public BallFixture {
protected:
    // Sticks n obstacles of the active stage to the ball, as the ball's touch does.
    std::vector<Ref<SceneObject>> stick(int n) {
        // Calls each obstacle's contact handler directly with a Collision that names the ball. The
        // returned Refs let a test see later whether the objects still exist.
        std::vector<Ref<SceneObject>> out;
        auto* group = om().CurrentObstacleHolder.get();
        for (int i = 0; i < n; ++i) {
            // at() throws when the stage has fewer than n obstacles, so the test fails instead of
            // reading past the end.
            Obstacles& o = *group->obstacles().at(static_cast<size_t>(i));
            Collision c;
            c.object = &ball().object();
            o.onContactBegin(c);
            out.emplace_back(&o.object());
        }
        return out;
    }
    static int alive(const std::vector<Ref<SceneObject>>& objs) {
        int n = 0;
        // A Ref tests false once its object is gone, so n counts the survivors.
        for (auto& o : objs) n += o ? 1 : 0;
        return n;
    }
    Vec3 ballPos() { return ball().object().position(); }
};

TEST_F(StageTravel, HandOverCarriesTheBallToTheMiddleThenToFiftySixAndOneHundredTwelve) {
    start();
    ASSERT_EQ(lm().levelType, LevelType::MULTI);
    drag({10, 10}, 20);
    ASSERT_TRUE(gm().isGameStarted);
    lift();
    frames(3);
    // Starting at x = 3 gives the sideways move a distance that can be measured half way.
    ball().object().setPosition({3.0f, 0.5f, 4.0f});
    frames(2);
    auto stuck = stick(2);
    ASSERT_EQ(stuck.size(), 2u);
    const float startX = ballPos().x, startZ = ballPos().z;

    // Times below count from this moment: the sideways move fills the first second, the forward
    // move the second one.
    const double t0 = now();
    lm().LevelFinished();
    EXPECT_FALSE(ball().processInput);
    EXPECT_FALSE(gm().isGameStarted);

    stepUntil(t0 + 0.5);
    EXPECT_GT(ballPos().x, 0.1f);
    EXPECT_LT(ballPos().x, startX - 0.1f) << "on its way to the middle";
    EXPECT_NEAR(ballPos().z, startZ, 0.05f) << "no forward move yet";
    EXPECT_EQ(alive(stuck), 2) << "the collected obstacles ride along sideways";

    // Two frames past the full second leave room for the sideways move to end and the removal to
    // take effect.
    stepUntil(t0 + 1.0 + 2.0 / 60.0);
    EXPECT_NEAR(ballPos().x, 0.0f, 0.02f);
    EXPECT_EQ(alive(stuck), 0) << "gone when the forward move starts";
    EXPECT_FALSE(ball().processInput);
    // The move under way still ends at 56; 112 is already the target of the next one.
    EXPECT_FLOAT_EQ(ball().offsetZ, 112.0f) << "doubled as the move starts";

    stepUntil(t0 + 1.5);
    EXPECT_GT(ballPos().z, startZ + 1.0f);
    EXPECT_LT(ballPos().z, 55.0f);
    EXPECT_FALSE(ball().processInput);

    stepUntil(t0 + 2.0 + 2.0 / 60.0);
    EXPECT_NEAR(ballPos().z, 56.0f, 0.05f);
    EXPECT_NEAR(ballPos().x, 0.0f, 0.05f);
    EXPECT_TRUE(ball().processInput) << "input back on when the camera has arrived";
    EXPECT_FALSE(gm().isGameStarted) << "the next drag starts the stage";

    // Second stage: the next drag starts it, its end carries the ball to 112.
    drag({0, 10}, 10);
    EXPECT_TRUE(gm().isGameStarted);
    lift();
    const double t1 = now();
    lm().LevelFinished();
    // This move uses the stored 112 and doubles it to 224.
    stepUntil(t1 + 2.0 + 2.0 / 60.0);
    EXPECT_NEAR(ballPos().z, 112.0f, 0.05f);
    EXPECT_FLOAT_EQ(ball().offsetZ, 224.0f) << "a third move would go to 224, not 168";
    EXPECT_TRUE(ball().processInput);
}

TEST_F(StageTravel, DragDuringTheHandOverNeitherMovesNorStarts) {
    start();
    drag({0, 10}, 5);
    lift();
    const double t0 = now();
    lm().LevelFinished();
    // At 0.2 s the sideways move is still running, so the drag competes with it.
    stepUntil(t0 + 0.2);
    Vec2 p{540, 600};
    frame([p](Input& in) { in.fingerDown(0, p); });
    // Thirty moves of 16 take the finger from x = 540 to 1020, and it stays down until the end of
    // the test.
    for (int i = 0; i < 30; ++i) {
        p = p + Vec2{16, 0};
        frame([p](Input& in) { in.fingerMove(0, p); });
    }
    EXPECT_FALSE(gm().isGameStarted);
    stepUntil(t0 + 2.1);
    EXPECT_NEAR(ballPos().x, 0.0f, 0.05f) << "the drag did not push the ball off its path";
}

TEST_F(StageTravel, RepositionPutsTheBallOneStageOnAndClearsItsObstacles) {
    start();
    frames(3);
    auto stuck = stick(3);
    // x and y get replaced by constants, while z counts from where the ball stands: 10 + 56 = 66.
    ball().object().setPosition({2.0f, 0.5f, 10.0f});
    ball().Reposition();
    const Vec3 p = ballPos();
    EXPECT_FLOAT_EQ(p.x, PlayerController::kRepositionX);
    EXPECT_FLOAT_EQ(p.y, PlayerController::kRepositionY);
    EXPECT_FLOAT_EQ(p.z, 10.0f + 56.0f);
    EXPECT_EQ(body().constraints(), RigidBody::kFreezeNone) << "the axes are released again";
    // The Refs are checked after one more frame, so that the removal has taken effect.
    frame();
    EXPECT_EQ(alive(stuck), 0);
}

TEST_F(StageTravel, ClearingWithNothingAttachedRemovesNothing) {
    start();
    // Counting the whole scene also catches the loss of an object unrelated to the ball.
    size_t before = 0, after = 0;
    engine().scene().forEachObject([&](SceneObject&) { ++before; });
    ball().ClearObstacles();
    frame();
    engine().scene().forEachObject([&](SceneObject&) { ++after; });
    EXPECT_EQ(after, before);
    EXPECT_TRUE(ball().object().find("Hole")) << "the ball's own parts stay";
}

TEST_F(StageTravel, DieShrinksTheBallAwayInAQuarterSecond) {
    start();
    const double t0 = now();
    ball().Die();
    stepUntil(t0 + 0.1);
    EXPECT_GT(ball().object().localScale().x, 0.05f);
    // The shrink takes 0.25 s, so 0.3 s leaves a small margin after its end.
    stepUntil(t0 + 0.3);
    EXPECT_NEAR(ball().object().localScale().x, 0.0f, 1e-4f);
}

}  // namespace
}  // namespace tq::test
