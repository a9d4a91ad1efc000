// The renderer on an offscreen GL surface: what a frame costs in draw calls, what it draws
// and what it leaves out. Skips when the machine gives no GL surface at all.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/Effects.h"
#include "platform/render/Graphics.h"
#include "platform/render/Renderer.h"
#include "platform/render/Window.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"

namespace tq {
namespace {

// Fixture that renders small scenes into a hidden 270 by 480 window and checks the result in two
// ways: the renderer's counters and the pixels read back. SetUp opens the window first, then
// builds the renderer on it, then puts a camera into the engine's scene. A test adds objects to
// that scene, calls draw(), and looks at stats() or at the returned image. The scene belongs to
// the engine, not to the renderer, so one test can swap window and renderer and draw the same
// scene again.
class RendererTest : public ::testing::Test {
protected:
    static constexpr int kW = 270, kH = 480;

    RendererTest()
        : log(false),
          random(1),
          prefs(Preferences::open("", log)),
          engine(Engine::Services{log, random, *prefs}, TQ_SHIPPED_ASSETS, {}) {}

    void SetUp() override {
        WindowOptions o;
        o.widthPx = kW;
        o.heightPx = kH;
        o.visible = false;
        auto w = Window::open(o, log);
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies use
        // renderer without a null check. TearDown still runs then, and resetting the empty
        // pointers does nothing.
        if (!w) GTEST_SKIP() << "no offscreen GL surface here: " << w.error().describe();
        window = std::move(w).value();
        auto r = Renderer::create(engine.resources(), log, window->isGles(), findFontFile(TQ_SHIPPED_ASSETS));
        ASSERT_TRUE(r) << r.error().describe();
        renderer = std::move(r).value();
        SceneObject* cam = engine.scene().createObject("Main Camera");
        cam->setPosition({0, 16, -9});
        // Pitched 55 degrees down, the camera looks along (0, -0.819, 0.574). From height 16 the
        // view axis meets y = 0 near z = 2.2, so objects around there land mid-picture.
        cam->setEulerAngles({55, 0, 0});
        cam->addComponent<Camera>()->background = {0.2f, 0.4f, 0.9f, 1};
    }
    void TearDown() override {
        // The renderer goes first because it was created on the window's GL context and must not
        // outlive it.
        renderer.reset();
        window.reset();
    }

    // Returns the component so that a caller can go on to change one thing, such as the shadow
    // flag, the enabled state or the owning object.
    MeshRenderer* addMesh(const std::string& name, MeshShape shape, Vec3 pos, Vec3 scale, Color c) {
        SceneObject* o = engine.scene().createObject(name);
        o->setPosition(pos);
        o->setLocalScale(scale);
        auto* mr = o->addComponent<MeshRenderer>();
        mr->shape = shape;
        mr->setColor(c);
        return mr;
    }
    FrameImage draw() {
        renderer->render(engine.scene(), kW, kH);
        return renderer->readPixels(kW, kH);
    }
    // Packs a pixel as 0xRRGGBB and drops alpha, so pure blue is 0x0000ff. Row 0 is the top of the
    // picture, and x and y are not clamped.
    static uint32_t rgbAt(const FrameImage& img, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * img.width + x) * 4;
        return (uint32_t{img.rgba[i]} << 16) | (uint32_t{img.rgba[i + 1]} << 8) | img.rgba[i + 2];
    }

    // Members are built in this order and destroyed in reverse. The engine's services are made
    // from log, random and prefs, so those three must stay above it, and window must stay above
    // renderer.
    Log log;
    Random random;
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    std::unique_ptr<Window> window;
    std::unique_ptr<Renderer> renderer;
};

TEST_F(RendererTest, AThousandObstaclesCostOneDrawCallPerShape) {
    addMesh("Table", MeshShape::Box, {0, -0.5f, 25}, {12, 1, 80}, {0.95f, 0.88f, 0.7f, 1})->receiveShadow =
        true;
    const MeshShape shapes[] = {MeshShape::Box, MeshShape::Sphere, MeshShape::Cylinder};
    // Fills a grid of 20 columns, 10 rows and 5 layers: i = 999 lands at x = 4.5, y = 4.2, z =
    // 15.5. The shapes alternate, so every shape's instances are scattered through the scene order
    // and must still be gathered into one call.
    for (int i = 0; i < 1000; ++i)
        addMesh("Obstacle " + std::to_string(i), shapes[i % 3],
                {-5.0f + static_cast<float>(i % 20) * 0.5f, 0.2f + static_cast<float>(i / 200),
                 2.0f + static_cast<float>(i / 20 % 10) * 1.5f},
                {0.4f, 0.4f, 0.4f}, {0.9f, 0.3f, 0.3f, 1});
    draw();
    const RenderStats& s = renderer->stats();
    // The 1000 obstacles plus the table, which is a box too and so must share the boxes' call
    // despite its different colour.
    EXPECT_EQ(s.meshInstances, 1001);
    // Sky, one call per shape, one for all shadows; no UI in this scene.
    EXPECT_LE(s.drawCalls, 5);
    EXPECT_GT(s.shadowBlobs, 100);
}

TEST_F(RendererTest, OnlyEnabledRenderersOfActiveObjectsAreDrawn) {
    addMesh("Shown", MeshShape::Box, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1});
    addMesh("Switched Off", MeshShape::Sphere, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1})->setEnabled(false);
    addMesh("Inactive", MeshShape::Cylinder, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1})->object().setActive(false);
    SceneObject* parent = engine.scene().createObject("Hidden Parent");
    addMesh("Under Hidden", MeshShape::Box, {0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1})->object().setParent(parent);
    // The child itself stays active; only its parent is switched off, so this covers inherited
    // inactivity.
    parent->setActive(false);
    draw();
    EXPECT_EQ(renderer->stats().meshInstances, 1);
}

TEST_F(RendererTest, SkyFillsAnEmptyViewAndAMeshInFrontOfTheCameraShowsItsColour) {
    FrameImage empty = draw();
    ASSERT_EQ(empty.width, kW);
    const uint32_t sky = rgbAt(empty, kW / 2, 5);
    EXPECT_GT(sky & 0xff, (sky >> 16) & 0xff) << "the sky is blue at the top";
    // A big green box straight ahead of the camera (8 units along its view).
    addMesh("Box", MeshShape::Box, {0, 16 - 8 * 0.819f, -9 + 8 * 0.574f}, {3, 3, 3}, {0.1f, 0.9f, 0.1f, 1});
    FrameImage withBox = draw();
    // The box sits on the view axis, so it covers the middle pixel. Green only has to lead by 60,
    // which leaves room for shading.
    const uint32_t centre = rgbAt(withBox, kW / 2, kH / 2);
    const int r = (centre >> 16) & 0xff, g = (centre >> 8) & 0xff, b = centre & 0xff;
    EXPECT_GT(g, r + 60);
    EXPECT_GT(g, b + 60);
}

TEST_F(RendererTest, UiIsDrawnInHierarchyOrderOnlyWhenActiveAndFillClipsFromTheRight) {
    SceneObject* canvas = engine.scene().createObject("Canvas");
    canvas->addComponent<Canvas>();
    auto addImage = [&](const std::string& name, Vec2 aMin, Vec2 aMax, Color c) {
        SceneObject* o = engine.scene().createObject(name, canvas);
        Rect* r = o->addComponent<Rect>();
        r->anchorMin = aMin;
        r->anchorMax = aMax;
        // With a zero sizeDelta the rectangle is exactly its anchor box, a fraction of the canvas
        // measured from the bottom left.
        r->sizeDelta = {0, 0};
        Image* img = o->addComponent<Image>();
        img->setSprite("white");
        img->setColor(c);
        return img;
    };
    addImage("Red Back", {0, 0}, {1, 1}, {1, 0, 0, 1});
    Image* half = addImage("Blue Half", {0, 0.5f}, {1, 1}, {0, 0, 1, 1});
    // Blue covers picture rows 0 to 239, and half fill keeps columns 0 to 134. The samples at row
    // 120 therefore hit blue at x = 67 and red at x = 202, while row 300 lies between the blue and
    // the label.
    half->setFillAmount(0.5f);
    SceneObject* labelObj = engine.scene().createObject("Label", canvas);
    Rect* lr = labelObj->addComponent<Rect>();
    lr->anchorMin = {0, 0};
    lr->anchorMax = {1, 0.25f};
    lr->sizeDelta = {0, 0};
    Text* label = labelObj->addComponent<Text>();
    label->setText("WWWW");
    label->setFontSize(200);
    label->setColor({1, 1, 1, 1});
    FrameImage img = draw();
    EXPECT_EQ(rgbAt(img, kW / 4, kH / 4), 0x0000ffu);      // the filled half, over the red
    EXPECT_EQ(rgbAt(img, kW * 3 / 4, kH / 4), 0xff0000u);  // beyond the fill the red shows
    EXPECT_EQ(rgbAt(img, kW / 2, kH * 5 / 8), 0xff0000u);
    // The label's band holds white strokes on red.
    int white = 0;
    // Only exact white counts, so blended glyph edges are ignored. Every fourth row of the bottom
    // quarter is sampled.
    for (int x = 0; x < kW; ++x)
        for (int y = kH * 3 / 4; y < kH; y += 4)
            if (rgbAt(img, x, y) == 0xffffffu) ++white;
    EXPECT_GT(white, 50);
    EXPECT_EQ(renderer->stats().textLabels, 1);

    half->object().setActive(false);
    labelObj->setActive(false);
    FrameImage after = draw();
    EXPECT_EQ(rgbAt(after, kW / 4, kH / 4), 0xff0000u);
    EXPECT_EQ(renderer->stats().textLabels, 0);
}

TEST_F(RendererTest, PlayingParticlesAreDrawnInOneCall) {
    SceneObject* o = engine.scene().createObject("Confetti");
    o->setPosition({0, 3, 4});
    auto* fx = o->addComponent<ParticleEffect>();
    fx->style = ParticleStyle::Confetti;
    fx->burstCount = 200;
    fx->play();
    draw();
    // Nothing steps the engine between play() and draw(), so the whole burst must exist as soon as
    // play() returns.
    EXPECT_EQ(renderer->stats().particles, 200);
    EXPECT_LE(renderer->stats().drawCalls, 2);  // the sky and the particles
}

TEST_F(RendererTest, UnknownSpritesAreLoggedOnceAndStillDrawn) {
    SceneObject* canvas = engine.scene().createObject("Canvas");
    canvas->addComponent<Canvas>();
    for (int i = 0; i < 3; ++i) {
        SceneObject* o = engine.scene().createObject("Odd " + std::to_string(i), canvas);
        o->addComponent<Rect>()->sizeDelta = {300, 300};
        o->addComponent<Image>()->setSprite("no-such-picture");
    }
    draw();
    draw();
    // Three images over two frames use the name six times, yet one line is logged. The text is
    // matched literally, so rewording the message means changing it here too.
    EXPECT_EQ(log.count("sprite \"no-such-picture\" is not one the game draws; a plain tile stands in"), 1u);
    // Three, not six: the counters cover the last frame only.
    EXPECT_EQ(renderer->stats().uiQuads, 3);
}

TEST_F(RendererTest, GlEsContextDrawsTheSamePicture) {
    addMesh("Table", MeshShape::Box, {0, -0.5f, 25}, {12, 1, 80}, {0.95f, 0.88f, 0.7f, 1})->receiveShadow =
        true;
    addMesh("Ball", MeshShape::Sphere, {0, 0.6f, 2}, {1.2f, 1.2f, 1.2f}, {0.9f, 0.2f, 0.3f, 1});
    addMesh("Post", MeshShape::Capsule, {2, 1, 5}, {1, 1, 1}, {0.2f, 0.5f, 0.9f, 1});
    SceneObject* canvas = engine.scene().createObject("Canvas");
    canvas->addComponent<Canvas>();
    SceneObject* coin = engine.scene().createObject("Coin", canvas);
    coin->addComponent<Rect>()->sizeDelta = {300, 300};
    coin->addComponent<Image>()->setSprite("Star-Coin");
    // This copy of the pixels has to be taken before the desktop renderer and window are torn down
    // below.
    const FrameImage core = draw();
    renderer.reset();
    window.reset();

    WindowOptions o;
    o.widthPx = kW;
    o.heightPx = kH;
    o.visible = false;
    o.glesOnly = true;
    auto w = Window::open(o, log);
    if (!w) GTEST_SKIP() << "no GL ES context here: " << w.error().describe();
    window = std::move(w).value();
    ASSERT_TRUE(window->isGles());
    auto r = Renderer::create(engine.resources(), log, true, findFontFile(TQ_SHIPPED_ASSETS));
    ASSERT_TRUE(r) << r.error().describe();
    renderer = std::move(r).value();
    const FrameImage es = draw();
    // Equal sizes are required before the loop indexes both buffers with one counter.
    ASSERT_EQ(es.rgba.size(), core.rgba.size());
    size_t differ = 0;
    for (size_t i = 0; i < es.rgba.size(); ++i)
        if (std::abs(es.rgba[i] - core.rgba[i]) > 8) ++differ;
    // Counts channel bytes, not pixels: 270 * 480 * 4 = 518400 bytes, so fewer than 2592 may
    // differ by more than 8 levels.
    EXPECT_LT(differ, es.rgba.size() / 200) << "GL ES and desktop GL pictures part ways";
}

}  // namespace
}  // namespace tq
