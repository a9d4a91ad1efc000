// Where UI rectangles land on the reference screen: the one geometry that drawing and
// pointer hit tests share.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/Window.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace tq {
namespace {

// Checks UI geometry at three levels. The table-driven cases give a bare Rect and a parent size to
// layoutInParent and compare the resulting box. The scene tests build objects under a Canvas and
// ask placeObject or layoutCanvas where they land on the 1080x1920 reference screen once the
// anchors, scale, rotation and position of their ancestors have been applied. The last tests cover
// plain arithmetic: inverting and composing Affine2 maps, fitting the portrait picture into a
// window, and turning window points into reference pixels. Coordinates grow upwards from the
// bottom-left corner, except window points, whose y grows downwards.
struct LayoutCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits or underscores, as GoogleTest requires.
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Vec2 parentSize;
    // The minimum is the lower-left corner measured from the parent's lower-left corner; the size
    // may be negative, as "overShrunk" expects.
    Vec2 expectMin, expectSize;
};

class LayoutInParentTest : public ::testing::TestWithParam<LayoutCase> {};

// Runs once per table row. The Rect is a plain local value with no scene object behind it, so only
// the arithmetic between one rect and its parent is under test.
TEST_P(LayoutInParentTest, PlacesTheRectAgainstItsParent) {
    const LayoutCase& c = GetParam();
    Rect r;
    r.anchorMin = c.anchorMin;
    r.anchorMax = c.anchorMax;
    r.pivot = c.pivot;
    r.anchoredPosition = c.anchoredPosition;
    r.sizeDelta = c.sizeDelta;
    const UiBox box = layoutInParent(r, c.parentSize);
    EXPECT_NEAR(box.min.x, c.expectMin.x, 1e-3f);
    EXPECT_NEAR(box.min.y, c.expectMin.y, 1e-3f);
    EXPECT_NEAR(box.size.x, c.expectSize.x, 1e-3f);
    EXPECT_NEAR(box.size.y, c.expectSize.y, 1e-3f);
}

// The size is the anchor span times the parent size, plus sizeDelta. The pivot sits at that same
// fraction of the anchor span, moved by anchoredPosition, and the minimum lies pivot times size
// below it. For "stretchInsetOffCentrePivot" the size is 800-20 by 80-10 = 780x70; the pivot (0,
// 1) lands at (0, 80), so the minimum is (0, 80-70) = (0, 10). For "overShrunk" the width is
// 100-200 = -100, which is kept rather than clamped to zero, and the minimum x is 50+50 = 100, to
// the right of the maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutInParentTest,
    ::testing::Values(
        LayoutCase{"centred",
                   {0.5f, 0.5f},
                   {0.5f, 0.5f},
                   {0.5f, 0.5f},
                   {0, 0},
                   {100, 50},
                   {1080, 1920},
                   {490, 935},
                   {100, 50}},
        LayoutCase{"centredMoved",
                   {0.5f, 0.5f},
                   {0.5f, 0.5f},
                   {0.5f, 0.5f},
                   {10, -20},
                   {100, 50},
                   {1080, 1920},
                   {500, 915},
                   {100, 50}},
        LayoutCase{"topCentreBar",
                   {0.5f, 1},
                   {0.5f, 1},
                   {0.5f, 0.5f},
                   {0, -180},
                   {700, 60},
                   {1080, 1920},
                   {190, 1710},
                   {700, 60}},
        LayoutCase{"bottomLeftPivot",
                   {0, 0},
                   {0, 0},
                   {0, 0},
                   {40, 30},
                   {200, 100},
                   {1080, 1920},
                   {40, 30},
                   {200, 100}},
        LayoutCase{"topRightPivot",
                   {1, 1},
                   {1, 1},
                   {1, 1},
                   {-40, -30},
                   {200, 100},
                   {1080, 1920},
                   {840, 1790},
                   {200, 100}},
        LayoutCase{
            "fullStretch", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {1080, 1920}, {0, 0}, {1080, 1920}},
        LayoutCase{
            "stretchInset", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-16, -16}, {800, 80}, {8, 8}, {784, 64}},
        LayoutCase{"stretchInsetOffCentrePivot",
                   {0, 0},
                   {1, 1},
                   {0, 1},
                   {0, 0},
                   {-20, -10},
                   {800, 80},
                   {0, 10},
                   {780, 70}},
        LayoutCase{"horizontalStretchBottom",
                   {0, 0},
                   {1, 0},
                   {0.5f, 0},
                   {0, 50},
                   {-100, 120},
                   {1080, 1920},
                   {50, 50},
                   {980, 120}},
        LayoutCase{"partialAnchors",
                   {0.25f, 0.25f},
                   {0.75f, 0.5f},
                   {0.5f, 0.5f},
                   {0, 0},
                   {0, 0},
                   {1000, 1000},
                   {250, 250},
                   {500, 250}},
        LayoutCase{"overShrunk",
                   {0, 0},
                   {1, 1},
                   {0.5f, 0.5f},
                   {0, 0},
                   {-200, -10},
                   {100, 100},
                   {100, 5},
                   {-100, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

// A small live scene: canvas > panel > child, built in code.
class UiSceneTest : public ::testing::Test {
protected:
    // Leaves each test with an engine whose scene holds one Canvas object and no rects; tests hang
    // their own objects below canvasObj.
    UiSceneTest()
        : log(false),
          random(1),
          prefs(Preferences::open("", log)),
          engine(Engine::Services{log, random, *prefs}, "", {}) {
        registerUiComponents(engine.registry());
        canvasObj = engine.scene().createObject("Canvas");
        canvas = canvasObj->addComponent<Canvas>();
    }
    // With equal anchors, size is the rect's full size; with anchors apart it is added to the
    // stretch, so {0, 0} fills the anchored area and negative values inset it. Pass a pivot when
    // pos should place a corner or an edge rather than the centre.
    SceneObject* addRect(const std::string& name, SceneObject* parent, Vec2 aMin, Vec2 aMax, Vec2 pos,
                         Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
        SceneObject* o = engine.scene().createObject(name, parent);
        Rect* r = o->addComponent<Rect>();
        r->anchorMin = aMin;
        r->anchorMax = aMax;
        r->anchoredPosition = pos;
        r->sizeDelta = size;
        r->pivot = pivot;
        return o;
    }

    // The order of these members matters: they are constructed from the top down and destroyed
    // from the bottom up. Opening the preferences uses the log, and the engine is handed the log,
    // the random source and the preferences, so it has to come last.
    Log log;
    Random random;
    std::unique_ptr<Preferences> prefs;
    Engine engine;
    SceneObject* canvasObj = nullptr;
    Canvas* canvas = nullptr;
};

TEST_F(UiSceneTest, NestedRectsComposeDownToTheScreen) {
    // The top-left pivot lands at (100, 1920-100) = (100, 1820), and the 400x200 rect extends
    // right and down from there.
    SceneObject* panel = addRect("Panel", canvasObj, {0, 1}, {0, 1}, {100, -100}, {400, 200}, {0, 1});
    // In panel space the bottom-right pivot is at (400-10, 10) = (390, 10), so the child starts at
    // (340, 10). Adding the panel's corner (100, 1620) gives the expected (440, 1630).
    SceneObject* child = addRect("Child", panel, {1, 0}, {1, 0}, {-10, 10}, {50, 20}, {1, 0});
    auto p = placeObject(*child);
    ASSERT_TRUE(p);
    // Panel spans x 100..500, y 1620..1820; the child hangs in its bottom-right corner.
    EXPECT_NEAR(p->boundsMin.x, 440, 1e-3f);
    EXPECT_NEAR(p->boundsMin.y, 1630, 1e-3f);
    EXPECT_NEAR(p->boundsMax.x, 490, 1e-3f);
    EXPECT_NEAR(p->boundsMax.y, 1650, 1e-3f);
    EXPECT_TRUE(p->contains({465, 1640}));
    // This point is still inside the panel, which reaches x 500, but past the child's right edge
    // at 490, so the test must use the child's own rect.
    EXPECT_FALSE(p->contains({495, 1640}));
}

TEST_F(UiSceneTest, ScaleAndRotationTurnAboutThePivotAndReachChildren) {
    SceneObject* panel = addRect("Panel", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100});
    SceneObject* child = addRect("Child", panel, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    // Only the panel is scaled. The child fills it and has a scale of 1 itself, so the doubled
    // bounds and the reported scale of 2 can only come from its parent: 200x100 about (540, 960)
    // becomes 400x200, spanning x 340..740 and y 860..1060.
    panel->setLocalScale({2, 2, 1});
    auto scaled = placeObject(*child);
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->boundsMin.x, 340, 1e-3f);
    EXPECT_NEAR(scaled->boundsMax.x, 740, 1e-3f);
    EXPECT_NEAR(scaled->boundsMin.y, 860, 1e-3f);
    EXPECT_NEAR(scaled->boundsMax.y, 1060, 1e-3f);
    EXPECT_NEAR(scaled->scale.x, 2, 1e-5f);

    // The scale goes back to 1 first, so the turned bounds below show the rotation alone.
    panel->setLocalScale({1, 1, 1});
    panel->setLocalEulerAngles({0, 0, 90});
    auto turned = placeObject(*panel);
    ASSERT_TRUE(turned);
    // A quarter turn swaps the extents about the centre (540, 960).
    EXPECT_NEAR(turned->boundsMin.x, 490, 1e-2f);
    EXPECT_NEAR(turned->boundsMax.x, 590, 1e-2f);
    EXPECT_NEAR(turned->boundsMin.y, 860, 1e-2f);
    EXPECT_NEAR(turned->boundsMax.y, 1060, 1e-2f);
    EXPECT_NEAR(turned->rotationDeg, 90, 1e-3f);
    // The reverse of the next check: unturned, the panel reaches only y 1010, so this point is
    // inside just because of the turn.
    EXPECT_TRUE(turned->contains({540, 1050}));
    EXPECT_FALSE(turned->contains({630, 960}));  // inside the unturned rect, outside the turned one
}

TEST_F(UiSceneTest, ATurnAboutTheVerticalAxisNarrowsTheRectAsSeenStraightOn) {
    SceneObject* coin = addRect("Coin", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100});
    // The visible width is 100 times the absolute cosine of the yaw: cos 60 is 0.5, giving 50, and
    // edge-on at 90 gives 0. At 180 the cosine is -1, yet the bounds must stay ordered with the
    // minimum on the left, so the width is 100 and not -100.
    for (const auto& [yawDeg, width] : std::vector<std::pair<float, float>>{{0, 100}, {60, 50}, {90, 0}, {180, 100}}) {
        SCOPED_TRACE(yawDeg);
        coin->setLocalEulerAngles({0, yawDeg, 0});
        auto p = placeObject(*coin);
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->boundsMax.x - p->boundsMin.x, width, 1e-2f);
        EXPECT_NEAR(p->boundsMax.y - p->boundsMin.y, 100, 1e-2f) << "the height stays";
        EXPECT_NEAR((p->boundsMin.x + p->boundsMax.x) / 2, 540, 1e-2f) << "it turns about its pivot";
    }
}

// The centre moves from (540, 960) to (570, 920), and half the size of 100 comes off for the
// minimum corner: (520, 870).
TEST_F(UiSceneTest, LocalPositionMovesTheRectLikeAnAnchoredOffset) {
    SceneObject* a = addRect("A", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100});
    a->setLocalPosition({30, -40, 0});
    auto p = placeObject(*a);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->boundsMin.x, 520, 1e-3f);
    EXPECT_NEAR(p->boundsMin.y, 870, 1e-3f);
}

TEST_F(UiSceneTest, CanvasScalesByWidthAndObjectsWithoutRectCoverTheirParent) {
    canvas->referenceWidth = 540;
    canvas->referenceHeight = 960;
    SceneObject* box = addRect("Box", canvasObj, {0, 0}, {0, 0}, {0, 0}, {100, 50}, {0, 0});
    // No Rect is added here, so the holder takes over the whole area of the box.
    SceneObject* holder = engine.scene().createObject("Holder", box);
    auto p = placeObject(*holder);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->boundsMax.x, 200, 1e-3f);  // 100 canvas units are 200 screen pixels
    EXPECT_NEAR(p->boundsMax.y, 100, 1e-3f);
    // The size stays in canvas units while the bounds are in screen pixels, so the two differ by
    // the canvas scale of 1080/540 = 2.
    EXPECT_NEAR(p->size.x, 100, 1e-3f);
}

// A missing placement is an empty result and not a zero-sized one, so callers must test it before
// use.
TEST_F(UiSceneTest, ObjectsOutsideACanvasHaveNoPlacement) {
    SceneObject* loose = engine.scene().createObject("Loose");
    EXPECT_FALSE(placeObject(*loose));
    EXPECT_EQ(canvasOf(*loose), nullptr);
}

// Both objects do have a placement, unlike one outside a canvas, but contains must refuse even
// their own centre. Otherwise an invisible object could still take the pointer.
TEST_F(UiSceneTest, ZeroSizeOrZeroScaleContainsNothing) {
    SceneObject* a = addRect("A", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 100});
    auto p = placeObject(*a);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->contains({540, 960}));
    SceneObject* b = addRect("B", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100});
    b->setLocalScale({0, 0, 1});
    auto q = placeObject(*b);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->contains({540, 960}));
}

TEST_F(UiSceneTest, LayoutCanvasListsActiveObjectsInHierarchyOrderAndAgreesWithPlaceObject) {
    SceneObject* first = addRect("First", canvasObj, {0, 0}, {1, 1}, {0, 0}, {-100, -100});
    SceneObject* inner = addRect("Inner", first, {0, 0}, {0, 0}, {10, 10}, {20, 20}, {0, 0});
    SceneObject* hidden = addRect("Hidden", canvasObj, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    addRect("Under Hidden", hidden, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    SceneObject* last = addRect("Last", canvasObj, {1, 1}, {1, 1}, {0, 0}, {10, 10});
    // Deactivating the parent alone must also drop "Under Hidden", which stays active itself.
    hidden->setActive(false);

    std::vector<UiNode> nodes;
    layoutCanvas(*canvasObj, kReferenceScreenPx, nodes);
    std::vector<std::string> names;
    for (const UiNode& n : nodes) names.push_back(n.object->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Canvas", "First", "Inner", "Last"}));
    // Depth counts from the canvas: Canvas is 0, First is 1 and Inner is 2.
    EXPECT_EQ(nodes[2].depth, 2);
    auto direct = placeObject(*inner);
    ASSERT_TRUE(direct);
    EXPECT_NEAR(nodes[2].placement.boundsMin.x, direct->boundsMin.x, 1e-4f);
    EXPECT_NEAR(nodes[2].placement.boundsMin.y, direct->boundsMin.y, 1e-4f);

    // The last argument lets inactive objects in, which adds Hidden and Under Hidden to the four
    // from before. The same vector is passed again, and a size of 6 rather than 10 shows that the
    // earlier entries are replaced and not appended to.
    layoutCanvas(*canvasObj, kReferenceScreenPx, nodes, true);
    EXPECT_EQ(nodes.size(), 6u);
    (void)last;
}

TEST(AffineTest, InverseUndoesTheMapAndDegenerateMapsHaveNone) {
    const Affine2 m{0.0f, -2.0f, 3.0f, 0.0f, 5.0f, -7.0f};
    auto inv = m.inverse();
    ASSERT_TRUE(inv);
    const Vec2 p{11, 13};
    const Vec2 back = inv->apply(m.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
    // Fixes the order of composition: the right-hand map is applied first. The translation takes
    // the origin to (1, 2), and m then maps that point.
    const Vec2 composed = (m * Affine2::translation({1, 2})).apply({0, 0});
    EXPECT_NEAR(composed.x, m.apply({1, 2}).x, 1e-5f);
    EXPECT_NEAR(composed.y, m.apply({1, 2}).y, 1e-5f);
    EXPECT_FALSE((Affine2{0, 0, 0, 0, 1, 1}.inverse()));
}

struct LetterboxCase {
    int w, h;
    ViewportPx expect;
};

// The picture keeps a 9:16 shape and takes the largest size that fits. At 1920x1080 the height
// limits it: 1080*9/16 = 607.5, which becomes 608, and the left bar is (1920-608)/2 = 656. A
// window with no width yields an all-zero viewport.
TEST(LetterboxTest, FitsThePortraitScreenWithCentredBars) {
    const LetterboxCase cases[] = {
        {540, 960, {0, 0, 540, 960}},  // exact shape
        {1080, 1920, {0, 0, 1080, 1920}},
        {1000, 960, {230, 0, 540, 960}},    // too wide: bars left and right
        {540, 1200, {0, 120, 540, 960}},    // too tall: bars top and bottom
        {1920, 1080, {656, 0, 608, 1080}},  // landscape monitor
        {0, 100, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(letterbox(c.w, c.h), c.expect);
    }
}

TEST(LetterboxTest, WindowPointsMapToReferencePixelsFromTheBottomLeft) {
    // 1000x960 window: the picture spans x 230..770.
    Vec2 p = windowToReference({230, 960}, 1000, 960);
    EXPECT_NEAR(p.x, 0, 1e-3f);
    EXPECT_NEAR(p.y, 0, 1e-3f);
    // The top-right corner of the picture. One window pixel is 1080/540 = 2 reference pixels here,
    // and y flips: window y 0 is reference y 1920.
    p = windowToReference({770, 0}, 1000, 960);
    EXPECT_NEAR(p.x, 1080, 1e-3f);
    EXPECT_NEAR(p.y, 1920, 1e-3f);
    p = windowToReference({500, 480}, 1000, 960);
    EXPECT_NEAR(p.x, 540, 1e-3f);
    EXPECT_NEAR(p.y, 960, 1e-3f);
}

}  // namespace
}  // namespace tq
