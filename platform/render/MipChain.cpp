/*
 * Builds ever smaller copies of an RGBA picture on the CPU. mipChain calls halveLevel on the
 * newest level until it is 1 x 1, and halveLevel blends four source pixels per destination pixel,
 * at places that taps works out once per column and once per row. Sizes must be at least 1, since
 * taps clamps to from - 1.
 */
#include "platform/render/MipChain.h"

#include <algorithm>
#include <cmath>

namespace tq {

namespace {

// Where each destination pixel's centre falls in the source row or column: the two source
// pixels either side of it and the weight of the second.
struct Tap {
    int a = 0, b = 0;
    int weight = 0;  // of b, in 256ths
};

std::vector<Tap> taps(int from, int to) {
    std::vector<Tap> out(static_cast<size_t>(to));
    const float scale = static_cast<float>(from) / static_cast<float>(to);
    for (int i = 0; i < to; ++i) {
        // Going from 5 pixels to 2, scale is 2.5: pixel 0 lands at 0.75 (pixels 0 and 1, weight
        // 192) and pixel 1 at 3.25 (pixels 3 and 4, weight 64).
        const float u = (static_cast<float>(i) + 0.5f) * scale - 0.5f;
        const float lo = std::floor(u);
        Tap& tap = out[static_cast<size_t>(i)];
        tap.a = std::clamp(static_cast<int>(lo), 0, from - 1);
        tap.b = std::clamp(static_cast<int>(lo) + 1, 0, from - 1);
        tap.weight = static_cast<int>(std::lround((u - lo) * 256.0f));
    }
    return out;
}

}  // namespace

MipLevel halveLevel(int w, int h, const uint8_t* rgba) {
    MipLevel m;
    m.width = std::max(1, w / 2);
    m.height = std::max(1, h / 2);
    m.rgba.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.height) * 4);
    const std::vector<Tap> xs = taps(w, m.width), ys = taps(h, m.height);
    auto at = [&](int x, int y, int c) {
        return static_cast<int>(rgba[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 +
                                     static_cast<size_t>(c)]);
    };
    // Adding 128 before the shift rounds to nearest: 10 and 13 at weight 128 give 12.
    auto lerp = [](int a, int b, int weight) { return a + (((b - a) * weight + 128) >> 8); };
    uint8_t* out = m.rgba.data();
    for (const Tap& y : ys)
        for (const Tap& x : xs)
            for (int c = 0; c < 4; ++c) {
                const int top = lerp(at(x.a, y.a, c), at(x.b, y.a, c), x.weight);
                const int bottom = lerp(at(x.a, y.b, c), at(x.b, y.b, c), x.weight);
                *out++ = static_cast<uint8_t>(std::clamp(lerp(top, bottom, y.weight), 0, 255));
            }
    return m;
}

std::vector<MipLevel> mipChain(int w, int h, const uint8_t* rgba) {
    std::vector<MipLevel> levels;
    while (w > 1 || h > 1) {
        levels.push_back(halveLevel(w, h, rgba));
        w = levels.back().width;
        h = levels.back().height;
        rgba = levels.back().rgba.data();
    }
    return levels;
}

}  // namespace tq
