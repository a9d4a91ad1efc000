// Tweens driven by a real engine's frame loop: timing, landing, loops, sequences, and the
// lifetime rules (targets that die, kills from callbacks).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Tween.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"

namespace tq {
namespace {

// The fixture drives a real Engine by hand: time moves only when a test calls frames() or
// engine.frame(), so each expected value follows from a frame count and a step length, not from
// the speed of the machine. Callbacks made by mark() and markTimed() append to events, which lets
// a test check both which callbacks ran and in what order.
class TweenTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not the order written here. The engine's
    // initializer dereferences prefs and takes log and random, so these three must stay declared
    // above engine; they are then also destroyed after it.
    TweenTest()
        : log(false),
          prefs(Preferences::inMemory(log)),
          engine(Engine::Services{log, random, *prefs}, "", {}) {
        // The tween manager reports refused calls and failed callbacks to this log, and the tests
        // look for those messages with log.contains().
        tweens().setLog(&log);
    }

    TweenManager& tweens() { return engine.tweens(); }
    SceneObject* make(const std::string& name, SceneObject* parent = nullptr) {
        return engine.scene().createObject(name, parent);
    }
    // dt values below are powers of two where exact times matter, so the clock has no rounding.
    void frames(int n, double dtSec = 0.125) {
        // With the default step of 0.125 s, eight frames make exactly one second, so frames(4)
        // reaches the end of a 0.5 s tween without any rounding.
        for (int i = 0; i < n; ++i) engine.frame(dtSec);
    }
    // The text is copied into the returned function, so it may be called long after the argument
    // is gone. The fixture itself is captured by pointer, so the function must not be called after
    // the test ends.
    std::function<void()> mark(std::string what) {
        return [this, what] { events.push_back(what); };
    }
    std::function<void()> markTimed(std::string what) {
        return [this, what] { events.push_back(what + "@" + std::to_string(engine.clock().timeSec)); };
    }

    Log log;
    Random random{1};
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    std::vector<std::string> events;
};

// ---------------------------------------------------------------- landing and timing

// Makes a zero-length tween from its onFrame hook, as game code does.
class StartsTweenOnFrame : public Component {
public:
    std::string_view typeName() const override { return "StartsTweenOnFrame"; }
    // The hook may be called on every frame. The flag lets only the first call start a tween;
    // without it there would be a new one each frame.
    void onFrame() override {
        if (done) return;
        done = true;
        engine().tweens().moveAxisTo(&object(), Axis::Z, 55.5f, 0.0f);
    }
    bool done = false;
};

// A tween of length 0 still goes through the manager's update. Code that creates one can therefore
// attach onComplete afterwards and be sure that the callback has not been missed.
TEST_F(TweenTest, ZeroDurationLandsAtTheNextUpdateNotAtCreation) {
    SceneObject* obj = make("Tutorial");
    obj->setPosition({1, 2, 3});
    int completions = 0;
    Tween t = tweens().moveAxisTo(obj, Axis::Z, 55.5f, 0.0f).onComplete([&] { ++completions; });
    EXPECT_EQ(obj->position().z, 3.0f) << "nothing moves at creation";
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(t.isAlive());
    EXPECT_EQ(tweens().activeCount(), 1u);

    // One update is enough for landing. The axis move writes z alone, so x and y keep the 1 and 2
    // set above.
    frames(1);
    EXPECT_EQ(obj->position(), (Vec3{1, 2, 55.5f}));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.isAlive());
    frames(3);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tweens().activeCount(), 0u);

    // Made during onFrame, it lands in the same frame's tween update.
    SceneObject* other = make("Confetti");
    other->addComponent<StartsTweenOnFrame>();
    frames(1);
    EXPECT_EQ(other->position().z, 55.5f);
}

// Landing is compared with ==, not with a tolerance. The last update has to leave the target value
// itself, since start plus difference may be off by a rounding error in floats such as 56.3.
TEST_F(TweenTest, EveryMoveLandsExactlyOnItsTargetAndCompletesOnce) {
    SceneObject* parent = make("Parent");
    // The offset and scale make local and world values differ: under this parent a local x of -5.5
    // is a world x of 10 + 2 * -5.5 = -1. A tween that mixed up the two spaces would fail the
    // local axis case.
    parent->setPosition({10, 0, -3});
    parent->setLocalScale({2, 2, 2});
    struct Case {
        const char* name;
        std::function<Tween(SceneObject*)> start;
        std::function<bool(SceneObject*)> landed;
    };
    const std::vector<Case> cases = {
        {"world position",
         [&](SceneObject* o) {
             return tweens().moveTo(o, {0.1f, -0.7f, 56.3f}, 0.3f);
         },
         [](SceneObject* o) {
             return o->position() == Vec3{0.1f, -0.7f, 56.3f};
         }},
        {"local position",
         [&](SceneObject* o) {
             return tweens().moveLocalTo(o, {-5.5f, 0.3f, 0.7f}, 0.3f);
         },
         [](SceneObject* o) {
             return o->localPosition() == Vec3{-5.5f, 0.3f, 0.7f};
         }},
        {"world axis", [&](SceneObject* o) { return tweens().moveAxisTo(o, Axis::X, 0.0f, 0.3f); },
         [](SceneObject* o) { return o->position().x == 0.0f && o->position().z == 0.3f; }},
        {"local axis under a parent",
         [&](SceneObject* o) {
             o->setParent(parent, false);
             return tweens().moveLocalAxisTo(o, Axis::X, -5.5f, 0.3f);
         },
         [](SceneObject* o) { return o->localPosition().x == -5.5f; }},
        {"scale",
         [&](SceneObject* o) {
             return tweens().scaleTo(o, {0.9f, 0.9f, 1.0f}, 0.3f);
         },
         [](SceneObject* o) {
             return o->localScale() == Vec3{0.9f, 0.9f, 1.0f};
         }},
        {"uniform scale", [&](SceneObject* o) { return tweens().scaleTo(o, 0.0f, 0.25f); },
         [](SceneObject* o) { return o->localScale() == Vec3{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* o = make(c.name);
        // This start differs from every position target below, so no position case has landed
        // before it moves. Its z of 0.3 is also what the world axis case expects to find untouched
        // after moving x.
        o->setPosition({3.7f, 1.1f, 0.3f});
        int completions = 0;
        Tween t = c.start(o).onComplete([&] { ++completions; });
        // Two frames are about 0.033 s, well short of the shortest duration, 0.25 s. The 40 that
        // follow bring the total to 0.7 s, past the end of every case, so a second completion
        // would be counted too.
        frames(2, 1.0 / 60.0);
        EXPECT_FALSE(c.landed(o)) << "still on the way";
        frames(40, 1.0 / 60.0);
        EXPECT_TRUE(c.landed(o));
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(t.isAlive());
    }
}

TEST_F(TweenTest, CompletesOnTheFrameThatReachesItsDurationWhateverTheFrameRate) {
    // 1/50 s as a float is a little short of 0.02: fifty of them must still finish a 1 s tween.
    for (int fps : {30, 50, 60, 144}) {
        SCOPED_TRACE(fps);
        SceneObject* o = make("Camera");
        // The -1 shows a tween that never completed. frame is declared outside the loop because
        // the callback reads it by reference to note which frame it ran in.
        int completedAtFrame = -1;
        int frame = 0;
        tweens().moveAxisTo(o, Axis::Z, 56.0f, 1.0f).onComplete([&] { completedAtFrame = frame; });
        // The loop goes five frames beyond the expected end, so a late completion shows up as a
        // number above fps rather than as -1.
        for (frame = 1; frame <= fps + 5; ++frame) engine.frame(1.0 / fps);
        EXPECT_EQ(completedAtFrame, fps);
        EXPECT_EQ(o->position().z, 56.0f);
    }
}

// OutQuad gives 1 - (1 - t)^2. At t = 0.5 that is 0.75, so the default tween stands at 6 of 8
// while the linear one stands at 4.
TEST_F(TweenTest, DefaultEaseIsOutQuadAndLinearIsOnRequest) {
    SceneObject* a = make("Default");
    SceneObject* b = make("Linear");
    tweens().moveAxisTo(a, Axis::X, 8.0f, 1.0f);
    tweens().moveAxisTo(b, Axis::X, 8.0f, 1.0f).setEase(Ease::Linear);
    frames(4);  // half way
    EXPECT_FLOAT_EQ(a->position().x, 6.0f);
    EXPECT_FLOAT_EQ(b->position().x, 4.0f);
}

// The start value is taken when the delay ends, not when the tween is made. Other code may
// therefore move the object during the delay, and the tween goes on from there without a jump
// back.
TEST_F(TweenTest, StartValueIsReadWhenTheTweenBeginsAndDelayIsNotMovement) {
    SceneObject* o = make("Ball");
    tweens().moveAxisTo(o, Axis::X, 10.0f, 0.5f).setDelay(0.5f).setEase(Ease::Linear);
    frames(2);
    EXPECT_EQ(o->position().x, 0.0f);
    o->setPosition({4, 0, 0});  // moved by other code during the delay
    frames(2);                  // 0.5 s in: the delay has just ended
    EXPECT_EQ(o->position().x, 4.0f);
    // At 0.75 s the 0.5 s move is half done: 4 + (10 - 4) * 0.5 = 7. A start value of 0, read at
    // creation, would give 5 here.
    frames(2);
    EXPECT_FLOAT_EQ(o->position().x, 7.0f);
    frames(2);
    EXPECT_EQ(o->position().x, 10.0f);
}

// Deactivating the parent does not pause the child's tween. Code that hides a panel and wants its
// tweens to stop has to kill them.
TEST_F(TweenTest, KeepsRunningOnAnInactiveObject) {
    SceneObject* panel = make("Panel");
    SceneObject* img = make("Emoji", panel);
    tweens().moveLocalAxisTo(img, Axis::Y, 2.0f, 0.5f);
    panel->setActive(false);
    frames(4);
    EXPECT_EQ(img->localPosition().y, 2.0f);
}

// ---------------------------------------------------------------- loops

TEST_F(TweenTest, LoopsRestartYoyoAndIncremental) {
    // Each list holds 13 values: three cycles of four 0.25 s frames, and one more frame to show
    // that the final value stays. Restart reads 0 at frames 4 and 8, where a new cycle begins, but
    // 1 at frame 12, where none follows.
    struct Case {
        LoopType type;
        const char* name;
        std::vector<float> xs;  // after each 0.25 s frame
    };
    // Exactly on a cycle boundary the value shows the next cycle's start; the very end shows
    // the last cycle's end.
    const std::vector<Case> cases = {
        {LoopType::Restart, "restart", {.25f, .5f, .75f, 0, .25f, .5f, .75f, 0, .25f, .5f, .75f, 1, 1}},
        {LoopType::Yoyo, "yoyo", {.25f, .5f, .75f, 1, .75f, .5f, .25f, 0, .25f, .5f, .75f, 1, 1}},
        {LoopType::Incremental,
         "incremental",
         {.25f, .5f, .75f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 2.5f, 2.75f, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* o = make(c.name);
        int completions = 0;
        Tween t = tweens().moveLocalAxisTo(o, Axis::X, 1.0f, 1.0f).setEase(Ease::Linear).setLoops(3, c.type);
        t.onComplete([&] { ++completions; });
        std::vector<float> xs;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            // Before the seventh frame, six frames or 1.5 s have passed, so one 1 s cycle is
            // complete and the second is half way.
            if (i == 6) {
                EXPECT_EQ(t.completedLoops(), 1);
            }
            frames(1, 0.25);
            xs.push_back(o->localPosition().x);
        }
        // Quarters are exact in binary and the ease is linear, so the whole list can be compared
        // without a tolerance.
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(completions, 1);
    }
}

TEST_F(TweenTest, EndlessLoopsNeverComplete) {
    SceneObject* o = make("Hand");
    int completions = 0;
    Tween t = tweens().moveLocalAxisTo(o, Axis::X, 5.5f, 0.5f).setLoops(-1, LoopType::Yoyo).onComplete([&] {
        ++completions;
    });
    // 200 frames of 0.125 s are 25 s, which is 50 cycles of 0.5 s. Each pair of yoyo cycles goes
    // out and back, so after 50 the hand is at 0 again.
    frames(200);
    EXPECT_TRUE(t.isAlive());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(t.completedLoops(), 50);
    EXPECT_EQ(o->localPosition().x, 0.0f) << "an even number of yoyo halves ends at the start";
}

// ---------------------------------------------------------------- rotation

float angleBetween(Quat a, Quat b) {
    // A quaternion and its negative stand for the same rotation, so the sign of the dot product is
    // dropped. Without that, two equal rotations could read as 360 degrees apart.
    float d = std::fabs(a.normalized().dot(b.normalized()));
    // Rounding can push the dot product slightly above 1, where acos returns NaN. Capping it at 1
    // makes equal rotations come out as 0.
    return 2.0f * std::acos(std::min(1.0f, d)) * kRadToDeg;
}

// Shortest picks the smaller arc, while FullTurn takes the given angle literally. From 0 to 270,
// the shortest way is -90, so half way is -45, read as 315; the full turn is at 135 by then.
TEST_F(TweenTest, RotationShortestWayVersusFullTurn) {
    struct Case {
        const char* name;
        Vec3 target;
        RotateMode mode;
        float zAtHalf;  // local z angle half way, degrees in [0, 360)
    };
    const std::vector<Case> cases = {
        {"shortest to 270 goes back 90", {0, 0, 270}, RotateMode::Shortest, 315},
        {"full turn to 270 goes forward 270", {0, 0, 270}, RotateMode::FullTurn, 135},
        {"full turn to -360 passes half way round", {0, 0, -360}, RotateMode::FullTurn, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* o = make(c.name);
        tweens().rotateLocalTo(o, c.target, 1.0f, c.mode).setEase(Ease::Linear);
        frames(4);
        EXPECT_NEAR(o->localEulerAngles().z, c.zAtHalf, 0.01f);
        frames(4);
        // The end is compared as a rotation, because 270 and -90 degrees are the same pose. The
        // -360 case ends in the pose it began with, so only its half way check proves that it
        // turned.
        EXPECT_LT(angleBetween(o->localRotation(), Quat::fromEuler(c.target)), 0.01f);
    }
}

// Each incremental cycle begins where the last one ended. The check at 5.5 s falls 1.5 s into the
// second 4 s cycle, so it covers a cycle boundary as well.
TEST_F(TweenTest, FullTurnWithIncrementalLoopsSpinsSteadily) {
    SceneObject* ray = make("ray");
    tweens()
        .rotateLocalTo(ray, {0, 0, -360}, 4.0f, RotateMode::FullTurn)
        .setEase(Ease::Linear)
        .setLoops(-1, LoopType::Incremental);
    // -90 degrees a second: after 5.5 s the rays stand at -495, that is 225.
    frames(44);
    EXPECT_NEAR(ray->localEulerAngles().z, 225.0f, 0.05f);
}

// The target is in world space, but the parent already turns 90 degrees about y. The coin needs a
// local turn of 180 - 90 = 90 to face 180 in the world, and both values are checked.
TEST_F(TweenTest, WorldRotationUnderARotatedParent) {
    SceneObject* parent = make("Board");
    parent->setLocalEulerAngles({0, 90, 0});
    SceneObject* coin = make("Coin", parent);
    tweens().rotateTo(coin, {0, 180, 0}, 0.5f);
    frames(4);
    EXPECT_LT(angleBetween(coin->rotation(), Quat::fromEuler({0, 180, 0})), 0.01f);
    EXPECT_LT(angleBetween(coin->localRotation(), Quat::fromEuler({0, 90, 0})), 0.01f);
}

// ---------------------------------------------------------------- UI parts

TEST_F(TweenTest, RectAnchoredPositionAndImageFade) {
    SceneObject* shop = make("shopPanelUI");
    Rect* rect = shop->addComponent<Rect>();
    rect->anchoredPosition = {0, -4800};
    Image* img = shop->addComponent<Image>();
    img->setColor({0.2f, 0.4f, 0.6f, 1.0f});

    tweens().anchorTo(rect, {0, 0}, 0.25f);
    // 0.2 s is not a whole number of 0.125 s frames. The fade ends within the second frame, at
    // 0.25 s, and must still land on 0.7 without overshooting.
    tweens().fadeTo(img, 0.7f, 0.2f);
    frames(1);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, -4800.0f * 0.25f) << "half way with the default ease";
    frames(1);
    EXPECT_EQ(rect->anchoredPosition, (Vec2{0, 0}));
    EXPECT_EQ(img->color(), (Color{0.2f, 0.4f, 0.6f, 0.7f})) << "only alpha fades";

    // The first 0.5 s cycle goes up and the second comes back. At the boundary after four frames,
    // the second cycle's start is the first one's end, so y reads 300.
    tweens().anchorAxisTo(rect, Axis::Y, 300.0f, 0.5f).setLoops(2, LoopType::Yoyo);
    frames(4);
    EXPECT_EQ(rect->anchoredPosition, (Vec2{0, 300}));
    frames(4);
    EXPECT_EQ(rect->anchoredPosition, (Vec2{0, 0}));

    // A request that makes no sense does not throw. It is logged and returns a dead handle, on
    // which further calls are ignored.
    EXPECT_FALSE(tweens().anchorAxisTo(rect, Axis::Z, 1.0f, 1.0f).isAlive());
    EXPECT_TRUE(log.contains("tween: an anchored position has no z"));
}

// ---------------------------------------------------------------- sequences

TEST_F(TweenTest, SequenceWithLeadingPauseRunsStepsAndCallbacksInOrder) {
    SceneObject* o = make("Hand");
    Sequence seq = tweens().sequence();
    // prependInterval shifts everything already placed by 0.5 s, although it is called near the
    // end of the chain. "start" moves from 0 to 0.5, the step from 0-0.5 to 0.5-1.0, "mid" from
    // 0.25 to 0.75 and "end" from 0.5 to 1.0.
    seq.appendCallback(markTimed("start"))
        .append(tweens().moveAxisTo(o, Axis::X, 1.0f, 0.5f))
        .insertCallback(0.25f, markTimed("mid"))
        .appendCallback(markTimed("end"))
        .prependInterval(0.5f)
        .onComplete(markTimed("done"));
    EXPECT_FLOAT_EQ(seq.durationSec(), 1.0f);

    frames(2);
    EXPECT_TRUE(events.empty());
    o->setPosition({5, 0, 0});  // the step reads its start when the sequence reaches it
    // The clock is now at 0.75 s, half way through the step. OutQuad has covered 0.75 of the way
    // from 5 to 1, so x is 2.
    frames(4);
    EXPECT_FLOAT_EQ(o->position().x, 5.0f + (1.0f - 5.0f) * 0.75f);
    frames(2);
    EXPECT_EQ(o->position().x, 1.0f);
    // "end" and "done" fall on the same time. Callbacks on the timeline run before the sequence's
    // own onComplete.
    EXPECT_EQ(events,
              (std::vector<std::string>{"start@0.500000", "mid@0.750000", "end@1.000000", "done@1.000000"}));
    frames(4);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_FALSE(seq.isAlive());
}

TEST_F(TweenTest, SequenceOfOnlyAPauseCompletesAfterIt) {
    Sequence wait = tweens().sequence().appendInterval(1.5f).onComplete(markTimed("counter"));
    // An empty sequence has length 0 and, like a tween of length 0, completes at the first update
    // rather than at once. Hence its time is one frame, 0.125 s.
    Sequence empty = tweens().sequence().onComplete(markTimed("empty"));
    frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"empty@0.125000"}));
    frames(11);
    EXPECT_EQ(events.back(), "counter@1.500000");
    EXPECT_FALSE(wait.isAlive());
}

TEST_F(TweenTest, LongFrameRunsEveryStepAndCallbackOfTheTimeline) {
    SceneObject* o = make("Coin");
    Sequence seq = tweens().sequence();
    seq.append(tweens().moveAxisTo(o, Axis::Y, 20.0f, 0.2f).onComplete(mark("up")))
        .appendCallback(mark("top"))
        .append(tweens().moveAxisTo(o, Axis::Y, 0.0f, 0.2f).onComplete(mark("down")))
        .onComplete(mark("done"));
    // The timeline is 0.4 s long and this frame is 1 s. The steps and callbacks passed over are
    // still run in timeline order, and a step's onComplete comes before the callback placed right
    // after it.
    frames(1, 1.0);  // one frame longer than the whole sequence
    EXPECT_EQ(events, (std::vector<std::string>{"up", "top", "down", "done"}));
    EXPECT_EQ(o->position().y, 0.0f);
}

TEST_F(TweenTest, SequenceEaseShapesTheWholeTimelineStepsKeepTheirOwn) {
    SceneObject* a = make("ballImage");
    SceneObject* b = make("other");
    // The hop: steps with the default ease, the sequence as a whole linear (its own default).
    tweens()
        .sequence()
        .append(tweens().moveAxisTo(a, Axis::Y, 20.0f, 0.5f))
        .append(tweens().moveAxisTo(a, Axis::Y, 0.0f, 0.5f));
    // A linear step inside an InQuad sequence: half the time is a quarter of the way.
    tweens()
        .sequence()
        .append(tweens().moveAxisTo(b, Axis::X, 8.0f, 1.0f).setEase(Ease::Linear))
        .setEase(Ease::InQuad);
    // At 0.25 s the first hop step is half done, and OutQuad gives 20 * 0.75 = 15. If the sequence
    // as a whole also had OutQuad, its time would be bent first and y would be about 19.7.
    frames(2);
    EXPECT_FLOAT_EQ(a->position().y, 15.0f);
    // At 0.5 s InQuad turns half the time into 0.5^2 = 0.25, so the linear step is at 8 * 0.25 =
    // 2. The hop is exactly between its two steps, at the top.
    frames(2);
    EXPECT_FLOAT_EQ(b->position().x, 2.0f);
    EXPECT_EQ(a->position().y, 20.0f);
}

TEST_F(TweenTest, SequenceRestartLoopsReplayFromTheStartValues) {
    // The hand's sweep: four moves of local x, endlessly from the beginning.
    SceneObject* hand = make("hand");
    Sequence sweep = tweens().sequence();
    for (float x : {-5.5f, 0.0f, 5.5f, 0.0f})
        sweep.append(tweens().moveLocalAxisTo(hand, Axis::X, x, 0.5f).setEase(Ease::Linear));
    // With no loop type given, each cycle restarts. The ninth value below is therefore -2.75
    // again; a yoyo would play the sweep backwards and show 2.75 there.
    sweep.setLoops(-1);
    std::vector<float> xs;
    for (int i = 0; i < 12; ++i) {
        frames(1, 0.25);
        xs.push_back(hand->localPosition().x);
    }
    EXPECT_EQ(
        xs, (std::vector<float>{-2.75f, -5.5f, -2.75f, 0, 2.75f, 5.5f, 2.75f, 0, -2.75f, -5.5f, -2.75f, 0}));

    // The box pulse: pause, shrink, grow; each cycle starts again with the pause.
    SceneObject* box = make("imgUnlocked");
    tweens()
        .sequence()
        .appendInterval(1.0f)
        .append(tweens().scaleTo(box, {0.9f, 0.9f, 1}, 0.5f))
        .append(tweens().scaleTo(box, {1, 1, 1}, 0.5f))
        .setLoops(-1);
    std::vector<float> scales;
    for (int i = 0; i < 8; ++i) {
        frames(1, 0.25);  // 2 s a cycle
        scales.push_back(box->localScale().x);
    }
    // Entry i is taken at (i + 1) * 0.25 s. Entry 0 lies in the pause, entry 4 at 1.25 s is half
    // way through the shrink, entry 6 at 1.75 s is half way through the growth, and entry 7 is the
    // end of the cycle.
    EXPECT_EQ(scales[0], 1.0f);
    EXPECT_FLOAT_EQ(scales[4], 1.0f - 0.1f * 0.75f);
    EXPECT_FLOAT_EQ(scales[6], 0.9f + 0.1f * 0.75f);
    EXPECT_EQ(scales[7], 1.0f);
    frames(5, 0.25);  // 3.25 s: the second cycle's shrink, same as the first
    EXPECT_FLOAT_EQ(box->localScale().x, 1.0f - 0.1f * 0.75f);

    // A restart puts every step back to its start, also during a leading pause.
    SceneObject* slider = make("slider");
    tweens()
        .sequence()
        .appendInterval(0.5f)
        .append(tweens().moveAxisTo(slider, Axis::X, 1.0f, 0.5f))
        .setLoops(2);
    // At 1.0 s the first cycle has just ended and the slider stands at its target. The next frame,
    // at 1.25 s, is in the second cycle's pause: x is back at 0 although the move itself does not
    // begin before 1.5 s.
    frames(4, 0.25);
    EXPECT_EQ(slider->position().x, 1.0f);
    frames(1, 0.25);
    EXPECT_EQ(slider->position().x, 0.0f);
    frames(3, 0.25);
    EXPECT_EQ(slider->position().x, 1.0f);
}

TEST_F(TweenTest, SequenceYoyoPlaysBackAndPassesCallbacksBothWays) {
    SceneObject* o = make("Emoji");
    // One pass takes 2 s, so the way back runs from 2 s to 4 s. The callback placed at 1 s is
    // passed going forward at 1 s and again going back at 2 + (2 - 1) = 3 s.
    Sequence seq = tweens().sequence();
    seq.append(tweens().moveAxisTo(o, Axis::X, 1.0f, 1.0f).setEase(Ease::Linear))
        .appendCallback(markTimed("middle"))
        .append(tweens().moveAxisTo(o, Axis::X, 2.0f, 1.0f).setEase(Ease::Linear))
        .setLoops(2, LoopType::Yoyo)
        .onComplete(markTimed("done"));
    std::vector<float> xs;
    for (int i = 0; i < 8; ++i) {
        frames(1, 0.5);
        xs.push_back(o->position().x);
    }
    EXPECT_EQ(xs, (std::vector<float>{0.5f, 1, 1.5f, 2, 1.5f, 1, 0.5f, 0}));
    EXPECT_EQ(events, (std::vector<std::string>{"middle@1.000000", "middle@3.000000", "done@4.000000"}));
}

TEST_F(TweenTest, SequenceIncrementalLoopsShiftEveryStep) {
    SceneObject* o = make("Stairs");
    tweens()
        .sequence()
        .append(tweens().moveAxisTo(o, Axis::X, 1.0f, 0.5f).setEase(Ease::Linear))
        .append(tweens().moveAxisTo(o, Axis::Y, 1.0f, 0.5f).setEase(Ease::Linear))
        .setLoops(3, LoopType::Incremental);
    // 1.25 s is a quarter into the second 1 s cycle. The x step, now shifted to run from 1 to 2,
    // is half done at 1.5, and y keeps the 1 gained in the first cycle.
    frames(5, 0.25);
    EXPECT_EQ(o->position(), (Vec3{1.5f, 1.0f, 0.0f}));
    frames(7, 0.25);
    EXPECT_EQ(o->position(), (Vec3{3.0f, 3.0f, 0.0f}));
}

TEST_F(TweenTest, NestedSequenceAndJoinedSteps) {
    SceneObject* o = make("Copy");
    Sequence inner = tweens().sequence();
    inner.append(tweens().scaleTo(o, 3.0f, 0.5f).setEase(Ease::Linear)).appendCallback(mark("inner end"));
    Sequence outer = tweens().sequence();
    // join starts the y move together with the x move, and the next append waits for the longer of
    // the two. The inner sequence therefore runs from 0.5 s to 1.0 s, and one outer cycle lasts 1
    // s.
    outer.append(tweens().moveAxisTo(o, Axis::X, 4.0f, 0.5f).setEase(Ease::Linear))
        .join(tweens().moveAxisTo(o, Axis::Y, 2.0f, 0.25f).setEase(Ease::Linear))
        .append(inner)
        .setLoops(2)
        .onComplete(mark("done"));
    frames(2);
    EXPECT_EQ(o->position(), (Vec3{2, 2, 0}));
    frames(2);
    EXPECT_EQ(o->position(), (Vec3{4, 2, 0}));
    EXPECT_EQ(o->localScale(), (Vec3{1, 1, 1})) << "the inner sequence has only just begun";
    frames(2);
    EXPECT_EQ(o->localScale(), (Vec3{2, 2, 2}));
    EXPECT_TRUE(events.empty());
    frames(2);
    EXPECT_EQ(events, (std::vector<std::string>{"inner end"}));
    // These eight frames are the whole second cycle. The inner callback runs once for each outer
    // cycle, and "done" comes only after the last one.
    frames(8);
    EXPECT_EQ(events, (std::vector<std::string>{"inner end", "inner end", "done"}));
    EXPECT_EQ(o->localScale(), (Vec3{3, 3, 3}));
}

TEST_F(TweenTest, BuildingRulesRejectWhatCannotHoldAndSayWhy) {
    SceneObject* o = make("Ball");
    Tween running = tweens().moveAxisTo(o, Axis::X, 1.0f, 1.0f);
    frames(1);
    Sequence seq = tweens().sequence();
    // Breaking a building rule does not throw: the call is logged and has no effect. The rest of
    // the test relies on this, going on to use the same handles after each refused call.
    seq.append(running);  // already begun on its own
    EXPECT_TRUE(log.contains("tween: a tween joins a sequence only once, before it begins, and while alive"));
    Tween step = tweens().moveAxisTo(o, Axis::Y, 1.0f, 0.5f);
    seq.append(step);
    Sequence other = tweens().sequence();
    other.append(step);  // already a step of seq
    EXPECT_FLOAT_EQ(other.durationSec(), 0.0f);
    step.kill();  // a step cannot be killed on its own
    EXPECT_TRUE(log.contains("tween: a step of a sequence cannot be killed on its own"));
    EXPECT_TRUE(step.isAlive());
    frames(1);
    seq.appendInterval(2.0f);  // the sequence has begun
    EXPECT_TRUE(
        log.contains("tween: steps can only be added to a sequence that has not begun and is not a step"));
    // Neither the refused tween nor the refused 2 s pause counts: the length is that of the one
    // accepted step.
    EXPECT_FLOAT_EQ(seq.durationSec(), 0.5f);
    running.setLoops(3);
    EXPECT_TRUE(log.contains("tween: loops can only be set before a tween begins or joins a sequence"));
    // Ten frames have now passed, 1.25 s. The x move, still a single 1 s pass because setLoops was
    // refused, has landed, and so has the y step.
    frames(8);
    EXPECT_EQ(o->position(), (Vec3{1, 1, 0}));
    EXPECT_FALSE(step.isAlive()) << "a step dies with its sequence";
}

// ---------------------------------------------------------------- lifetime

TEST_F(TweenTest, DestroyedTargetKillsTheTweenWithoutItsCallback) {
    SceneObject* ball = make("Ball");
    SceneObject* coin = make("Coin");
    SceneObject* keeper = make("Keeper");
    Tween shrink = tweens().scaleTo(ball, 0.0f, 0.5f).onComplete(mark("shrunk"));
    Sequence fly = tweens().sequence();
    fly.append(tweens().moveTo(coin, {0, 10, 0}, 0.5f))
        .append(tweens().moveTo(keeper, {0, 0, 5}, 0.5f))
        .appendCallback(mark("arrived"))
        .onComplete(mark("flown"));
    // The target of a step not yet reached ends the sequence before its earlier callbacks.
    SceneObject* box = make("Box");
    tweens()
        .sequence()
        .appendInterval(0.5f)
        .appendCallback(mark("pulse"))
        .append(tweens().scaleTo(box, 0.9f, 0.4f));
    frames(1);
    // Destruction happens at the end of the next frame; the tweens die at the update after.
    engine.scene().destroy(ball);
    engine.scene().destroy(coin);  // a step's target: the whole sequence goes
    engine.scene().destroy(box);
    // Ten frames are 1.25 s, longer than any of these tweens still needed. The empty event list
    // thus means that they died, not that they were still waiting for their turn.
    frames(10);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(shrink.isAlive());
    EXPECT_FALSE(fly.isAlive());
    EXPECT_EQ(tweens().activeCount(), 0u);
    EXPECT_EQ(keeper->position(), Vec3{}) << "the later step never ran";
}

class Owner : public Component {
public:
    std::string_view typeName() const override { return "Owner"; }
    int arrivals = 0;
};

// The tween's target is the camera, which stays alive, so the check for dead targets would not end
// it. linkTo adds the owner as a second lifetime to follow. It is needed wherever a callback holds
// a raw pointer to something other than the target.
TEST_F(TweenTest, LinkedOwnerEndsTheTweenSoItsCallbackNeverReachesIt) {
    SceneObject* camera = make("Main Camera");
    SceneObject* mover = make("CameraMovement");
    Owner* owner = mover->addComponent<Owner>();
    Tween t = tweens().moveAxisTo(camera, Axis::Z, 56.0f, 1.0f).linkTo(*owner).onComplete([owner] {
        ++owner->arrivals;  // would touch a freed component without the link
    });
    frames(2);
    engine.scene().destroy(mover);
    frames(10);
    EXPECT_FALSE(t.isAlive());
    EXPECT_LT(camera->position().z, 56.0f);
}

TEST_F(TweenTest, KillTweensOfATargetStopsItsMovesItsUiPartsAndSequencesUsingIt) {
    SceneObject* box = make("Box");
    SceneObject* other = make("Other");
    Rect* rect = box->addComponent<Rect>();
    Image* img = box->addComponent<Image>();
    tweens().moveAxisTo(box, Axis::X, 1.0f, 1.0f).onComplete(mark("move"));
    tweens().anchorTo(rect, {5, 5}, 1.0f);
    tweens().fadeTo(img, 0.0f, 1.0f);
    tweens()
        .sequence()
        .appendInterval(0.25f)
        .append(tweens().scaleTo(box, 2.0f, 0.5f))
        .onComplete(mark("seq"));
    Tween keep = tweens().moveAxisTo(other, Axis::X, 1.0f, 1.0f).onComplete(mark("other"));
    frames(1);
    Vec3 at = box->position();
    // The four are the move, the anchor tween, the fade and the sequence. The rect and image count
    // because they are components of the box, and the sequence counts once, although its scale
    // step had not begun.
    EXPECT_EQ(tweens().killTweensOf(*box), 4u);
    EXPECT_EQ(tweens().killTweensOf(*box), 0u);
    frames(10);
    EXPECT_EQ(box->position(), at);
    EXPECT_EQ(box->localScale(), (Vec3{1, 1, 1}));
    EXPECT_EQ(events, (std::vector<std::string>{"other"}));
    EXPECT_FALSE(keep.isAlive());
}

TEST_F(TweenTest, CallbacksMayKillAndStartTweensDuringTheUpdate) {
    SceneObject* a = make("A");
    SceneObject* b = make("B");
    SceneObject* c = make("C");
    // Declared before the first tween so that its callback can capture this handle by reference.
    // The handle is filled in afterwards, before any update can run the callback.
    Tween later;  // made after the first, so it is updated after it in the same pass
    Tween first = tweens().moveAxisTo(a, Axis::X, 1.0f, 0.125f).onComplete([&] {
        events.push_back("first");
        later.kill();
        // Made during the update: it waits for the next one, even with duration 0.
        tweens().moveAxisTo(c, Axis::X, 7.0f, 0.0f).onComplete(mark("new"));
    });
    later = tweens().moveAxisTo(b, Axis::X, 1.0f, 0.5f).onComplete(mark("later"));
    frames(1);
    EXPECT_EQ(b->position().x, 0.0f) << "killed before its turn in the same update";
    EXPECT_EQ(c->position().x, 0.0f);
    frames(1);
    EXPECT_EQ(c->position().x, 7.0f);
    EXPECT_EQ(events, (std::vector<std::string>{"first", "new"}));

    // A sequence that kills itself from its own callback stops there.
    Sequence seq = tweens().sequence();
    // The callbacks all sit at time 0 and run in the order they were added. The kill in the second
    // one cuts off the rest of the timeline and the sequence's onComplete as well.
    seq.appendCallback(mark("one"))
        .appendCallback([&] { seq.kill(); })
        .appendCallback(mark("two"))
        .append(tweens().moveAxisTo(a, Axis::Y, 3.0f, 0.25f))
        .onComplete(mark("seq done"));
    frames(4);
    EXPECT_EQ(events.back(), "one");
    EXPECT_EQ(a->position().y, 0.0f);

    // Killing everything from a callback is safe too.
    tweens().moveAxisTo(a, Axis::Z, 1.0f, 0.0f).onComplete([&] { tweens().killAll(); });
    // Made after the tween that calls killAll(), so its turn comes later in the same update. It
    // must neither move b nor run its callback.
    tweens().moveAxisTo(b, Axis::Z, 1.0f, 0.0f).onComplete(mark("after killAll"));
    frames(2);
    EXPECT_EQ(b->position().z, 0.0f);
    EXPECT_EQ(tweens().activeCount(), 0u);
}

TEST_F(TweenTest, AThrowingCallbackIsLoggedAndTheOthersStillRun) {
    SceneObject* o = make("O");
    // A std::exception is logged with its what() text, while the int thrown below has no text to
    // add. In both cases the exception stays inside the manager and does not reach engine.frame().
    tweens().moveAxisTo(o, Axis::X, 1.0f, 0.0f).onComplete([] { throw std::runtime_error("boom"); });
    tweens()
        .sequence()
        .appendCallback([] { throw 42; })
        .appendCallback(mark("next in sequence"))
        .onComplete(mark("sequence done"));
    tweens().moveAxisTo(o, Axis::Y, 1.0f, 0.0f).onComplete(mark("other"));
    frames(1);
    EXPECT_TRUE(log.contains("tween callback failed: boom"));
    EXPECT_TRUE(log.contains("tween callback failed"));
    // A failed callback counts as run, so its sequence goes on to the next callback and to its own
    // completion. "other" comes last because its tween was created last.
    EXPECT_EQ(events, (std::vector<std::string>{"next in sequence", "sequence done", "other"}));
}

TEST_F(TweenTest, HandleToAFinishedTweenIsDeadAndIgnoresCalls) {
    SceneObject* o = make("O");
    Tween t = tweens().moveAxisTo(o, Axis::X, 1.0f, 0.0f);
    frames(1);
    EXPECT_FALSE(t.isAlive());
    // Every call on a dead handle does nothing and still returns a handle, so a chain like this
    // one needs no check with isAlive() first.
    t.setEase(Ease::OutBack).setLoops(3).onComplete(mark("never")).kill();
    frames(2);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(Tween().isAlive());
    // An empty target reference gives a dead handle in place of a tween, so nothing is left for
    // the update to move.
    EXPECT_FALSE(tweens().moveTo(Ref<SceneObject>(), {1, 1, 1}, 1.0f).isAlive());
}

}  // namespace
}  // namespace tq
