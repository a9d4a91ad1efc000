// The picture generator, the material table and the particle simulation: the parts of
// drawing that need no GL context.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/Effects.h"
#include "platform/render/Graphics.h"
#include "platform/render/SpriteArt.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {

// Pixels are packed with red in the top byte and alpha in the lowest, so masking with 0xff leaves
// the alpha.
uint8_t alphaAt(const SpriteBitmap& b, int x, int y) { return static_cast<uint8_t>(b.pixel(x, y) & 0xff); }

// Distinct colours among the well-covered pixels (a picture, not a flat box).
size_t opaqueColours(const SpriteBitmap& b) {
    // Holds the colour without its alpha, as the shift by 8 drops that byte; pixels that differ
    // just in coverage count once. Sampling every second row and column looks at about a quarter
    // of the picture.
    std::set<uint32_t> seen;
    for (int y = 0; y < b.height; y += 2)
        for (int x = 0; x < b.width; x += 2)
            if (alphaAt(b, x, y) > 120) seen.insert(b.pixel(x, y) >> 8);
    return seen.size();
}

TEST(SpriteArtTest, EveryNameTheGameLoadsIsDrawnAsARealPicture) {
    std::vector<std::string> names{"Star-Coin",     "star-blust",    "puzzle-game-slot", "loading-spinner",
                                   "progress-fill", "progress-back", "button",           "button-green",
                                   "button-red",    "panel",         "banner-win",       "banner-lose",
                                   "emoji-happy",   "emoji-sad",     "emoji-3",          "icon-restart",
                                   "icon-skip",     "icon-settings", "icon-key",         "icon-lock",
                                   "icon-hand",     "ray",           "page-dot-active"};
    // Adds one shop picture per ball material, so a higher kBallMaterialCount is covered here
    // without touching the list.
    for (int n = 0; n < kBallMaterialCount; ++n) names.push_back("ShopItems/ball-" + std::to_string(n));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isKnownSprite(name));
        const SpriteBitmap b = drawSprite(name);
        ASSERT_GT(b.width, 0);
        // Four bytes per pixel with no padding between rows.
        ASSERT_EQ(b.rgba.size(), static_cast<size_t>(b.width * b.height * 4));
        EXPECT_TRUE(b.known);
        // Shaded shapes: more than a couple of flat colours (the bar's back and the rays are
        // one see-through colour by design).
        if (name != "progress-back" && name != "ray") {
            EXPECT_GT(opaqueColours(b), 8u);
        }
    }
}

TEST(SpriteArtTest, RoundPicturesAreTransparentInTheCornersAndSolidInTheMiddle) {
    for (const char* name : {"Star-Coin", "emoji-happy", "ShopItems/ball-4", "circle"}) {
        SCOPED_TRACE(name);
        const SpriteBitmap b = drawSprite(name);
        // One pixel in from the edge, so a shape that bleeds into the corner is caught as well as
        // a filled background.
        EXPECT_EQ(alphaAt(b, 1, 1), 0);
        EXPECT_EQ(alphaAt(b, b.width - 2, 1), 0);
        EXPECT_EQ(alphaAt(b, b.width / 2, b.height / 2), 255);
    }
}

TEST(SpriteArtTest, StretchablePicturesCarryANineSliceBorder) {
    for (const char* name : {"button-blue", "panel", "progress-fill", "pill"}) {
        SCOPED_TRACE(name);
        const SpriteBitmap b = drawSprite(name);
        EXPECT_GT(b.borderPx, 0);
        // The borders of two opposite sides must fit in the shorter side, or the corners of a
        // stretched picture would overlap. A picture 40 pixels high can have a border of 20 at
        // most.
        EXPECT_LE(b.borderPx * 2, std::min(b.width, b.height));
    }
    // A picture that is not meant to stretch reports a border of zero.
    EXPECT_EQ(drawSprite("Star-Coin").borderPx, 0);
}

TEST(SpriteArtTest, BallPicturesWearTheirMaterialsColour) {
    for (int n : {0, 1, 5, 9, 17}) {
        SCOPED_TRACE(n);
        // The picture and the material are looked up by the same number, which ties the shop's
        // image to the ball's look in the game.
        const SpriteBitmap b = drawSprite("ShopItems/ball-" + std::to_string(n));
        const Material m = materialByName("Materials/ball-" + std::to_string(n));
        // Count pixels close to the material's base or second colour (shading varies them).
        int near = 0, opaque = 0;
        for (int y = 0; y < b.height; y += 3)
            for (int x = 0; x < b.width; x += 3) {
                const uint32_t p = b.pixel(x, y);
                // Soft edges and see-through parts are left out, since their colour says little
                // about the material.
                if ((p & 0xff) < 250) continue;
                ++opaque;
                // Brings the three colour bytes to the 0 to 1 range that Color uses.
                const float r = ((p >> 24) & 0xff) / 255.0f, g = ((p >> 16) & 0xff) / 255.0f,
                            bl = ((p >> 8) & 0xff) / 255.0f;
                // The distance is the sum of the three channel differences. Differences of 0.1,
                // 0.1 and 0.04 add up to 0.24 and count as near; three of 0.1 do not. The break
                // keeps a pixel that is close to both colours from being counted twice.
                for (Color c : {m.color, m.secondColor})
                    if (std::abs(r - c.r) + std::abs(g - c.g) + std::abs(bl - c.b) < 0.25f) {
                        ++near;
                        break;
                    }
            }
        // More than a quarter has to match, which leaves room for shading and highlights. With no
        // opaque pixel at all this compares 0 with 0 and fails, so an empty picture cannot pass.
        EXPECT_GT(near, opaque / 4);
    }
}

TEST(SpriteArtTest, UnknownNamesGetAFallbackTileThatVariesByName) {
    // Most of these begin like a known name, so matching the prefix alone is not enough. Number 18
    // is one past the last ball, and the empty name must also yield a picture.
    for (const char* name : {"no-such-picture", "icon-nothing", "button-chartreuse", "ShopItems/ball-18",
                             "ShopItems/ball-x", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isKnownSprite(name));
        const SpriteBitmap b = drawSprite(name);
        EXPECT_FALSE(b.known);
        EXPECT_GT(b.width, 0);
        // The fallback has to be visible on screen, so its middle is fully opaque.
        EXPECT_EQ(alphaAt(b, b.width / 2, b.height / 2), 255);
    }
    EXPECT_NE(drawSprite("alpha").rgba, drawSprite("omega-something-else").rgba);
    // The same name must give the same bytes each time, so the variation has to come from the name
    // and not from a random source.
    EXPECT_EQ(drawSprite("alpha").rgba, drawSprite("alpha").rgba);
}

TEST(MaterialTest, NamesGiveTheTableOfLooks) {
    const Material b0 = materialByName("Materials/ball-0"), b17 = materialByName("Materials/ball-17");
    EXPECT_TRUE(b0.known);
    EXPECT_TRUE(b17.known);
    EXPECT_NE(b0.color, b17.color);
    // The pattern is part of the key, so two balls may share a base colour as long as their
    // patterns differ.
    std::set<std::tuple<float, float, float, int>> looks;
    for (int n = 0; n < kBallMaterialCount; ++n) {
        const Material m = materialByName("Materials/ball-" + std::to_string(n));
        looks.insert({m.color.r, m.color.g, m.color.b, static_cast<int>(m.pattern)});
    }
    // A set drops duplicates, so the sizes agree only when no two looks are equal.
    EXPECT_EQ(looks.size(), static_cast<size_t>(kBallMaterialCount));  // eighteen different balls
    EXPECT_TRUE(materialByName("Materials/wood").known);
    // The number must be within range and be the whole rest of the name: 18 is too high, -1 too
    // low, and "1x" has a tail.
    for (const char* bad :
         {"Materials/ball-18", "Materials/ball--1", "Materials/ball-1x", "Materials/unknown"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(materialByName(bad).known);
    }
    EXPECT_EQ(materialByName("Materials/unknown").color, materialByName("Materials/unknown").color);
}

TEST(MaterialTest, MeshRendererMaterialAndColourAreSettableAtRunTime) {
    MeshRenderer mr;
    mr.setMaterial("Materials/ball-3");
    EXPECT_EQ(mr.materialName(), "Materials/ball-3");
    EXPECT_EQ(mr.color(), materialByName("Materials/ball-3").color);
    mr.setColor({0.1f, 0.2f, 0.3f, 1});
    EXPECT_EQ(mr.color(), (Color{0.1f, 0.2f, 0.3f, 1}));
    // Setting a colour replaces just the colour; the pattern still comes from the material.
    EXPECT_EQ(mr.material().pattern, materialByName("Materials/ball-3").pattern);
    mr.setMaterial("");  // an empty name keeps the look
    EXPECT_EQ(mr.color(), (Color{0.1f, 0.2f, 0.3f, 1}));
    mr.setMaterial("Materials/ball-3");  // a new material brings its own colour back
    EXPECT_EQ(mr.color(), materialByName("Materials/ball-3").color);
}

TEST(MeshShapeTest, WordsRoundTrip) {
    for (MeshShape s :
         {MeshShape::Box, MeshShape::Sphere, MeshShape::Cylinder, MeshShape::Plane, MeshShape::Capsule})
        EXPECT_EQ(meshShapeFromName(meshShapeName(s)), s);
    // An unknown word gives an empty result instead of some default shape.
    EXPECT_FALSE(meshShapeFromName("cube"));
}

// Sets up an engine with one effect whose numbers are easy to add up: 40 particles at once, then
// 100 a second for half a second, each living for one second.
class ParticleTest : public ::testing::Test {
protected:
    ParticleTest()
        : log(false),
          random(7),
          prefs(Preferences::open("", log)),
          engine(Engine::Services{log, random, *prefs}, "", {}) {
        obj = engine.scene().createObject("Effect");
        obj->setPosition({1, 2, 3});
        fx = obj->addComponent<ParticleEffect>();
        fx->burstCount = 40;
        fx->lifetimeSec = 1.0f;
        fx->ratePerSec = 100.0f;
        fx->durationSec = 0.5f;
        fx->spreadDeg = 30.0f;
        fx->gravity = 0.0f;
    }
    // Members are built in the order they are declared and destroyed in reverse. Keep engine after
    // the three services it uses, so that it is made last and goes first.
    Log log;
    Random random;
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    // Both pointers are handed out by the scene and the object; the fixture never frees them.
    SceneObject* obj = nullptr;
    ParticleEffect* fx = nullptr;
};

TEST_F(ParticleTest, PlayBurstsThenEmitsForItsDurationAndEveryParticleDies) {
    fx->play();
    // The burst is there as soon as play returns, before any time has been simulated.
    EXPECT_EQ(fx->particles().size(), 40u);
    for (const Particle& p : fx->particles()) {
        // Positions are in world space, around the object at (1, 2, 3). The small margin covers
        // float rounding.
        EXPECT_LE((p.position - Vec3{1, 2, 3}).length(), fx->emitRadius + 1e-4f);
        EXPECT_GT(p.velocity.y, 0.0f);  // inside the upward cone
    }
    for (int i = 0; i < 25; ++i) fx->simulate(0.02f);  // 0.5 s at 100 a second
    // The burst of 40 plus 0.5 s at 100 a second makes 90, and none has reached the age of one
    // second yet. The tolerance of 2 allows for rounding over the 25 steps.
    EXPECT_NEAR(static_cast<double>(fx->particles().size()), 90.0, 2.0);
    const size_t afterEmission = fx->particles().size();
    fx->simulate(0.02f);
    EXPECT_LE(fx->particles().size(), afterEmission);  // the emission window is over
    // Another 1.2 s is longer than one lifetime, so even the particles emitted last are gone.
    for (int i = 0; i < 60; ++i) fx->simulate(0.02f);
    EXPECT_TRUE(fx->particles().empty());
    EXPECT_TRUE(fx->isPlaying());  // play state is the game's to clear
}

TEST_F(ParticleTest, StopEndsEmissionButLetsParticlesLiveOnAndClearRemovesThem) {
    // With looping on, emission would not run out by itself, so the count below can stay level
    // only because of stop.
    fx->loop = true;
    fx->play();
    fx->stop();
    EXPECT_FALSE(fx->isPlaying());
    const size_t n = fx->particles().size();
    fx->simulate(0.1f);
    // In 0.1 s a running effect would have added about 10 particles, and nothing dies because the
    // lifetime is one second.
    EXPECT_EQ(fx->particles().size(), n);
    fx->clear();
    EXPECT_TRUE(fx->particles().empty());
}

TEST_F(ParticleTest, PlaybackSpeedScalesTheFrameAndZeroFreezes) {
    fx->play();
    // A copy, as the particle itself may change during the frames below.
    const Vec3 before = fx->particles().front().position;
    fx->playbackSpeed = 0.0f;
    // Goes through the engine's frame instead of calling simulate, since the speed is applied on
    // that path.
    engine.frame(0.1);
    EXPECT_EQ(fx->particles().front().position, before);
    fx->playbackSpeed = 2.0f;
    engine.frame(0.1);
    // The frozen frame added nothing and this one adds 0.1 s times 2, so the age is 0.2 s.
    EXPECT_NEAR(fx->particles().front().ageSec, 0.2f, 1e-4f);
}

TEST_F(ParticleTest, TheSameEffectPlaysTheSameWayAndLeavesTheSharedRandomAlone) {
    SceneObject* other = engine.scene().createObject("Twin");
    other->setPosition({1, 2, 3});
    auto* twin = other->addComponent<ParticleEffect>();
    // The burst count and spread are the two settings copied. Rate, duration and lifetime can
    // differ, because the particles are compared before any time is simulated.
    twin->burstCount = fx->burstCount;
    twin->spreadDeg = fx->spreadDeg;
    fx->play();
    twin->play();
    ASSERT_EQ(fx->particles().size(), twin->particles().size());
    for (size_t i = 0; i < fx->particles().size(); ++i) {
        // Exact equality, with no tolerance: both effects must draw the same random numbers in the
        // same order.
        EXPECT_EQ(fx->particles()[i].position, twin->particles()[i].position);
        EXPECT_EQ(fx->particles()[i].velocity, twin->particles()[i].velocity);
    }
    // The game's shared sequence is where a fresh source of the same seed is.
    Random fresh(7);
    // The fixture's source was also seeded with 7, so a single draw made by an effect would put it
    // one step ahead. The wide range makes an accidental match very unlikely.
    EXPECT_EQ(random.range(0, 1 << 30), fresh.range(0, 1 << 30));
}

TEST_F(ParticleTest, EmissionStopsAtTheCap) {
    fx->burstCount = 100000;
    fx->play();
    // A burst larger than the cap is cut to exactly the cap, not refused.
    EXPECT_EQ(fx->particles().size(), ParticleEffect::kMaxParticles);
}

}  // namespace
}  // namespace tq
