/*
 * Checks the easing function against one table of curves, which each test walks in full. The table
 * holds hand-worked values at a quarter, half and three quarters, and a flag that tells whether
 * the curve may step back. A new curve needs a row here to be covered by the end, clamping and
 * monotonicity tests alike.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Easing.h"

namespace tq {
namespace {

struct Curve {
    Ease ease;
    const char* name;
    bool monotonic;
    float atQuarter, atHalf, atThreeQuarters;  // known values
};

// Expected values worked out by hand from each curve's formula.
const Curve kCurves[] = {
    {Ease::Default, "Default", true, 0.4375f, 0.75f, 0.9375f},
    {Ease::Linear, "Linear", true, 0.25f, 0.5f, 0.75f},
    {Ease::InQuad, "InQuad", true, 0.0625f, 0.25f, 0.5625f},
    {Ease::OutQuad, "OutQuad", true, 0.4375f, 0.75f, 0.9375f},
    {Ease::InOutQuad, "InOutQuad", true, 0.125f, 0.5f, 0.875f},
    {Ease::OutCubic, "OutCubic", true, 0.578125f, 0.875f, 0.984375f},
    {Ease::InOutSine, "InOutSine", true, 0.1464466f, 0.5f, 0.8535534f},
    // 1 + 2.70158 u^3 + 1.70158 u^2 with u = t - 1
    {Ease::OutBack, "OutBack", false, 0.8174097f, 1.0876975f, 1.0641365f},
};

TEST(Easing, EveryCurveHitsItsEndsExactlyAndKnownMidValues) {
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        // The ends are compared without tolerance, so that an animation lands on its target and
        // not just beside it.
        EXPECT_EQ(ease(c.ease, 0.0f), 0.0f);
        EXPECT_EQ(ease(c.ease, 1.0f), 1.0f);
        EXPECT_NEAR(ease(c.ease, 0.25f), c.atQuarter, 1e-5f);
        EXPECT_NEAR(ease(c.ease, 0.5f), c.atHalf, 1e-5f);
        EXPECT_NEAR(ease(c.ease, 0.75f), c.atThreeQuarters, 1e-5f);
    }
}

TEST(Easing, InputsOutsideTheUnitRangeAreClamped) {
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ease(c.ease, -0.5f), 0.0f);
        EXPECT_EQ(ease(c.ease, 3.0f), 1.0f);
        // NaN fails every ordered comparison, so plain range checks would let it through; it has
        // to give the start value.
        EXPECT_EQ(ease(c.ease, std::nanf("")), 0.0f);
    }
}

TEST(Easing, MonotonicCurvesNeverStepBackAndStayInRange) {
    for (const Curve& c : kCurves) {
        SCOPED_TRACE(c.name);
        float prev = 0.0f;
        // The flags gather the result of 1000 samples, so a bad curve gives one failure instead of
        // hundreds.
        bool fell = false, left = false;
        for (int i = 1; i <= 1000; ++i) {
            float v = ease(c.ease, static_cast<float>(i) / 1000.0f);
            if (v < prev) fell = true;
            if (v < 0.0f || v > 1.0f) left = true;
            prev = v;
        }
        if (c.monotonic) {
            EXPECT_FALSE(fell);
            EXPECT_FALSE(left);
        } else {
            // The overshooting curve goes past 1 and comes back.
            EXPECT_TRUE(fell);
            EXPECT_TRUE(left);
        }
    }
}

}  // namespace
}  // namespace tq
