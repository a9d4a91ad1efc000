#pragma once
// The one shared random source. Seeded once (--seed) so headless runs repeat exactly.
#include <cstdint>
#include <random>

namespace tq {

class Random {
public:
    explicit Random(uint64_t seed = 1) : engine_(seed) {}

    void seed(uint64_t s) { engine_.seed(s); }
    // Uniform integer in [low, high); returns low when the range is empty.
    int range(int low, int high);
    // Uniform float in [low, high].
    float rangeFloat(float low, float high);
    // Uniform float in [0, 1].
    float value();

private:
    std::mt19937_64 engine_;
};

}  // namespace tq
