#pragma once
// Easing curves: pure functions from the fraction of a tween's time that has passed to the
// fraction of the way its value has gone. Every curve gives exactly 0 at 0 and exactly 1 at
// 1, so a tween lands on its target value without rounding drift.
#include <cmath>

#include "platform/core/Math.h"

namespace tq {

enum class Ease {
    Default,  // the tween facility's default: the same curve as OutQuad
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    OutCubic,
    InOutSine,
    OutBack,  // overshoots by about 10% before settling
};

// t is clamped to [0, 1]. The result stays in [0, 1] for every curve except OutBack.
inline float ease(Ease e, float t) {
    // NaN fails both comparisons; treat it as the start.
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (e) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::Default:
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::OutCubic: {
            float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutSine:
            return 0.5f * (1.0f - std::cos(kPi * t));
        case Ease::OutBack: {
            constexpr float kOvershoot = 1.70158f;
            float u = t - 1.0f;
            return 1.0f + (kOvershoot + 1.0f) * u * u * u + kOvershoot * u * u;
        }
    }
    return t;
}

}  // namespace tq
