// The ball's drag control on the shipped game: the clamped deltas and the velocity blend of
// one input step, the start of play, what does not steer, the table stop, the freeze at game
// over and the pause while a shop is open.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/Input.h"
#include "platform/core/Scene.h"
#include "world/BallFixture.h"

namespace tq::test {
namespace {

class BallControl : public BallFixture {
protected:
    // One input step on a fresh touch that moved by delta this frame, from velocity v0.
    Vec3 inputStep(Vec2 delta, Vec3 v0) {
        Input& in = engine().input();
        in.beginFrame();
        in.fingerDown(0, {540, 600});
        in.beginFrame();
        in.fingerMove(0, Vec2{540, 600} + delta);
        // One physics step at the end of the frame, as the frame loop runs it.
        in.beginPhysicsStep(1.0f);
        body().setVelocity(v0);
        ball().onPhysicsStep();
        return body().velocity();
    }
    // Gain of the target velocity per pixel: the step length and the gain, each twice.
    float pixelGain() const {
        const float s = ball().movementSpeed, f = game->engine().clock().fixedDeltaTimeSec;
        return s * s * f * f;
    }
    static void expectVec(Vec3 got, Vec3 want, float tol = 1e-4f) {
        EXPECT_NEAR(got.x, want.x, tol);
        EXPECT_NEAR(got.y, want.y, tol);
        EXPECT_NEAR(got.z, want.z, tol);
    }
};

TEST_F(BallControl, DragDeltasAreClampedToSixteenAcrossAndTwentyTwoUpAndDown) {
    start();
    ball().directionSmoothing = 1.0f;
    struct Case {
        Vec2 delta;
        float wantX, wantY;
    };
    const Case cases[] = {
        {{40, 0}, 16, 0},     {{0, 40}, 0, 22},     {{-40, -40}, -16, -22},
        {{10, -5}, 10, -5},   {{16, 22}, 16, 22},   {{-17, 23}, -16, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta.x << "," << c.delta.y);
        const Vec3 v = inputStep(c.delta, {});
        EXPECT_FLOAT_EQ(ball().deltaX, c.wantX);
        EXPECT_FLOAT_EQ(ball().deltaY, c.wantY);
        // Screen x drives world x, screen y drives world z; nothing vertical.
        expectVec(v, {c.wantX * pixelGain(), 0, c.wantY * pixelGain()});
        const float s = ball().movementSpeed, f = engine().clock().fixedDeltaTimeSec;
        expectVec(ball().movementDirection, {c.wantX * s * f, 0, c.wantY * s * f});
    }
}

TEST_F(BallControl, VelocityBlendsTowardsTheTargetBySmoothingClampedToZeroOne) {
    start();
    const Vec3 v0{3.0f, -2.0f, -1.0f};
    const Vec2 delta{8, 12};
    const Vec3 target{8 * pixelGain(), 0, 12 * pixelGain()};
    for (float t : {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 1.7f}) {
        SCOPED_TRACE(testing::Message() << "directionSmoothing " << t);
        ball().directionSmoothing = t;
        const float k = std::clamp(t, 0.0f, 1.0f);
        // The vertical target is 0, so a drag also pulls the vertical velocity towards 0.
        expectVec(inputStep(delta, v0), v0 + (target - v0) * k);
    }
    const Vec3 spin{0.5f, 1.0f, 0.0f};
    body().setAngularVelocity(spin);
    inputStep(delta, v0);
    expectVec(body().angularVelocity(), spin);
}

TEST_F(BallControl, HeldOrLiftedFingerLeavesTheVelocityAsItIs) {
    start();
    const Vec3 v0{2.0f, 0.0f, 5.0f};
    Input& in = engine().input();
    in.beginFrame();
    in.fingerDown(0, {540, 600});
    in.beginFrame();  // the touch is stationary now
    in.beginPhysicsStep(1.0f);
    body().setVelocity(v0);
    ball().movementDirection = {1, 1, 1};
    ball().onPhysicsStep();
    expectVec(body().velocity(), v0);
    expectVec(ball().movementDirection, {});
    in.fingerUp(0, {600, 700});  // moved while lifting: ended, not moved
    in.beginPhysicsStep(1.0f);
    ball().onPhysicsStep();
    expectVec(body().velocity(), v0);
}

TEST_F(BallControl, FirstDragMovementStartsPlayAndSteersTheBall) {
    start();
    const Vec3 from = ball().object().position();
    ASSERT_FALSE(gm().isGameStarted);
    ASSERT_TRUE(game->find("Tutorial Hand")->activeSelf());
    drag({8, 12}, 30);
    EXPECT_TRUE(gm().isGameStarted);
    EXPECT_FALSE(game->find("Tutorial Hand")->activeSelf());
    const Vec3 to = ball().object().position();
    EXPECT_GT(to.x - from.x, 0.5f) << "screen right is world +x";
    EXPECT_GT(to.z - from.z, 0.5f) << "screen up is world +z";
    EXPECT_NEAR(to.y, from.y, 0.05f) << "the ball stays on the table";
}

TEST_F(BallControl, SingleStageLevelStartsThroughTheGameStateToo) {
    startSingleStage();
    ASSERT_EQ(lm().levelType, LevelType::SINGLE);
    drag({0, 10}, 3);
    EXPECT_TRUE(gm().isGameStarted);
}

TEST_F(BallControl, WhatDoesNotSteer) {
    struct Case {
        const char* name;
        std::function<void(BallControl&)> act;
    };
    const Case cases[] = {
        {"a tap", [](BallControl& t) {
             t.frame([](Input& in) { in.fingerDown(0, {540, 600}); });
             t.frame([](Input& in) { in.fingerUp(0, {540, 600}); });
         }},
        {"a cancelled touch", [](BallControl& t) {
             t.frame([](Input& in) { in.fingerDown(0, {540, 600}); });
             t.frame([](Input& in) {
                 in.fingerMove(0, {560, 630});
                 in.fingerCancel(0);
             });
         }},
        {"a second finger while the first rests", [](BallControl& t) {
             t.frame([](Input& in) { in.fingerDown(0, {300, 600}); });
             t.frame([](Input& in) { in.fingerDown(1, {700, 600}); });
             Vec2 p{700, 600};
             for (int i = 0; i < 20; ++i) {
                 p = p + Vec2{10, 10};
                 t.frame([p](Input& in) { in.fingerMove(1, p); });
             }
         }},
        {"a drag while input is off", [](BallControl& t) {
             ball().processInput = false;
             t.drag({10, 10}, 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        frames(5);
        const Vec3 from = ball().object().position();
        c.act(*this);
        frames(5);
        EXPECT_FALSE(gm().isGameStarted);
        const Vec3 to = ball().object().position();
        EXPECT_NEAR(to.x, from.x, 0.01f);
        EXPECT_NEAR(to.z, from.z, 0.01f);
    }
}

TEST_F(BallControl, ASteadyDragCarriesTheBallAsFarAtThirtySixtyAndOneHundredTwentyFramesASecond) {
    // A finger moving at a steady 300 pixels a second for 0.6 s, sampled once a frame as a
    // screen would sample it. Physics runs 50 steps a second whatever the frame rate, so
    // frames with no step and frames with two both occur; each step reads what the finger
    // moved since the step before, and the ball goes as far every time.
    struct Run {
        int fps;
        float across, forward;
    };
    std::vector<Run> runs;
    for (int fps : {30, 60, 120}) {
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        start();
        engine().clock().targetFrameRate = fps;
        frames(3);
        const Vec3 from = ball().object().position();
        const Vec2 down{540, 600};
        const Vec2 velocityPx{120, 300};
        frame([down](Input& in) { in.fingerDown(0, down); });
        const double t0 = now();
        while (now() < t0 + 0.6 - 1e-9) {
            frame([&, down, velocityPx](Input& in) {
                const float t = static_cast<float>(std::min(now(), t0 + 0.6) - t0);
                in.fingerMove(0, down + velocityPx * t);
            });
        }
        lift(down + velocityPx * 0.6f);
        stepFor(0.4);
        ASSERT_TRUE(gm().isGameStarted);
        const Vec3 to = ball().object().position();
        runs.push_back({fps, to.x - from.x, to.z - from.z});
    }
    ASSERT_EQ(runs.size(), 3u);
    const Run& ref = runs[1];
    ASSERT_GT(ref.forward, 0.5f) << "the drag hardly moved the ball";
    ASSERT_GT(ref.across, 0.2f);
    for (const Run& r : runs) {
        SCOPED_TRACE(testing::Message() << r.fps << " frames a second");
        EXPECT_NEAR(r.forward, ref.forward, 0.05f * ref.forward);
        EXPECT_NEAR(r.across, ref.across, 0.05f * ref.across);
    }
}

TEST_F(BallControl, KeysAndStickSteerLikeADragAndStartPlay) {
    struct Case {
        const char* name;
        std::function<void(Input&)> hold;
        float wantX, wantZ;  // sign of the movement
    };
    const Case cases[] = {
        {"up arrow", [](Input& in) { in.keyPressed("up"); }, 0, 1},
        {"d", [](Input& in) { in.keyPressed("d"); }, 1, 0},
        {"stick down and left", [](Input& in) { in.setLeftStick({-0.9f, -0.9f}); }, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        frames(3);
        const Vec3 from = ball().object().position();
        frame(c.hold);
        frames(20);
        EXPECT_TRUE(gm().isGameStarted);
        const Vec3 moved = ball().object().position() - from;
        for (auto [got, want] : {std::pair{moved.x, c.wantX}, std::pair{moved.z, c.wantZ}}) {
            if (want == 0)
                EXPECT_NEAR(got, 0.0f, 0.05f);
            else
                EXPECT_GT(got * want, 0.3f);
        }
    }
    // A stick resting inside its dead zone does not start play.
    start();
    frames(3);
    frame([](Input& in) { in.setLeftStick({0.1f, -0.15f}); });
    frames(10);
    EXPECT_FALSE(gm().isGameStarted);
}

TEST_F(BallControl, UnknownLevelTypeStartsNothingButTheDragStillMoves) {
    start();
    lm().levelType = static_cast<LevelType>(7);
    const Vec3 from = ball().object().position();
    drag({0, 15}, 20);
    EXPECT_FALSE(gm().isGameStarted);
    EXPECT_GT(ball().object().position().z - from.z, 0.5f);
}

TEST_F(BallControl, TableTaggedSurfacesStopTheBallDeadOthersDoNot) {
    start();
    SceneObject* top = game->find("Table")->find("Top");
    ASSERT_TRUE(top && top->compareTag("Table"));
    frames(5);  // resting on the table
    const Vec3 push{6.0f, 0.0f, 0.0f};
    body().setVelocity(push);
    body().setAngularVelocity({0, 0, -12});
    stepFor(0.05);
    EXPECT_LT(body().velocity().length(), 1e-4f) << "contact with a \"Table\" surface stops the ball";
    EXPECT_LT(body().angularVelocity().length(), 1e-4f);

    // The same surface without the tag lets the ball roll on.
    top->setTag("");
    body().setVelocity(push);
    stepFor(0.05);
    EXPECT_GT(body().velocity().x, 3.0f);
}

TEST_F(BallControl, GameOverFreezesTheBallWhileTheFingerKeepsDragging) {
    start();
    drag({0, 15}, 10);
    ASSERT_TRUE(gm().isGameStarted);
    gm().isGameOver = true;
    body().setVelocity({4, 0, 4});
    Vec2 p{540, 750};
    frame([p](Input& in) { in.fingerMove(0, p + Vec2{10, 10}); });
    const Vec3 frozenAt = ball().object().position();
    EXPECT_EQ(body().constraints(), RigidBody::kFreezeAll);
    for (int i = 0; i < 20; ++i) {
        p = p + Vec2{16, 22};
        frame([p](Input& in) { in.fingerMove(0, p); });
    }
    const Vec3 at = ball().object().position();
    EXPECT_LT((at - frozenAt).length(), 0.01f);
    EXPECT_LT(body().velocity().length(), 1e-4f);
}

TEST_F(BallControl, OpenShopPausesEveryInputStepIncludingTheFreeze) {
    start();
    ball().isShopOpen = true;
    drag({0, 15}, 20);
    EXPECT_FALSE(gm().isGameStarted);
    gm().isGameOver = true;
    frames(5);
    EXPECT_EQ(body().constraints(), RigidBody::kFreezeNone) << "no freeze while the shop is open";
    ball().isShopOpen = false;
    frames(2);
    EXPECT_EQ(body().constraints(), RigidBody::kFreezeAll);
}

}  // namespace
}  // namespace tq::test
