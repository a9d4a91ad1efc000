/*
 * Draws numbers from one engine; an empty range returns low without a draw, so it does not advance
 * the sequence.
 */
#include "platform/core/Random.h"

namespace tq {

int Random::range(int low, int high) {
    if (high <= low) return low;
    // The distribution includes both ends, hence high - 1: range(0, 3) gives 0, 1 or 2.
    std::uniform_int_distribution<int> d(low, high - 1);
    return d(engine_);
}

float Random::rangeFloat(float low, float high) {
    if (high <= low) return low;
    std::uniform_real_distribution<float> d(low, high);
    return d(engine_);
}

float Random::value() { return rangeFloat(0.0f, 1.0f); }

}  // namespace tq
