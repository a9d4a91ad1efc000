#pragma once
// Reading screenshots back for pixel checks: regions in reference-screen pixels (origin at
// the bottom left, like the UI and the input script) mapped onto the picture.
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/ui/UiLayout.h"

namespace tq::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows from the top

    static std::optional<Picture> load(const std::string& file) {
        int w = 0, h = 0, n = 0;
        uint8_t* px = stbi_load(file.c_str(), &w, &h, &n, 4);
        if (!px) return std::nullopt;
        Picture p{w, h, std::vector<uint8_t>(px, px + static_cast<size_t>(w) * h * 4)};
        stbi_image_free(px);
        return p;
    }
    Rgb at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    // A reference-screen point (the picture holds the whole reference screen).
    Rgb atReference(Vec2 p) const {
        return at(static_cast<int>(p.x / kReferenceScreenWidthPx * width),
                  static_cast<int>((1.0f - p.y / kReferenceScreenHeightPx) * height));
    }
};

// Pixels of a reference-screen box, inset a little so edges do not blur the answer.
inline std::vector<Rgb> regionPixels(const Picture& pic, Vec2 refMin, Vec2 refMax,
                                     float insetFraction = 0.1f) {
    const Vec2 span = refMax - refMin;
    const Vec2 a = refMin + span * insetFraction, b = refMax - span * insetFraction;
    std::vector<Rgb> out;
    const int steps = 24;
    for (int j = 0; j <= steps; ++j)
        for (int i = 0; i <= steps; ++i)
            out.push_back(pic.atReference({a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * j / steps}));
    return out;
}

inline Rgb average(const std::vector<Rgb>& px) {
    long r = 0, g = 0, b = 0;
    for (const Rgb& p : px) r += p.r, g += p.g, b += p.b;
    const long n = std::max<long>(1, static_cast<long>(px.size()));
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

// Standard deviation of brightness: near 0 for a flat area, large for text or pictures.
inline double brightnessSpread(const std::vector<Rgb>& px) {
    double sum = 0, sq = 0;
    for (const Rgb& p : px) {
        const double l = 0.3 * p.r + 0.59 * p.g + 0.11 * p.b;
        sum += l;
        sq += l * l;
    }
    const double n = static_cast<double>(std::max<size_t>(1, px.size()));
    return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

inline int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

}  // namespace tq::test
