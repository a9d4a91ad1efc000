// The swipe controller: the dead zone, the heading, the speed rules, the press that starts
// play, the game-over freeze and the position clamp.
#include <gtest/gtest.h>

#include <cmath>

#include "game/GameManager.h"
#include "platform/physics/Physics.h"
#include "world/HoleController.h"
#include "world/Tutorial.h"
#include "world/WorldTest.h"

namespace tq::test {
namespace {

// Exercises the swipe control on a probe object with its own body and controller. Scripted pointer
// lines go in through play(), the controller keeps them as a swipe delta and a direction, and its
// physics step turns those into a heading, a speed and a body velocity. Tests that must count
// steps keep the real pointer inside the dead zone, write the delta and the direction themselves
// and call onPhysicsStep by hand. start() has to come before probe(), which needs the running
// scene.
class Swipe : public WorldTest {
protected:
    // A free-floating body off the table carrying the controller.
    HoleController& probe(float speed = 8.0f, float maxSpeed = 100.0f, float acceleration = 0.0f,
                          float directionSmoothing = 1.0f, float rotationSmoothing = 1.0f) {
        SceneObject* o = engine().scene().createObject("Swipe Probe");
        // Lies inside the box that the clamp test measures (x up to 50, z from -2.5 to 21), with
        // enough room that a drive of about 4 units does not reach its edge.
        o->setPosition({30.0f, 5.0f, 5.0f});
        body = o->addComponent<RigidBody>();
        body->setUseGravity(false);
        o->addComponent<SphereCollider>();
        auto* h = o->addComponent<HoleController>();
        h->movementSpeed = speed;
        h->maxSpeed = maxSpeed;
        h->acceleration = acceleration;
        h->directionSmoothing = directionSmoothing;
        h->rotationSmoothing = rotationSmoothing;
        game->step();
        return *h;
    }
    // Press at (500, 500), then hold the pointer at (500 + dx, 500 + dy).
    void pressAndHold(float dx, float dy, double holdSec = 0.5) {
        std::ostringstream s;
        // The move follows 0.05 s after the press and no up line is sent, so the finger is still
        // down when the call returns.
        s << "0 down 500 500\n0.05 move " << 500 + dx << ' ' << 500 + dy << '\n';
        play(s.str());
        stepFor(holdSec);
    }

    // Belongs to the object that probe() made last. It dangles after game.reset() until probe()
    // runs again.
    RigidBody* body = nullptr;
};

TEST_F(Swipe, OnlyASwipeLongerThanTwentyFivePixelsDrives) {
    struct Case {
        float dx, dy;
        bool drives;
    };
    // The limit is strict and applies to the length, not to one axis: 25 does not drive, and
    // neither does (15, 20), whose length is the root of 225 + 400, also 25.
    const Case cases[] = {{20, 0, false}, {25, 0, false}, {15, 20, false}, {26, 0, true}, {30, 0, true}, {0, -30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        start();
        HoleController& h = probe();
        const Vec3 p0 = h.object().position();
        pressAndHold(c.dx, c.dy);
        EXPECT_TRUE(h.isSwiping);
        EXPECT_EQ(h.currentSwipeDelta, (Vec2{c.dx, c.dy}));
        if (c.drives) {
            const Vec3 heading = Vec3{c.dx, 0.0f, c.dy}.normalized();
            EXPECT_NEAR(body->velocity().dot(heading), 8.0f, 1e-3f) << "driven along the heading at its speed";
            EXPECT_GT((h.object().position() - p0).dot(heading), 1.0f);
        } else {
            EXPECT_NEAR(body->velocity().length(), 0.0f, 1e-5f);
            EXPECT_NEAR((h.object().position() - p0).length(), 0.0f, 1e-4f);
        }
        game.reset();
    }
}

TEST_F(Swipe, ScreenUpDrivesForwardAndScreenRightDrivesX) {
    start();
    HoleController& h = probe();
    pressAndHold(0, 40);
    EXPECT_NEAR(h.direction.y, 1.0f, 1e-6f);
    EXPECT_NEAR(h.moveDirection.z, 1.0f, 1e-5f);
    EXPECT_NEAR(h.moveDirection.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(h.moveDirection.y, 0.0f);
    EXPECT_NEAR(body->velocity().z, 8.0f, 1e-3f);
    // The body faces its motion, plus the small extra turn of one step.
    const Vec3 forward = h.object().rotation() * Vec3{0, 0, 1};
    // At a fixed step of 0.02 s this is 7.2 degrees. Its cosine is about 0.992, so the tolerance
    // of 0.001 would notice the turn missing.
    const float extraDeg = 360.0f * engine().clock().fixedDeltaTimeSec;
    const Vec3 want = Quat::axisAngle({0, 1, 0}, extraDeg) * Vec3{0, 0, 1};
    EXPECT_NEAR(forward.dot(want), 1.0f, 1e-3f);
}

TEST_F(Swipe, EveryPressStartsPlayAgain) {
    start();
    probe();
    GameManager& gm = *GameManager::Instance;
    ASSERT_FALSE(gm.isGameStarted);
    play("0 down 500 500\n0.1 up 500 500\n");
    game->step(2);
    EXPECT_TRUE(gm.isGameStarted);
    EXPECT_FALSE(gm.Tutorial->object().activeSelf());
    gm.isGameStarted = false;
    gm.Tutorial->object().setActive(true);
    // Covers the scripted release at 0.1 s; without it the next down would not be a fresh press.
    stepFor(0.2);
    play("0 down 600 600\n");
    game->step(2);
    EXPECT_TRUE(gm.isGameStarted) << "also a later press calls StartGame";
    EXPECT_FALSE(gm.Tutorial->object().activeSelf());
}

TEST_F(Swipe, ReleaseStopsDrivingAndTheNextSwipeStartsAtEight) {
    start();
    // A speed other than 8, so that the reset on release can be told from the value set here.
    HoleController& h = probe(3.0f);
    pressAndHold(40, 0);
    EXPECT_NEAR(body->velocity().x, 3.0f, 1e-3f) << "the first swipe runs at the scene's speed";
    play("0 up 540 500\n");
    game->step(2);
    EXPECT_FALSE(h.isSwiping);
    EXPECT_EQ(h.direction, (Vec3{}));
    EXPECT_EQ(h.currentSwipeDelta, (Vec2{}));
    EXPECT_FLOAT_EQ(h.movementSpeed, 8.0f);
    EXPECT_NEAR(body->velocity().x, 3.0f, 1e-3f) << "the object coasts: nothing drives or stops it";
    pressAndHold(40, 0);
    EXPECT_NEAR(body->velocity().x, 8.0f, 1e-3f);
}

TEST_F(Swipe, PressAndReleaseInOneFrameEndsNotSwiping) {
    start();
    HoleController& h = probe(3.0f);
    play("0 down 500 500\n0 up 560 500\n");
    game->step(2);
    EXPECT_TRUE(GameManager::Instance->isGameStarted);
    EXPECT_FALSE(h.isSwiping);
    EXPECT_EQ(h.currentSwipeDelta, (Vec2{}));
    // The change from 3 to 8 shows that the release was handled, and isSwiping being false shows
    // that it was handled after the press.
    EXPECT_FLOAT_EQ(h.movementSpeed, 8.0f);
}

// The speed rule, step by step: below the cap it gains acceleration·f; above it, it is cut
// back to the cap (so it may pass the cap by one step's gain).
TEST_F(Swipe, SpeedGrowsByAccelerationAndIsCutBackToTheCap) {
    struct Case {
        const char* name;
        float start, maxSpeed, acceleration;
        std::vector<float> expected;  // after each driving step, f = 0.02
    };
    // One step gains 10 * 0.02 = 0.2. From 5 the speed goes 5.2, 5.4, 5.6; that is above 5.5 and
    // is cut to it. Exactly 5.5 is not above the cap, so the next step gains again and gives 5.7.
    const Case cases[] = {
        {"accelerates past the cap, then is cut", 5.0f, 5.5f, 10.0f, {5.2f, 5.4f, 5.6f, 5.5f, 5.7f, 5.5f}},
        {"no acceleration keeps the speed", 4.0f, 10.0f, 0.0f, {4.0f, 4.0f, 4.0f}},
        {"a start above the cap drops on the first step", 12.0f, 6.0f, 10.0f, {6.0f, 6.2f, 6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        HoleController& h = probe(c.start, c.maxSpeed, c.acceleration);
        // Held but not yet driving: the dead zone keeps the speed where it is.
        pressAndHold(10, 0, 0.2);
        ASSERT_FLOAT_EQ(h.movementSpeed, c.start);
        // Now the pointer is far out; drive the steps by hand so each one is counted.
        h.currentSwipeDelta = {60.0f, 0.0f};
        h.direction = {1.0f, 0.0f, 0.0f};
        ASSERT_FLOAT_EQ(engine().clock().fixedDeltaTimeSec, 0.02f);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // No frame runs between these calls, so the pointer held at 10 pixels cannot overwrite
            // the delta set by hand.
            h.onPhysicsStep();
            EXPECT_NEAR(h.movementSpeed, c.expected[i], 1e-4f) << "step " << i + 1;
            EXPECT_NEAR(body->velocity().x, c.expected[i], 1e-3f);
        }
        game.reset();
    }
}

TEST_F(Swipe, HeadingBlendsByDirectionSmoothingAndZeroSmoothingStopsTheObject) {
    start();
    HoleController& h = probe(8.0f, 100.0f, 0.0f, 0.25f);
    pressAndHold(10, 0, 0.2);
    h.currentSwipeDelta = {0.0f, 60.0f};
    h.direction = {0.0f, 1.0f, 0.0f};
    h.onPhysicsStep();
    EXPECT_NEAR(h.moveDirection.z, 0.25f, 1e-6f);
    h.onPhysicsStep();
    // The second step closes a quarter of what is left: 0.25 + 0.75 * 0.25 = 0.4375. The heading
    // is not scaled back to length 1, so the velocity is 8 * 0.4375 = 3.5.
    EXPECT_NEAR(h.moveDirection.z, 0.25f + 0.75f * 0.25f, 1e-6f);
    EXPECT_NEAR(body->velocity().z, 8.0f * h.moveDirection.z, 1e-4f);

    h.directionSmoothing = 0.0f;
    h.moveDirection = {};
    // With a share of 0 the heading stays at zero, and the step writes that zero over the 3.5 the
    // body still had.
    h.onPhysicsStep();
    EXPECT_EQ(h.moveDirection, (Vec3{}));
    EXPECT_NEAR(body->velocity().length(), 0.0f, 1e-6f) << "a swipe then sets the velocity to zero";
}

TEST_F(Swipe, GameOverFreezesTheBodyAndStopsReadingThePointer) {
    start();
    HoleController& h = probe();
    pressAndHold(40, 0);
    ASSERT_GT(body->velocity().x, 1.0f);
    GameManager::Instance->isGameOver = true;
    // The finger is still down from pressAndHold, so if it were read, this move would change the
    // delta to (0, 60).
    play("0 move 500 560\n");
    stepFor(0.3);
    EXPECT_NEAR(body->velocity().length(), 0.0f, 1e-5f);
    EXPECT_TRUE(body->freezeAll());
    EXPECT_EQ(h.currentSwipeDelta, (Vec2{40.0f, 0.0f})) << "the pointer steps no longer run";
}

TEST_F(Swipe, PositionIsClampedToTheLocalBoxEveryFrame) {
    start();
    HoleController& h = probe();
    struct Case {
        Vec3 placed, expected;
    };
    // The box runs from -50 to 50 in x and from -2.5 to 21 in z, while y is left alone. The third
    // case lies inside and must come back unchanged.
    const Case cases[] = {
        {{80.0f, 5.0f, 30.0f}, {50.0f, 5.0f, 21.0f}},
        {{-80.0f, 5.0f, -10.0f}, {-50.0f, 5.0f, -2.5f}},
        {{10.0f, 5.0f, 3.0f}, {10.0f, 5.0f, 3.0f}},
    };
    body->setKinematic(true);  // held where it is put, so only the clamp moves it
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.placed.x) + ", " + std::to_string(c.placed.z));
        h.object().setLocalPosition(c.placed);
        game->step();
        const Vec3 p = h.object().localPosition();
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
    }
}

}  // namespace
}  // namespace tq::test
