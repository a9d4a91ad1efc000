/*
 * Reads and writes the state of the view components through named fields, and turns resource names
 * into materials. A material name is tried as a numbered ball, then as a colour word, and
 * otherwise gets a colour derived from its hash, so a lookup yields a usable look for unknown
 * names too. MeshRenderer keeps the name and the resolved material side by side; its colour,
 * pattern and gloss can then be overridden without changing the name.
 */
#include "platform/render/Graphics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneObject.h"

namespace tq {

void Camera::fields(FieldReader& f) {
    f.field("fovDeg", fovDeg);
    f.field("nearClip", nearClip);
    f.field("farClip", farClip);
    f.field("background", background);
}

void Light::fields(FieldReader& f) {
    f.field("color", color);
    f.field("intensity", intensity);
    f.field("fillColor", fillColor);
    f.field("skyAmbient", skyAmbient);
    f.field("groundAmbient", groundAmbient);
    f.field("skyTint", skyTint);
}

// Matches exact lower-case words. Each must agree with meshShapeName(), because
// MeshRenderer::fields() sends the shape through both.
std::optional<MeshShape> meshShapeFromName(std::string_view name) {
    if (name == "box") return MeshShape::Box;
    if (name == "sphere") return MeshShape::Sphere;
    if (name == "cylinder") return MeshShape::Cylinder;
    if (name == "plane") return MeshShape::Plane;
    if (name == "capsule") return MeshShape::Capsule;
    return std::nullopt;
}

std::string_view meshShapeName(MeshShape shape) {
    switch (shape) {
        case MeshShape::Box:
            return "box";
        case MeshShape::Sphere:
            return "sphere";
        case MeshShape::Cylinder:
            return "cylinder";
        case MeshShape::Plane:
            return "plane";
        case MeshShape::Capsule:
            return "capsule";
    }
    // Reached only by a value outside the enum, which is then named as a box.
    return "box";
}

namespace {

constexpr Color rgb(int r, int g, int b) { return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

struct NamedColor {
    std::string_view name;
    Color color;
};
// Searched in order by materialByName(). These entries use one colour for both material colours
// and a plain pattern.
constexpr std::array kCandy{
    NamedColor{"red", rgb(239, 71, 84)},     NamedColor{"orange", rgb(255, 146, 48)},
    NamedColor{"yellow", rgb(255, 211, 64)}, NamedColor{"green", rgb(96, 201, 96)},
    NamedColor{"teal", rgb(48, 196, 182)},   NamedColor{"blue", rgb(64, 146, 240)},
    NamedColor{"purple", rgb(150, 96, 230)}, NamedColor{"pink", rgb(255, 112, 178)},
    NamedColor{"white", rgb(245, 245, 240)}, NamedColor{"sand", rgb(246, 224, 178)},
    NamedColor{"wood", rgb(222, 178, 128)},  NamedColor{"dark", rgb(52, 44, 66)},
    NamedColor{"gold", rgb(255, 196, 40)},
};

// The ball shop's eighteen balls: two rows of nine, each its own colour pair and pattern.
struct BallLook {
    Color a, b;
    SurfacePattern pattern;
    float gloss;
};
// The position in this table is the N of "ball-N", so reordering rows changes what existing names
// look like. Extra rows beyond kBallMaterialCount do not compile, while missing ones would be
// filled with zero values.
constexpr std::array<BallLook, kBallMaterialCount> kBalls{{
    {rgb(239, 71, 84), rgb(255, 255, 255), SurfacePattern::Plain, 0.6f},
    {rgb(64, 146, 240), rgb(255, 255, 255), SurfacePattern::Stripes, 0.5f},
    {rgb(96, 201, 96), rgb(255, 240, 120), SurfacePattern::Dots, 0.4f},
    {rgb(255, 211, 64), rgb(255, 120, 40), SurfacePattern::Swirl, 0.5f},
    {rgb(150, 96, 230), rgb(255, 200, 255), SurfacePattern::Checks, 0.4f},
    {rgb(255, 112, 178), rgb(255, 255, 255), SurfacePattern::Dots, 0.6f},
    {rgb(48, 196, 182), rgb(20, 90, 110), SurfacePattern::Stripes, 0.5f},
    {rgb(255, 146, 48), rgb(120, 50, 20), SurfacePattern::Checks, 0.3f},
    {rgb(245, 245, 240), rgb(40, 40, 48), SurfacePattern::Checks, 0.5f},
    {rgb(52, 44, 66), rgb(255, 196, 40), SurfacePattern::Stripes, 0.7f},
    {rgb(255, 196, 40), rgb(255, 250, 200), SurfacePattern::Plain, 0.9f},
    {rgb(180, 220, 255), rgb(80, 120, 255), SurfacePattern::Swirl, 0.8f},
    {rgb(120, 220, 120), rgb(30, 110, 60), SurfacePattern::Stripes, 0.4f},
    {rgb(255, 90, 60), rgb(255, 220, 60), SurfacePattern::Swirl, 0.6f},
    {rgb(90, 60, 200), rgb(60, 220, 255), SurfacePattern::Dots, 0.7f},
    {rgb(255, 170, 200), rgb(150, 60, 120), SurfacePattern::Swirl, 0.5f},
    {rgb(60, 60, 70), rgb(239, 71, 84), SurfacePattern::Dots, 0.8f},
    {rgb(200, 230, 60), rgb(60, 130, 240), SurfacePattern::Checks, 0.6f},
}};

// The 32-bit FNV-1a hash: xor the byte, then multiply, with unsigned wraparound. Unlike std::hash,
// its result is fixed by the algorithm, so fallback colours do not vary between runs or platforms.
uint32_t hashName(std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// A bright colour from a hue in [0, 1).
Color hueColor(float hue, float saturation, float value) {
    const float h = hue * 6.0f;
    // Splits the hue circle into six sectors; i picks the sector and f is the position within it.
    // Hue 0.5 gives i = 3 and f = 0, so with saturation 0.6 and value 0.95 the result is about
    // (0.38, 0.95, 0.95), a cyan.
    const int i = static_cast<int>(std::floor(h)) % 6;
    const float f = h - std::floor(h);
    const float p = value * (1 - saturation), q = value * (1 - saturation * f),
                t = value * (1 - saturation * (1 - f));
    switch (i) {
        case 0:
            return {value, t, p, 1};
        case 1:
            return {q, value, p, 1};
        case 2:
            return {p, value, t, 1};
        case 3:
            return {p, q, value, 1};
        case 4:
            return {t, p, value, 1};
        default:
            return {value, p, q, 1};
    }
}

}  // namespace

Material materialByName(std::string_view name) {
    constexpr std::string_view kFolder = "Materials/";
    // The folder prefix is optional for balls and colour words: "red" and "Materials/red" give the
    // same material.
    std::string_view rest = name.substr(0, kFolder.size()) == kFolder ? name.substr(kFolder.size()) : name;
    if (rest.substr(0, 5) == "ball-") {
        std::string_view digits = rest.substr(5);
        int n = -1;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole remainder must be a number in range. "ball-3" gives row 3, the yellow swirl,
        // while "ball-", "ball-3x", "ball--1" and "ball-18" fall through to the hash colour.
        if (ec == std::errc{} && end == digits.data() + digits.size() && n >= 0 && n < kBallMaterialCount) {
            const BallLook& b = kBalls[static_cast<size_t>(n)];
            return {b.a, b.b, b.pattern, b.gloss, true};
        }
    }
    for (const NamedColor& c : kCandy)
        if (rest == c.name) return {c.color, c.color, SurfacePattern::Plain, 0.3f, true};
    // Hashes the full name, folder included, so an unknown name gets its own hue with and without
    // the prefix.
    const uint32_t h = hashName(name);
    Material m;
    // The remainder is at most 359, which keeps the hue below 1. Saturation and value are fixed,
    // so fallback looks differ in hue alone.
    m.color = hueColor(static_cast<float>(h % 360u) / 360.0f, 0.6f, 0.95f);
    m.secondColor = m.color;
    m.known = false;
    return m;
}

void MeshRenderer::setMaterial(std::string name) {
    if (name.empty()) return;
    // Replaces the whole material, dropping earlier colour, pattern and gloss overrides. It must
    // come before the move below, which gives the name's contents away.
    material_ = materialByName(name);
    materialName_ = std::move(name);
}

void MeshRenderer::fields(FieldReader& f) {
    std::string shapeWord(meshShapeName(shape));
    f.field("shape", shapeWord);
    // An unknown word keeps the current shape.
    if (auto s = meshShapeFromName(shapeWord)) shape = *s;
    std::string mat = materialName_;
    f.field("material", mat);
    // Resolved before the colour, pattern and gloss fields, so that those override the named
    // material; in the other order setMaterial() would wipe them out. An unchanged name is
    // skipped, which preserves the current overrides.
    if (mat != materialName_) setMaterial(mat);
    f.field("color", material_.color);
    f.field("secondColor", material_.secondColor);
    int pattern = static_cast<int>(material_.pattern);
    f.field("pattern", pattern);
    // Limits the number to the five SurfacePattern values, so 9 becomes Swirl and -1 becomes
    // Plain. A new pattern needs a higher upper bound here.
    material_.pattern = static_cast<SurfacePattern>(std::clamp(pattern, 0, 4));
    f.field("gloss", material_.gloss);
    f.field("castShadow", castShadow);
    f.field("receiveShadow", receiveShadow);
    // The flag sits behind accessors, so it passes through a local copy.
    bool on = enabled();
    f.field("enabled", on);
    setEnabled(on);
}

void registerGraphicsComponents(ComponentRegistry& registry) {
    // These names equal what each class returns from typeName(); keep the two in step.
    registry.add<Camera>("Camera");
    registry.add<Light>("Light");
    registry.add<MeshRenderer>("MeshRenderer");
}

}  // namespace tq
