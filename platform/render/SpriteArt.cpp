/*
 * Turns a sprite name into an RGBA picture without image files. drawSprite hands the name to
 * drawKnown, which parses it into a kind of picture, a number or a colour and calls the matching
 * draw function; a name it can't place becomes a striped tile marked as not known. The draw
 * functions describe shapes as signed distance functions in pixels, combine them, and paint them
 * one over the other on a float canvas that is turned into bytes at the end. Later fills cover
 * earlier ones, so the order runs from shadow through outline and body to highlights. Nothing here
 * changes shared state: each picture has its own canvas, and equal names give equal colours.
 */
#include "platform/render/SpriteArt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <string>

#include "platform/core/Math.h"
#include "platform/render/Graphics.h"

namespace tq {

// Packs the bytes with red in the highest eight bits and alpha in the lowest. Coordinates outside
// the bitmap read as fully transparent, so callers may probe past the edge.
uint32_t SpriteBitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // The casts come before the multiplication so that the index is worked out in size_t and not
    // in int.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return (uint32_t{rgba[i]} << 24) | (uint32_t{rgba[i + 1]} << 16) | (uint32_t{rgba[i + 2]} << 8) |
           rgba[i + 3];
}

namespace {

// ---------------------------------------------------------------- small 2D vector maths
float dot2(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float len2(Vec2 a) { return std::sqrt(dot2(a, a)); }
// As y grows downwards, a positive angle turns clockwise on screen: {0, -62} turned by 45 degrees
// becomes about {43.8, -43.8}, up and to the right.
Vec2 rotate(Vec2 p, float deg) {
    const float c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// Signed distances in pixels (negative inside). Bitmap space: y grows downwards.
using Sdf = std::function<float(Vec2)>;

// The shape functions capture by value, so the returned closure stays valid after its arguments
// are gone and can be copied into larger shapes.
Sdf circle(Vec2 c, float r) {
    return [=](Vec2 p) { return len2(p - c) - r; };
}
Sdf ellipse(Vec2 c, Vec2 radii) {
    // Not exact, close enough for small features.
    return [=](Vec2 p) {
        // The point is scaled so that the ellipse becomes a unit circle, and the result is scaled
        // back by the smaller radius. Along the longer axis this reads too small: with radii {86,
        // 18}, a point 10 px past the long tip gives (96 / 86 - 1) * 18, about 2.1. Soft edges
        // therefore spread wider at the long ends.
        const Vec2 q{(p.x - c.x) / radii.x, (p.y - c.y) / radii.y};
        return (len2(q) - 1.0f) * std::min(radii.x, radii.y);
    };
}
Sdf roundBox(Vec2 c, Vec2 half, float radius) {
    return [=](Vec2 p) {
        // The radius is held to the smaller half side, so a caller may ask for more than fits and
        // get fully round ends. drawPill relies on this.
        const float r = std::min({radius, half.x, half.y});
        const Vec2 q{std::fabs(p.x - c.x) - half.x + r, std::fabs(p.y - c.y) - half.y + r};
        const Vec2 m{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
        // The first term is the distance from outside, corners included, and the second is the
        // negative depth inside; at least one of them is zero at any point.
        return len2(m) + std::min(std::max(q.x, q.y), 0.0f) - r;
    };
}
Sdf segment(Vec2 a, Vec2 b, float radius) {
    return [=](Vec2 p) {
        const Vec2 pa = p - a, ba = b - a;
        // Clamping the projection to 0..1 keeps the nearest point between the ends, which gives
        // round caps. The floor on the divisor turns a segment of no length into a circle instead
        // of dividing by zero.
        const float h = std::clamp(dot2(pa, ba) / std::max(1e-6f, dot2(ba, ba)), 0.0f, 1.0f);
        return len2(pa - ba * h) - radius;
    };
}
// The thickness is the full width of the band, half on either side of r: r = 34 with thickness 16
// covers radii 26 to 42.
Sdf ring(Vec2 c, float r, float thickness) {
    return [=](Vec2 p) { return std::fabs(len2(p - c) - r) - thickness * 0.5f; };
}
// Needs at least one corner, since v[0] is read unconditionally. Corners may run in either
// direction and the outline may be concave, because the sign comes from counting edge crossings.
Sdf polygon(std::vector<Vec2> v) {
    return [v = std::move(v)](Vec2 p) {
        // Distances are compared as squares, so there is one square root per point however many
        // edges there are.
        float d = dot2(p - v[0], p - v[0]);
        float s = 1.0f;
        for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            const Vec2 e = v[j] - v[i], w = p - v[i];
            const Vec2 b = w - e * std::clamp(dot2(w, e) / std::max(1e-6f, dot2(e, e)), 0.0f, 1.0f);
            d = std::min(d, dot2(b, b));
            // An edge counts as crossed when p lies between its end heights and on the matching
            // side. One end is tested with >= and the other with <, so a corner shared by two
            // edges isn't counted twice. An odd number of crossings leaves s at -1, which means
            // inside.
            const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
        }
        return s * std::sqrt(d);
    };
}
// Gives 2 * points corners that alternate between the outer and inner radius, 180 / points degrees
// apart (36 for five points). The -90 puts the first tip straight up when rotDeg is 0.
std::vector<Vec2> starPoints(Vec2 c, float outer, float inner, int points, float rotDeg) {
    std::vector<Vec2> v;
    for (int i = 0; i < points * 2; ++i) {
        const float a =
            (rotDeg - 90.0f + 180.0f * static_cast<float>(i) / static_cast<float>(points)) * kDegToRad;
        const float r = (i % 2 == 0) ? outer : inner;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}
Sdf star(Vec2 c, float outer, float inner, int points = 5, float rotDeg = 0) {
    return polygon(starPoints(c, outer, inner, points, rotDeg));
}
Sdf unite(Sdf a, Sdf b) {
    return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
// Keeps the part of a that lies outside b: negating b swaps its inside and outside, and the larger
// value wins.
Sdf cut(Sdf a, Sdf b) {
    return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
// Negative only where both shapes are. Outside a corner formed by the two, max gives less than the
// true distance, so growing such a shape pushes that corner out further than its sides.
Sdf meet(Sdf a, Sdf b) {
    return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
// Lowering the distance by px moves the edge outwards by about that much. Painting the grown shape
// first and the plain one over it is how the pictures get their outlines.
Sdf grow(Sdf a, float px) {
    return [=](Vec2 p) { return a(p) - px; };
}
// Moves the shape by moving the sample point the other way, so a positive y lowers the shape on
// screen.
Sdf shift(Sdf a, Vec2 by) {
    return [=](Vec2 p) { return a(p - by); };
}
// The half-plane below the line y = y0 (larger y), as a distance.
Sdf below(float y0) {
    return [=](Vec2 p) { return y0 - p.y; };
}
Sdf above(float y0) {
    return [=](Vec2 p) { return p.y - y0; };
}

// ---------------------------------------------------------------- colours and raster
struct Rgba {
    // Straight colour, not multiplied by alpha, with channels from 0 to 1. Raster's blending and
    // finish depend on this form.
    float r = 0, g = 0, b = 0, a = 1;
};
// Colour channels are given as 0..255, but alpha is already 0..1.
constexpr Rgba rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
Rgba mix(Rgba a, Rgba b, float t) {
    // The clamp makes gradients hold their end colours beyond their range instead of running past
    // them.
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
Rgba shade(Rgba c, float f) {
    // f < 1 darkens, f > 1 lightens towards white.
    if (f <= 1.0f) return {c.r * f, c.g * f, c.b * f, c.a};
    // The amount above 1 is the share of the way to white: a channel of 0.6 with f = 1.25 becomes
    // 0.6 + 0.4 * 0.25 = 0.7. From f = 2 upwards the colour is pure white. Alpha is kept in both
    // branches.
    const float t = std::min(1.0f, f - 1.0f);
    return mix(c, {1, 1, 1, c.a}, t);
}

using Paint = std::function<Rgba(Vec2)>;
Paint flat(Rgba c) {
    return [=](Vec2) { return c; };
}
// The top colour holds at y0 and the bottom one at y1, in canvas pixels, so callers pass the
// shape's own vertical extent. The floor of 1 keeps an empty range from dividing by zero.
Paint vertical(Rgba top, Rgba bottom, float y0, float y1) {
    return [=](Vec2 p) { return mix(top, bottom, (p.y - y0) / std::max(1.0f, y1 - y0)); };
}
Paint radial(Rgba inner, Rgba outer, Vec2 c, float r) {
    return [=](Vec2 p) { return mix(inner, outer, len2(p - c) / std::max(1.0f, r)); };
}

// A canvas of straight-alpha float pixels, rows from the top down, that starts fully transparent.
// Each fill blends over what is there already; keeping floats until finish avoids rounding to
// bytes after every layer.
class Raster {
public:
    Raster(int w, int h)
        : w_(w), h_(h), px_(static_cast<size_t>(w) * static_cast<size_t>(h), Rgba{0, 0, 0, 0}) {}
    int width() const { return w_; }
    int height() const { return h_; }
    Vec2 center() const { return {w_ * 0.5f, h_ * 0.5f}; }

    // Paints over everything the shape covers; softPx widens the edge (blur for shadows).
    void fill(const Sdf& sdf, const Paint& paint, float softPx = 0.7f) {
        // Half the width of the soft edge. The floor of 0.5 keeps the edge at least one pixel
        // wide, so shapes stay smooth even when a caller asks for less.
        const float soft = std::max(0.5f, softPx);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                // Sampling is at pixel centres, so whole coordinates fall between pixels, and a
                // shape centred at 128 on a 256 px canvas comes out symmetrical.
                const Vec2 p{x + 0.5f, y + 0.5f};
                const float d = sdf(p);
                if (d >= soft) continue;
                // Cover is 1 at d = -soft, a half on the edge and 0 at d = soft. With soft = 0.7
                // and d = 0.35 it is 0.5 - 0.35 / 1.4 = 0.25.
                const float cover = std::clamp(0.5f - d / (2.0f * soft), 0.0f, 1.0f);
                if (cover <= 0) continue;
                Rgba s = paint(p);
                // Cover scales the paint's own alpha, so edges and translucent paints go through
                // the same blend.
                s.a *= cover;
                over(px_[static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)], s);
            }
    }

    // Copies the canvas into bytes in the R, G, B, A order that SpriteBitmap::pixel reads. The
    // border and the known flag are only passed on; they don't affect the pixels.
    SpriteBitmap finish(int borderPx, bool known = true) const {
        SpriteBitmap b;
        b.width = w_;
        b.height = h_;
        b.borderPx = borderPx;
        b.known = known;
        b.rgba.resize(px_.size() * 4);
        auto to8 = [](float v) {
            // Clamped first so that the cast to a byte can't wrap, then rounded to the nearest
            // value: 0.5 becomes 128.
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        };
        for (size_t i = 0; i < px_.size(); ++i) {
            b.rgba[i * 4 + 0] = to8(px_[i].r);
            b.rgba[i * 4 + 1] = to8(px_[i].g);
            b.rgba[i * 4 + 2] = to8(px_[i].b);
            b.rgba[i * 4 + 3] = to8(px_[i].a);
        }
        return b;
    }

private:
    // Source-over blending for straight alpha. The weighted sum is divided by the new alpha, so a
    // faint colour over an empty pixel keeps its full hue instead of darkening towards the
    // transparent black beneath.
    static void over(Rgba& d, const Rgba& s) {
        const float a = s.a + d.a * (1.0f - s.a);
        // With almost no alpha the division below would blow up, so the pixel goes back to
        // transparent.
        if (a <= 1e-6f) {
            d = {0, 0, 0, 0};
            return;
        }
        d.r = (s.r * s.a + d.r * d.a * (1.0f - s.a)) / a;
        d.g = (s.g * s.a + d.g * d.a * (1.0f - s.a)) / a;
        d.b = (s.b * s.a + d.b * d.a * (1.0f - s.a)) / a;
        // Alpha is written last because the three lines above still need the old value.
        d.a = a;
    }

    int w_, h_;
    std::vector<Rgba> px_;
};

const Rgba kInk = rgb(58, 40, 74);  // outlines
const Rgba kShadow = rgb(30, 20, 50, 0.30f);

// A filled shape the house way: soft drop shadow, thick outline, vertical gradient, a gloss.
void badge(Raster& r, const Sdf& shape, Rgba top, Rgba bottom, float outlinePx, Rgba outline, float shadowPx,
           float y0, float y1, bool gloss = true) {
    // The shadow is taken from the outlined shape, not the bare one, so that it shows past the
    // outline. Its offset also sets its blur: 8 px down gives a softness of 4.8.
    if (shadowPx > 0) r.fill(shift(grow(shape, outlinePx), {0, shadowPx}), flat(kShadow), shadowPx * 0.6f);
    if (outlinePx > 0) r.fill(grow(shape, outlinePx), flat(outline));
    r.fill(shape, vertical(top, bottom, y0, y1));
    if (gloss) {
        const float h = y1 - y0;
        // The gloss is centred on the canvas and not on the shape, so it suits shapes placed in
        // the middle. For an emoji with y0 = 16 and y1 = 232 it sits at y = 63.5. Meeting it with
        // the shape keeps it from spilling over the outline.
        r.fill(meet(shape, ellipse({r.width() * 0.5f, y0 + h * 0.22f}, {r.width() * 0.38f, h * 0.16f})),
               flat(rgb(255, 255, 255, 0.28f)), 2.0f);
    }
}

// ---------------------------------------------------------------- colour words
std::optional<Rgba> colorWord(std::string_view w) {
    struct Entry {
        std::string_view word;
        Rgba color;
    };
    static const std::array kWords{
        Entry{"red", rgb(239, 71, 84)},     Entry{"orange", rgb(255, 146, 48)},
        Entry{"yellow", rgb(255, 211, 64)}, Entry{"green", rgb(88, 196, 88)},
        Entry{"teal", rgb(48, 196, 182)},   Entry{"blue", rgb(64, 146, 240)},
        Entry{"purple", rgb(150, 96, 230)}, Entry{"pink", rgb(255, 112, 178)},
        Entry{"white", rgb(250, 250, 250)}, Entry{"grey", rgb(160, 160, 172)},
        Entry{"gray", rgb(160, 160, 172)},  Entry{"dark", rgb(60, 50, 80)},
        Entry{"gold", rgb(255, 196, 40)},
    };
    // Words must match exactly, in lower case. A miss returns nothing, which lets the caller treat
    // the whole sprite name as unknown.
    for (const Entry& e : kWords)
        if (e.word == w) return e.color;
    return std::nullopt;
}

// The 32-bit FNV-1a hash, where overflow wraps by design. Reading unsigned chars keeps bytes above
// 127 from being sign-extended. Its result is the same on every run, which std::hash doesn't
// promise.
uint32_t hashName(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

Rgba hashedColor(std::string_view name) {
    static const std::array kHues{rgb(239, 71, 84),  rgb(255, 146, 48), rgb(88, 196, 88),  rgb(48, 196, 182),
                                  rgb(64, 146, 240), rgb(150, 96, 230), rgb(255, 112, 178)};
    // The same name picks the same colour each time, though different names can share one of the
    // seven.
    return kHues[hashName(name) % kHues.size()];
}

// ---------------------------------------------------------------- pictures
SpriteBitmap drawButton(Rgba c) {
    Raster r(128, 128);
    // The lip is the face's shape moved 8 px down. Painted first and darker, it stays visible only
    // as a strip under the face, which makes the button look raised.
    const Sdf lip = roundBox({64, 68}, {54, 50}, 32);
    const Sdf face = roundBox({64, 60}, {54, 50}, 32);
    r.fill(shift(grow(lip, 5), {0, 5}), flat(kShadow), 4);
    r.fill(grow(lip, 5), flat(shade(c, 0.45f)));
    r.fill(lip, flat(shade(c, 0.7f)));
    r.fill(face, vertical(shade(c, 1.25f), c, 10, 110));
    r.fill(meet(face, ellipse({64, 30}, {44, 14})), flat(rgb(255, 255, 255, 0.30f)), 2);
    return r.finish(48);
}

SpriteBitmap drawPanel(Rgba c) {
    Raster r(128, 128);
    const Sdf box = roundBox({64, 62}, {54, 54}, 38);
    r.fill(shift(grow(box, 6), {0, 6}), flat(kShadow), 5);
    r.fill(grow(box, 6), flat(shade(c, 0.35f)));
    r.fill(box, vertical(shade(c, 1.1f), shade(c, 0.9f), 8, 116));
    return r.finish(52);
}

SpriteBitmap drawPill(Rgba top, Rgba bottom, Rgba outline, float outlinePx, bool glossy) {
    Raster r(128, 64);
    // The body shrinks by the outline, so the outlined pill has the same outer size whatever the
    // outline: x from 2 to 126, y from 2 to 62. With a 5 px outline the half size is {57, 25}, and
    // roundBox brings the radius of 30 down to 25.
    const Sdf pill = roundBox({64, 32}, {62 - outlinePx, 30 - outlinePx}, 30);
    if (outlinePx > 0) r.fill(grow(pill, outlinePx), flat(outline));
    r.fill(pill, vertical(top, bottom, 2, 62));
    if (glossy) r.fill(meet(pill, roundBox({64, 20}, {52, 6}, 6)), flat(rgb(255, 255, 255, 0.35f)), 1.5f);
    return r.finish(31);
}

SpriteBitmap drawCircle(Rgba fill, float outlinePx, Rgba outline, int size = 128) {
    Raster r(size, size);
    const float c = size * 0.5f;
    // The outline is a full disc under the fill, not a ring, so a translucent fill such as the
    // page dot's lets it show through. The 1 px margin leaves room for the soft edge.
    if (outlinePx > 0) r.fill(circle({c, c}, c - 1), flat(outline));
    r.fill(circle({c, c}, c - 1 - outlinePx), flat(fill));
    return r.finish(0);
}

SpriteBitmap drawCoin() {
    Raster r(256, 256);
    const Vec2 c{128, 124};
    r.fill(circle({128, 134}, 118), flat(kShadow), 6);
    r.fill(circle(c, 118), flat(rgb(150, 90, 10)));
    r.fill(circle(c, 110), vertical(rgb(255, 214, 90), rgb(226, 140, 20), 14, 234));
    // This gradient runs dark to light, opposite to the rim's, so the inner disc looks pressed in.
    r.fill(circle(c, 86), vertical(rgb(240, 160, 30), rgb(255, 220, 100), 38, 210));
    r.fill(grow(star(c, 64, 28), 5), flat(rgb(170, 100, 10)));
    r.fill(star(c, 64, 28), vertical(rgb(255, 250, 200), rgb(255, 210, 80), 60, 190));
    r.fill(meet(circle(c, 110), ellipse({104, 64}, {60, 26})), flat(rgb(255, 255, 255, 0.45f)), 3);
    return r.finish(0);
}

SpriteBitmap drawStarBurst() {
    Raster r(256, 256);
    const Vec2 c = r.center();
    // The paint reaches zero alpha at the disc's own radius, so the halo fades out without a
    // visible edge.
    r.fill(circle(c, 120), radial(rgb(255, 250, 200, 0.9f), rgb(255, 200, 60, 0.0f), c, 120), 2);
    r.fill(star(c, 124, 58, 12), radial(rgb(255, 255, 240), rgb(255, 190, 40, 0.85f), c, 124));
    r.fill(star(c, 70, 32, 5), radial(rgb(255, 255, 255), rgb(255, 230, 120), c, 70));
    return r.finish(0);
}

SpriteBitmap drawSlot() {
    Raster r(256, 256);
    const Sdf box = roundBox({128, 122}, {112, 112}, 46);
    // The badge's own gloss is off because the inner well is painted next and would cover part of
    // it; the highlight is added last instead and lies across both.
    badge(r, box, rgb(140, 110, 250), rgb(90, 60, 200), 9, kInk, 8, 10, 234, false);
    r.fill(roundBox({128, 126}, {86, 86}, 32), vertical(rgb(70, 44, 160), rgb(110, 84, 230), 40, 212));
    r.fill(star({128, 126}, 44, 20), flat(rgb(255, 255, 255, 0.22f)));
    r.fill(meet(box, ellipse({128, 36}, {86, 18})), flat(rgb(255, 255, 255, 0.3f)), 2);
    return r.finish(0);
}

SpriteBitmap drawRays() {
    Raster r(512, 512);
    const Vec2 c = r.center();
    constexpr int kRays = 12;
    // Twelve wedges of 30 degrees, each holding one ray.
    const float wedge = 2.0f * kPi / kRays;
    r.fill(
        [=](Vec2 p) {
            const Vec2 d = p - c;
            const float rad = len2(d);
            if (rad > 250.0f) return rad - 250.0f;
            // atan2 gives -pi to pi; adding pi keeps the value from being negative, so fmod
            // returns a position within the wedge.
            float a = std::atan2(d.y, d.x) + kPi;
            a = std::fmod(a, wedge);
            // Negative within a quarter wedge of the middle line, so each ray spans 15 degrees and
            // so does the gap beside it.
            const float off = std::fabs(a - wedge * 0.5f) - wedge * 0.25f;
            // The angle times the radius is an arc length in pixels, which keeps the edge equally
            // soft along the ray.
            return off * std::max(rad, 1.0f);
        },
        [=](Vec2 p) { return rgb(255, 250, 220, 0.75f * std::max(0.0f, 1.0f - len2(p - c) / 250.0f)); },
        1.0f);
    return r.finish(0);
}

SpriteBitmap drawSpinner() {
    Raster r(256, 256);
    const Vec2 c = r.center();
    constexpr int kDots = 10;
    for (int i = 0; i < kDots; ++i) {
        // Dots run clockwise from the right, growing from radius 10 to 20 and becoming more
        // opaque. The largest ends up next to the smallest, and that jump gives the spinner its
        // head and tail.
        const float a = 2.0f * kPi * static_cast<float>(i) / kDots;
        const Vec2 p{c.x + 88 * std::cos(a), c.y + 88 * std::sin(a)};
        const float t = static_cast<float>(i) / (kDots - 1);
        const float radius = 10.0f + 10.0f * t;
        r.fill(circle(p, radius + 4), flat(rgb(120, 60, 20, 0.25f + 0.6f * t)));
        r.fill(circle(p, radius), flat(mix(rgb(255, 200, 120, 0.35f), rgb(255, 120, 40), t)));
    }
    return r.finish(0);
}

SpriteBitmap drawGradient(Rgba top, Rgba bottom) {
    Raster r(16, 256);
    // A constant distance far below -soft covers each pixel fully. Sixteen columns are enough
    // because the colour varies only with y.
    r.fill([](Vec2) { return -10.0f; }, vertical(top, bottom, 0, 256));
    return r.finish(0);
}

// Ball n of the shop, centred at c with radius R, with the colours and pattern of its
// material, so the picture and the ball in play read as the same ball.
void paintBall(Raster& r, int n, Vec2 c, float R) {
    // Colours, pattern and gloss come from the material with this number, so a change to the
    // material shows up here too.
    const Material m = materialByName("Materials/ball-" + std::to_string(n));
    const Rgba a{m.color.r, m.color.g, m.color.b, 1}, b{m.secondColor.r, m.secondColor.g, m.secondColor.b, 1};
    const float k = R / 106.0f;  // the pattern's sizes were tuned at R = 106
    r.fill(ellipse({c.x, c.y + R * 1.08f}, {R * 0.75f, R * 0.13f}), flat(kShadow), 6 * k);
    // The 7 px outline isn't scaled by k, so it is equally thick on the large ball and on the
    // small one in an item icon.
    r.fill(circle(c, R + 7), flat(shade(a, 0.35f)));
    r.fill(circle(c, R), flat(a));
    // The pattern, bent a little over the sphere.
    Sdf pattern;
    switch (m.pattern) {
        case SurfacePattern::Stripes:
            pattern = [=](Vec2 p) {
                const float y = (p.y - c.y) / R;
                // The squared term bends the stripes so that their ends sit higher than their
                // middle.
                const float bend = y + 0.25f * ((p.x - c.x) / R) * ((p.x - c.x) / R);
                // Adding 10.5 keeps fmod's input positive on the canvases used here and puts a
                // stripe through the centre. A stripe fills 0.4 of a period of R / 3: at R = 106
                // that is about 14 px in every 35.
                const float band = std::fabs(std::fmod(bend * 3.0f + 10.5f, 1.0f) - 0.5f) - 0.2f;
                return band * R / 3.0f;
            };
            break;
        case SurfacePattern::Dots:
            pattern = [=](Vec2 p) {
                const float cell = 56.0f * k;
                // The added 1000 cells are a whole number of periods, so they don't move the grid;
                // they only keep fmod's input positive left of and above the centre. Four cells
                // meet at the ball's centre, so the nearest dots lie diagonally around it.
                const Vec2 q{std::fmod(p.x - c.x + 1000.0f * cell, cell) - cell * 0.5f,
                             std::fmod(p.y - c.y + 1000.0f * cell, cell) - cell * 0.5f};
                return len2(q) - 13.0f * k;
            };
            break;
        case SurfacePattern::Checks:
            pattern = [=](Vec2 p) {
                // floor, unlike a plain cast, keeps the cells on both sides of zero apart; a cast
                // would merge them into one double-width cell.
                const int ix = static_cast<int>(std::floor((p.x - c.x) / (44.0f * k))),
                          iy = static_cast<int>(std::floor((p.y - c.y) / (44.0f * k)));
                // Only the sign carries meaning. With the default softness of 0.7, -1 means full
                // cover and 1 means none, so the squares have hard edges.
                return ((ix + iy) & 1) ? -1.0f : 1.0f;
            };
            break;
        case SurfacePattern::Swirl:
            pattern = [=](Vec2 p) {
                const Vec2 d = p - c;
                // Adding the radius to the angle winds the arms into a spiral. The factor 3 below
                // gives three arms, and since it is whole, the jump in atan2 leaves no seam.
                const float ang = std::atan2(d.y, d.x) + len2(d) / (40.0f * k);
                return std::sin(ang * 3.0f) * 12.0f * k;
            };
            break;
        case SurfacePattern::Plain:
            break;
    }
    // A plain material leaves the function empty, and calling an empty std::function throws, so
    // the test is needed. The meet clips the pattern to the ball.
    if (pattern) r.fill(meet(circle(c, R), pattern), flat(b));
    // Light from the upper left: darken towards the lower right rim, then a highlight.
    r.fill(circle(c, R), [=](Vec2 p) {
        const Vec2 d = (p - Vec2{c.x - 30, c.y - 36}) * (1.0f / (R * 1.6f));
        // No darkening within 0.56 R of the light point (about 59 px at R = 106), then a steady
        // rise, capped at 0.55 so that the ball's colours still show at the rim.
        return rgb(20, 10, 40, std::clamp(len2(d) - 0.35f, 0.0f, 0.55f));
    });
    r.fill(ellipse({c.x - 36 * k, c.y - 44 * k}, {30 * k, 20 * k}), flat(rgb(255, 255, 255, 0.55f + 0.3f * m.gloss)),
           8 * k);
}

SpriteBitmap drawBall(int n) {
    Raster r(256, 256);
    paintBall(r, n, {128, 122}, 106);
    return r.finish(0);
}

// The shop's cards: a rounded card with a shadow and an outline.
void card(Raster& r, Rgba top, Rgba bottom, float outlinePx, Rgba outline) {
    // Sized from the canvas, with more room below than above for the shadow: at 192 px the box
    // runs from y = 10 to 174.
    const Sdf box = roundBox({r.width() * 0.5f, r.height() * 0.5f - 4}, {r.width() * 0.5f - 12, r.height() * 0.5f - 14},
                             r.width() * 0.18f);
    badge(r, box, top, bottom, outlinePx, outline, 6, 10, static_cast<float>(r.height() - 16), false);
}

// A locked cell or item: a grey card with a gold lock.
SpriteBitmap drawLockedCard() {
    Raster r(192, 192);
    card(r, rgb(176, 180, 196), rgb(120, 124, 146), 6, kInk);
    // above(86) keeps the upper part of the ring as the shackle, and the body starts at y = 80, so
    // the cut ends are hidden. Uniting both before growing gives one outline with no line at the
    // joint.
    const Sdf lock = unite(roundBox({96, 112}, {40, 32}, 10), meet(ring({96, 80}, 25, 12), above(86)));
    r.fill(shift(grow(lock, 5), {0, 4}), flat(kShadow), 3);
    r.fill(grow(lock, 5), flat(kInk));
    r.fill(lock, vertical(rgb(255, 226, 100), rgb(230, 160, 30), 54, 144));
    r.fill(roundBox({96, 114}, {6, 12}, 5), flat(kInk));
    return r.finish(0);
}

// The mark on the chosen ball's cell: a thick gold frame with a check badge at the top right.
SpriteBitmap drawSelectedFrame() {
    Raster r(192, 192);
    const Sdf outer = roundBox({96, 96}, {90, 90}, 36), inner = roundBox({96, 96}, {76, 76}, 26);
    // The middle is cut out and stays transparent, so whatever lies behind the frame shows
    // through. Growing the result outlines its outer and its inner edge.
    const Sdf frame = cut(outer, inner);
    r.fill(grow(frame, 3), flat(kInk));
    r.fill(frame, vertical(rgb(255, 236, 120), rgb(240, 160, 20), 6, 186));
    const Vec2 b{156, 36};
    r.fill(circle(b, 30), flat(kInk));
    r.fill(circle(b, 25), flat(rgb(88, 196, 88)));
    r.fill(unite(segment({b.x - 12, b.y + 1}, {b.x - 3, b.y + 10}, 5), segment({b.x - 3, b.y + 10}, {b.x + 13, b.y - 9}, 5)),
           flat(rgb(255, 255, 255)));
    return r.finish(0);
}

// The shuffle's glow behind a cell: a soft warm halo.
SpriteBitmap drawGlow() {
    Raster r(192, 192);
    r.fill(circle({96, 96}, 92), radial(rgb(255, 250, 190, 0.95f), rgb(255, 190, 40, 0.0f), {96, 96}, 92), 4);
    r.fill(grow(star({96, 96}, 88, 40, 8), 0), flat(rgb(255, 255, 230, 0.35f)), 6);
    return r.finish(0);
}

// Item k (1..9) of item-shop panel p (1..2) is ball 9 (p - 1) + (k - 1): its icon is that
// ball on a card, light when unlocked, gold with a check when it is the chosen one.
SpriteBitmap drawItemIcon(int ball, bool chosen) {
    Raster r(192, 192);
    if (chosen)
        card(r, rgb(255, 236, 140), rgb(250, 176, 40), 8, rgb(120, 70, 10));
    else
        card(r, rgb(255, 255, 255), rgb(222, 226, 240), 6, kInk);
    // The ball goes on before the check badge, which overlaps its upper right.
    paintBall(r, ball, {96, 88}, 60);
    if (chosen) {
        const Vec2 b{154, 40};
        r.fill(circle(b, 26), flat(kInk));
        r.fill(circle(b, 21), flat(rgb(88, 196, 88)));
        r.fill(unite(segment({b.x - 10, b.y + 1}, {b.x - 2, b.y + 9}, 4), segment({b.x - 2, b.y + 9}, {b.x + 11, b.y - 8}, 4)),
               flat(rgb(255, 255, 255)));
    }
    return r.finish(0);
}

// Face features on a 256 px emoji centred at (128, 124).
SpriteBitmap drawEmoji(std::string_view face) {
    Raster r(256, 256);
    const Vec2 c{128, 124};
    const bool angry = face == "angry";
    const Rgba top = angry ? rgb(255, 140, 90) : rgb(255, 226, 90);
    const Rgba bottom = angry ? rgb(230, 60, 50) : rgb(255, 170, 30);
    badge(r, circle(c, 108), top, bottom, 7, rgb(140, 80, 10), 8, 16, 232);
    const Rgba ink = rgb(70, 40, 20);
    const Rgba mouthRed = rgb(180, 40, 60);
    // The part of a ring below y = 140, shared by several faces. Where above is used in place of
    // below, the upper part gives closed eyes or a turned-down mouth.
    const Sdf smile = meet(ring({128, 118}, 58, 14), below(140));
    auto eyes = [&](float ry) {
        r.fill(ellipse({90, 100}, {13, ry}), flat(ink));
        r.fill(ellipse({166, 100}, {13, ry}), flat(ink));
        r.fill(circle({94, 92}, 4), flat(rgb(255, 255, 255)));
        r.fill(circle({170, 92}, 4), flat(rgb(255, 255, 255)));
    };
    if (face == "laugh") {
        r.fill(meet(ring({90, 104}, 16, 9), above(104)), flat(ink));
        r.fill(meet(ring({166, 104}, 16, 9), above(104)), flat(ink));
        const Sdf mouth = meet(circle({128, 140}, 54), below(140));
        r.fill(grow(mouth, 5), flat(ink));
        r.fill(mouth, flat(mouthRed));
        r.fill(meet(mouth, circle({128, 196}, 30)), flat(rgb(255, 120, 130)));
    } else if (face == "cool") {
        const Sdf glasses =
            unite(unite(roundBox({90, 100}, {34, 20}, 12), roundBox({166, 100}, {34, 20}, 12)),
                  segment({90, 92}, {166, 92}, 5));
        r.fill(glasses, vertical(rgb(40, 40, 60), rgb(10, 10, 20), 80, 120));
        r.fill(segment({72, 92}, {86, 92}, 3), flat(rgb(255, 255, 255, 0.5f)));
        r.fill(smile, flat(ink));
    } else if (face == "love") {
        for (float x : {90.0f, 166.0f}) {
            const Sdf heart = unite(unite(circle({x - 11, 96}, 13), circle({x + 11, 96}, 13)),
                                    polygon({{x - 23, 101}, {x + 23, 101}, {x, 126}}));
            r.fill(heart, vertical(rgb(255, 90, 120), rgb(220, 30, 70), 82, 126));
        }
        r.fill(smile, flat(ink));
    } else if (face == "wow") {
        eyes(18);
        r.fill(ring({128, 168}, 20, 10), flat(ink));
        r.fill(circle({128, 168}, 15), flat(mouthRed));
    } else if (face == "sad" || face == "cry" || angry) {
        eyes(angry ? 12 : 16);
        // Sets which way the brows lean. At 1 the inner ends drop (the left brow runs from y = 66
        // to 82); at -1 they rise (from 86 to 70).
        const float tilt = angry ? 1.0f : -1.0f;
        r.fill(segment({70, 76 - 10 * tilt}, {108, 76 + 6 * tilt}, 6), flat(ink));
        r.fill(segment({186, 76 - 10 * tilt}, {148, 76 + 6 * tilt}, 6), flat(ink));
        r.fill(meet(ring({128, 206}, 46, 13), above(192)), flat(ink));
        if (face == "cry") {
            const Sdf tear = unite(circle({86, 150}, 12), polygon({{75, 146}, {97, 146}, {86, 120}}));
            r.fill(grow(tear, 3), flat(rgb(40, 90, 180)));
            r.fill(tear, vertical(rgb(160, 220, 255), rgb(60, 150, 240), 120, 162));
        }
    } else {
        // Of the faces emojiFace can return, only "happy" ends up here.
        eyes(18);
        r.fill(smile, flat(ink));
    }
    return r.finish(0);
}

SpriteBitmap drawBanner(Rgba c) {
    Raster r(512, 176);
    const Rgba dark = shade(c, 0.6f);
    for (float dir : {-1.0f, 1.0f}) {
        const float x0 = 256 + dir * 200, x1 = 256 + dir * 252;
        // The outer edge is notched 22 px inwards. For dir = -1 the corners run the other way
        // round, which polygon accepts.
        const Sdf tail = polygon({{x0, 58}, {x1, 58}, {x1 - dir * 22, 100}, {x1, 142}, {x0, 142}});
        r.fill(shift(grow(tail, 5), {0, 6}), flat(kShadow), 4);
        r.fill(grow(tail, 5), flat(kInk));
        r.fill(tail, flat(dark));
    }
    // Painted after the tails so that it covers their inner ends: the body spans x = 50 to 462,
    // and the tails begin at 56 and 456.
    const Sdf body = roundBox({256, 80}, {206, 56}, 22);
    badge(r, body, shade(c, 1.2f), c, 6, kInk, 7, 24, 136);
    return r.finish(0);
}

// Icons: a white glyph with a dark outline, so the image colour tints them.
SpriteBitmap drawIcon(std::string_view name) {
    Raster r(192, 192);
    const Vec2 c = r.center();
    // Starts empty and is called by badge at the end, so each branch has to set it.
    Sdf g;
    Rgba top = rgb(255, 255, 255), bottom = rgb(226, 226, 236);
    if (name == "restart") {
        // A ring with a gap at the top right, and the arrow head at the gap.
        const Sdf arc = cut(ring(c, 54, 22), polygon({{c.x, c.y}, {c.x + 90, c.y - 90}, {c.x, c.y - 90}}));
        g = unite(arc, polygon({{c.x - 6, c.y - 90}, {c.x + 36, c.y - 54}, {c.x - 6, c.y - 18}}));
    } else if (name == "skip") {
        g = unite(polygon({{34, 46}, {100, 96}, {34, 146}}), polygon({{92, 46}, {158, 96}, {92, 146}}));
    } else if (name == "next") {
        g = unite(polygon({{44, 42}, {128, 96}, {44, 150}}), roundBox({142, 96}, {12, 54}, 6));
    } else if (name == "play") {
        g = polygon({{58, 36}, {150, 96}, {58, 156}});
    } else if (name == "home") {
        g = unite(polygon({{96, 28}, {164, 92}, {28, 92}}),
                  cut(roundBox({96, 122}, {50, 44}, 6), roundBox({96, 146}, {14, 26}, 4)));
    } else if (name == "settings") {
        Sdf gear = circle(c, 52);
        // The tooth is modelled around the origin, and each copy moves the sample point back to
        // it. Its centre lies 62 px out, so it reaches from 48 to 76 and overlaps the 52 px disc.
        const Sdf tooth = roundBox({0, 0}, {12, 14}, 4);
        for (int i = 0; i < 8; ++i) {
            const float a = 45.0f * static_cast<float>(i);
            const Vec2 d = rotate({0, -62}, a);
            // rotate(p - c - d, -a) with its sine and cosine taken once, not per pixel.
            const float cs = std::cos(-a * kDegToRad), sn = std::sin(-a * kDegToRad);
            gear = unite(gear, [=](Vec2 p) {
                const Vec2 q = p - c - d;
                return tooth({cs * q.x - sn * q.y, sn * q.x + cs * q.y});
            });
        }
        // The hole is cut after the teeth are joined on, from the finished gear.
        g = cut(gear, circle(c, 22));
    } else if (name == "sound" || name == "music") {
        if (name == "sound") {
            g = unite(polygon({{30, 74}, {62, 74}, {104, 38}, {104, 154}, {62, 118}, {30, 118}}),
                      meet(unite(ring({104, 96}, 34, 12), ring({104, 96}, 62, 12)),
                           [](Vec2 p) { return 116.0f - p.x; }));
        } else {
            g = unite(
                unite(ellipse({70, 140}, {28, 22}), roundBox({94, 88}, {7, 56}, 4)),
                unite(polygon({{94, 32}, {150, 52}, {150, 80}, {94, 60}}), ellipse({128, 124}, {26, 20})));
            g = unite(g, roundBox({148, 78}, {7, 46}, 4));
        }
    } else if (name == "vibration") {
        g = unite(roundBox(c, {30, 56}, 10),
                  unite(segment({36, 66}, {36, 126}, 6), segment({156, 66}, {156, 126}, 6)));
    } else if (name == "shop") {
        g = unite(roundBox({96, 116}, {60, 50}, 12), meet(ring({96, 66}, 30, 12), above(70)));
        top = rgb(255, 240, 200);
    } else if (name == "key") {
        g = unite(cut(circle({62, 96}, 38), circle({62, 96}, 16)),
                  unite(roundBox({124, 96}, {50, 10}, 4),
                        unite(roundBox({150, 114}, {8, 14}, 2), roundBox({170, 110}, {8, 10}, 2))));
        top = rgb(255, 226, 100);
        bottom = rgb(230, 160, 30);
    } else if (name == "lock") {
        g = unite(roundBox({96, 120}, {54, 44}, 12), meet(ring({96, 76}, 34, 16), above(84)));
    } else if (name == "check") {
        g = unite(segment({48, 100}, {82, 134}, 16), segment({82, 134}, {148, 60}, 16));
    } else if (name == "close") {
        g = unite(segment({56, 56}, {136, 136}, 16), segment({136, 56}, {56, 136}, 16));
    } else if (name == "video") {
        g = unite(roundBox({84, 96}, {56, 40}, 12), polygon({{126, 96}, {168, 62}, {168, 130}}));
    } else if (name == "arrow-left" || name == "arrow-right") {
        g = unite(polygon({{34, 96}, {96, 40}, {96, 152}}), roundBox({124, 96}, {40, 20}, 6));
        // Mirrors the left arrow about the middle of the 192 px canvas. The lambda takes its copy
        // of g before the assignment, so it calls the old shape and not itself.
        if (name == "arrow-right") g = [g](Vec2 p) { return g({192 - p.x, p.y}); };
    } else if (name == "star") {
        g = star(c, 80, 36);
        top = rgb(255, 236, 120);
        bottom = rgb(255, 170, 30);
    } else if (name == "gift") {
        g = unite(roundBox({96, 124}, {58, 42}, 8), roundBox({96, 72}, {66, 14}, 6));
        g = unite(g, unite(ellipse({74, 44}, {22, 14}), ellipse({118, 44}, {22, 14})));
        top = rgb(255, 120, 150);
        bottom = rgb(220, 60, 100);
    } else {  // hand: a pointing hand, finger up
        g = unite(roundBox({104, 132}, {42, 40}, 18), segment({86, 40}, {86, 112}, 14));
        g = unite(g, segment({62, 120}, {46, 96}, 13));
        top = rgb(255, 236, 214);
        bottom = rgb(246, 200, 170);
    }
    badge(r, g, top, bottom, 8, kInk, 6, 20, 172, false);
    return r.finish(0);
}

SpriteBitmap drawFallback(std::string_view name) {
    Raster r(128, 128);
    const Rgba c = hashedColor(name);
    const Sdf box = roundBox({64, 62}, {54, 54}, 26);
    badge(r, box, shade(c, 1.2f), c, 5, kInk, 5, 8, 116, false);
    // Diagonal stripes: x + y repeats every 32, and the 10 units around the middle of each period
    // are painted. The meet keeps them inside the tile.
    r.fill(meet(box, [](Vec2 p) { return std::fabs(std::fmod(p.x + p.y, 32.0f) - 16.0f) - 5.0f; }),
           flat(rgb(255, 255, 255, 0.18f)));
    return r.finish(0, false);
}

// substr stops at the end of a short name, so a name shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<int> ballNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "ShopItems/ball-";
    if (!startsWith(name, kPrefix)) return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size());
    int n = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must use up the whole rest of the name and lie below kBallMaterialCount: "3x", a
    // missing number and "-1" are all turned down.
    if (ec != std::errc{} || end != digits.data() + digits.size() || n < 0 || n >= kBallMaterialCount)
        return std::nullopt;
    return n;
}

// "item-P-K" and "item-P-K-chosen" (P 1..2, K 1..9): the ball number and whether chosen.
std::optional<std::pair<int, bool>> itemIcon(std::string_view name) {
    // The length test comes first because characters 5 to 7 are read next. "item-locked" passes it
    // but fails on the dash at position 6, so drawKnown can still match it by name.
    if (!startsWith(name, "item-") || name.size() < 8) return std::nullopt;
    const char p = name[5], k = name[7];
    if (name[6] != '-' || p < '1' || p > '2' || k < '1' || k > '9') return std::nullopt;
    const std::string_view rest = name.substr(8);
    if (!rest.empty() && rest != "-chosen") return std::nullopt;
    // For "item-2-3-chosen" this gives 9 * 1 + 2 = 11 and true.
    return std::pair{9 * (p - '1') + (k - '1'), !rest.empty()};
}

// The order matters: numbered emoji names index into this list, and the first entry is the face
// for plain "emoji".
constexpr std::array<std::string_view, 8> kFaces{"happy", "laugh", "cool", "love",
                                                 "wow",   "sad",   "cry",  "angry"};
// Names must be listed here to reach drawIcon, whose last branch would draw a hand for anything
// else. "coin" is the exception: drawKnown answers "icon-coin" earlier with the full coin.
constexpr std::array<std::string_view, 21> kIcons{
    "restart",   "skip",       "next",        "home", "settings", "sound", "music",
    "vibration", "shop",       "key",         "lock", "check",    "close", "play",
    "video",     "arrow-left", "arrow-right", "star", "coin",     "hand",  "gift"};

// The face an emoji name asks for, or nothing.
std::optional<std::string_view> emojiFace(std::string_view name) {
    if (name == "emoji") return kFaces[0];
    if (!startsWith(name, "emoji-")) return std::nullopt;
    const std::string_view rest = name.substr(6);
    for (std::string_view f : kFaces)
        if (rest == f) return f;
    int n = -1;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec == std::errc{} && end == rest.data() + rest.size() && n >= 0)
        return kFaces[static_cast<size_t>(n) % kFaces.size()];
    return std::nullopt;
}

// Colour of "<prefix>" or "<prefix>-<colour word>"; nothing for another suffix.
std::optional<Rgba> prefixedColor(std::string_view name, std::string_view prefix, Rgba byDefault) {
    if (name == prefix) return byDefault;
    // The dash is required, so "buttons" doesn't count as a button. "button-red" goes on to the
    // colour table.
    if (!startsWith(name, prefix) || name.size() <= prefix.size() || name[prefix.size()] != '-')
        return std::nullopt;
    return colorWord(name.substr(prefix.size() + 1));
}

std::optional<SpriteBitmap> drawKnown(std::string_view name) {
    // Tests run from special names to general ones, and the first match wins. An empty result
    // means the name is unknown; it isn't an error.
    if (auto n = ballNumber(name)) return drawBall(*n);
    if (auto item = itemIcon(name)) return drawItemIcon(item->first, item->second);
    if (name == "item-locked" || name == "shop-cell-locked") return drawLockedCard();
    if (name == "shop-cell-selected") return drawSelectedFrame();
    if (name == "shop-cell-glow") return drawGlow();
    if (name == "Star-Coin" || name == "icon-coin") return drawCoin();
    if (name == "star-blust") return drawStarBurst();
    if (name == "puzzle-game-slot") return drawSlot();
    if (name == "loading-spinner") return drawSpinner();
    if (name == "loading-background") return drawGradient(rgb(255, 255, 255), rgb(236, 214, 226));
    if (name == "progress-fill")
        return drawPill(rgb(140, 236, 110), rgb(60, 170, 60), rgb(0, 0, 0, 0), 0, true);
    if (name == "progress-back")
        return drawPill(rgb(40, 30, 60, 0.55f), rgb(40, 30, 60, 0.40f), rgb(255, 255, 255), 5, false);
    if (name == "pill") return drawPill(rgb(255, 255, 255), rgb(236, 236, 244), rgb(0, 0, 0, 0), 0, false);
    if (name == "ray" || name == "rays") return drawRays();
    if (name == "circle") return drawCircle(rgb(255, 255, 255), 0, {});
    if (name == "page-dot") return drawCircle(rgb(255, 255, 255, 0.55f), 6, kInk, 64);
    if (name == "page-dot-active") return drawCircle(rgb(255, 210, 60), 6, kInk, 64);
    if (name == "slider-knob") return drawCircle(rgb(255, 255, 255), 6, kInk, 64);
    if (name == "white") {
        Raster r(8, 8);
        r.fill([](Vec2) { return -10.0f; }, flat(rgb(255, 255, 255)));
        return r.finish(0);
    }
    if (name == "hand") return drawIcon("hand");
    if (startsWith(name, "icon-")) {
        const std::string_view icon = name.substr(5);
        for (std::string_view known : kIcons)
            if (icon == known) return drawIcon(icon);
        // Ends the search here, so an unlisted icon name goes straight to the fallback tile.
        return std::nullopt;
    }
    if (auto face = emojiFace(name)) return drawEmoji(*face);
    // These two come before the general banner test because "win" and "lose" aren't colour words
    // and would be turned down there.
    if (name == "banner-win") return drawBanner(rgb(255, 186, 40));
    if (name == "banner-lose") return drawBanner(rgb(226, 70, 80));
    if (auto c = prefixedColor(name, "banner", rgb(64, 146, 240))) return drawBanner(*c);
    if (auto c = prefixedColor(name, "button", rgb(88, 196, 88))) return drawButton(*c);
    if (auto c = prefixedColor(name, "panel", rgb(250, 250, 250))) return drawPanel(*c);
    return std::nullopt;
}

}  // namespace

bool isKnownSprite(std::string_view name) {
    // Ball and emoji names are settled by parsing alone, as drawKnown gives a picture for each of
    // them. Other names are drawn in full and the picture is thrown away.
    if (ballNumber(name) || emojiFace(name)) return true;
    // Drawing is cheap enough for a yes/no answer outside the frame loop.
    return drawKnown(name).has_value();
}

SpriteBitmap drawSprite(std::string_view name) {
    // The move hands over the pixel buffer; returning *s by itself would copy it.
    if (auto s = drawKnown(name)) return std::move(*s);
    return drawFallback(name);
}

// The date and time at which this source was compiled, so the text changes when it is rebuilt. It
// is a string literal, and the view stays valid for the whole run.
std::string_view spriteArtBuild() { return __DATE__ " " __TIME__; }

}  // namespace tq
