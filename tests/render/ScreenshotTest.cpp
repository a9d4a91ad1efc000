// Screenshots written by the real binary, read back as pixels. The windowed runs need a
// display (scripts/test.sh starts Xvfb for them) and skip without one; the offscreen run
// needs only a GL driver and skips when there is none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Pixels.h"
#include "app/GameApp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq {
namespace {

using test::Picture;
using test::Rgb;
using test::RunResult;
using test::quote;
using test::tumble;




// An empty DISPLAY counts as none, just like an unset one. The null test has to come first,
// because getenv gives null for an unset variable.
bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Corners are in reference-screen units with y growing upward, not in picture pixels. The test is
// a plain function pointer, so a lambda passed here must capture nothing.
int countPixels(const Picture& pic, Vec2 refMin, Vec2 refMax, bool (*pick)(Rgb)) {
    int n = 0;
    for (const Rgb& p : test::regionPixels(pic, refMin, refMax, 0.0f)) n += pick(p) ? 1 : 0;
    return n;
}

// The render fixture: sky, a sand table, a red box, a blue cylinder, a ball, confetti; a
// half-filled bar, a coin and a label; a disabled green box and an inactive magenta panel.
void checkFixturePicture(const Picture& pic) {
    // An ASSERT leaves just this helper, not the test that called it, so a caller's later checks
    // still run after a wrong size. It also stops the samples below from being judged on a picture
    // of another shape.
    ASSERT_EQ(pic.width, 540);
    ASSERT_EQ(pic.height, 960);
    // On the 1080 x 1920 reference screen this point lies 20 units from the left edge and 220
    // below the top.
    const Rgb sky = pic.atReference({20, 1700});
    EXPECT_GT(sky.b, sky.r + 30) << "sky at the top left";
    const Rgb table = test::average(test::regionPixels(pic, {700, 500}, {900, 650}));
    EXPECT_GT(table.r, 190) << "table in the lower middle, right of the ball";
    EXPECT_GT(table.g, 170);
    EXPECT_LT(table.b, table.r);
    // The 400 x 400 unit region covers about 200 x 200 pixels at this size, so 40 matches are
    // roughly a thousandth of it. The check proves presence, not shape or exact place.
    EXPECT_GT(
        countPixels(pic, {100, 1000}, {500, 1400}, [](Rgb p) { return p.r > 170 && p.g < 90 && p.b < 100; }),
        40)
        << "the red box on the left";
    EXPECT_GT(countPixels(pic, {580, 1000}, {980, 1400}, [](Rgb p) { return p.b > 160 && p.r < 110; }), 40)
        << "the blue cylinder on the right";
    EXPECT_EQ(
        countPixels(pic, {0, 0}, {1080, 1920}, [](Rgb p) { return p.r > 200 && p.b > 200 && p.g < 80; }), 0)
        << "an inactive panel is not drawn";
    EXPECT_LT(
        countPixels(pic, {300, 700}, {780, 1000}, [](Rgb p) { return p.g > 180 && p.r < 90 && p.b < 90; }), 3)
        << "a disabled renderer is not drawn";
    // The bar (x 148..932 at y 1680..1760) is filled to its middle.
    const Rgb filled = pic.atReference({260, 1720}), empty = pic.atReference({820, 1720});
    // The bar's middle is x = (148 + 932) / 2 = 540, so the sample at 260 falls in the filled half
    // and the one at 820 in the empty half. Green must lead clearly in the first and must not lead
    // red by 40 in the second.
    EXPECT_GT(filled.g, filled.r + 40);
    EXPECT_GT(filled.g, filled.b + 40);
    EXPECT_LT(empty.g, empty.r + 40);
    const Rgb coin = test::average(test::regionPixels(pic, {40, 1720}, {200, 1880}, 0.25f));
    EXPECT_GT(coin.r, 180) << "gold coin at the top left";
    EXPECT_LT(coin.b, coin.r - 60);
    EXPECT_GT(test::brightnessSpread(test::regionPixels(pic, {90, 220}, {990, 380}, 0.02f)), 12.0)
        << "the label's text";
}

// GoogleTest builds a new fixture object for each test, so each has its own folder and no saved
// data or picture passes from one test to the next.
class ScreenshotTest : public ::testing::Test {
protected:
    std::string fixtureAssets() const { return std::string(TQ_TEST_FIXTURES) + "/render"; }
    test::TempDir dir;
};

TEST_F(ScreenshotTest, WindowedFixtureShowsWorldAndUiWhereTheyBelong) {
    if (!haveDisplay())
        GTEST_SKIP() << "no DISPLAY: windowed screenshots need an X server (scripts/test.sh starts Xvfb)";
    const std::string shot = dir.file("fixture.png");
    // The picture is taken at 0.5 s of a 0.8 s run, so it falls well before the end. Without
    // --headless the binary opens a window.
    RunResult r = tumble({"--assets", fixtureAssets(), "--data-dir", dir.file("data"), "--screen", "540x960",
                          "--seconds", "0.8", "--screenshot", "0.5:" + shot});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The output must name x11. Otherwise a run that drew some other way could pass the pixel
    // checks without testing the window.
    EXPECT_NE(r.out.find("(x11,"), std::string::npos) << r.out;
    auto pic = Picture::load(shot);
    ASSERT_TRUE(pic) << r.out;
    checkFixturePicture(*pic);
}

TEST_F(ScreenshotTest, HeadlessScreenshotsRenderOffscreenAtTheScreenSize) {
    const std::string shot = dir.file("offscreen.png"), late = dir.file("late.png");
    RunResult r =
        tumble({"--headless", "--assets", fixtureAssets(), "--data-dir", dir.file("data"), "--screen",
                "540x960", "--seconds", "0.6", "--screenshot", "0.5:" + shot, "--screenshot", "9:" + late});
    // Both the failing exit code and this message are needed to skip. A run that fails for another
    // reason goes on to the assert below and is reported.
    if (r.exitCode != 0 && r.out.find("screenshots need a GL surface") != std::string::npos)
        GTEST_SKIP() << "no offscreen GL driver here: " << r.out;
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto pic = Picture::load(shot);
    ASSERT_TRUE(pic) << r.out;
    checkFixturePicture(*pic);
    // A screenshot asked for beyond the end is still written, from the last frame.
    EXPECT_TRUE(Picture::load(late));
}

TEST_F(ScreenshotTest, AScreenshotThatCannotBeWrittenFailsTheRun) {
    // The temporary folder is new, so no-such-dir does not exist in it and the file cannot be
    // opened. The time 0 asks for the picture at the very start of the short run.
    RunResult r =
        tumble({"--headless", "--assets", fixtureAssets(), "--data-dir", dir.file("data"), "--screen",
                "270x480", "--seconds", "0.1", "--screenshot", "0:" + dir.file("no-such-dir/x.png")});
    // The exit code is no help in choosing to skip here, since the run is expected to fail anyway;
    // the message alone tells a missing driver from the failure under test.
    if (r.out.find("screenshots need a GL surface") != std::string::npos)
        GTEST_SKIP() << "no offscreen GL driver here";
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("the PNG file cannot be written"), std::string::npos) << r.out;
}

// The shipped game, laid out the same way the binary lays it out, to find where its UI is.
class ShippedGameShots : public ScreenshotTest {
protected:
    // Runs the game headless to timeSec (with an optional input script) and gives the
    // screen boxes of the active Images or Texts under a panel.
    template <typename Part>
    std::vector<std::pair<Vec2, Vec2>> boxesUnder(const std::string& panelPath, double timeSec,
                                                  const std::string& script = "") {
        // This game runs inside the test process and keeps its data in layout-data, apart from the
        // data folder shoot() uses, so nothing it saves changes the run that is photographed. Both
        // use device id 0.
        RunOptions o;
        o.headless = true;
        o.dataDir = dir.file("layout-data");
        o.assetsDir = TQ_SHIPPED_ASSETS;
        o.deviceId = "0";
        if (!script.empty()) o.inputFile = script;
        Log log(false);
        GameApp app(o, log);
        // ASSERT cannot be used in a function that returns a value, hence EXPECT. The 1e-9 in the
        // loop below keeps a clock that lands a hair under timeSec through rounding from taking
        // one step too many.
        EXPECT_TRUE(app.boot());
        while (app.engine().clock().timeSec + 1e-9 < timeSec) app.step();
        std::vector<std::pair<Vec2, Vec2>> boxes;
        SceneObject* panel = app.engine().scene().findByPath(panelPath);
        // A missing or inactive panel gives an empty list, which callers must reject before they
        // judge any pixels.
        if (!panel || !panel->activeInHierarchy()) return boxes;
        for (Part* part : panel->getComponentsInChildren<Part>()) {
            if (!part->enabled()) continue;
            // The check must be if constexpr: for Image the branch is dropped at compile time, so
            // Image needs no text() method.
            if constexpr (std::is_same_v<Part, Text>)
                if (part->text().empty()) continue;
            if (auto p = placeObject(part->object()); p && p->size.x > 4 && p->size.y > 4)
                boxes.push_back({p->boundsMin, p->boundsMax});
        }
        return boxes;
    }
    // The run lasts 0.3 s past the picture: for 1.5 s it gets --seconds 1.800000 and --screenshot
    // 1.500000:file. There is no --headless, so callers check for a display first.
    RunResult shoot(const std::string& file, double atSec, const std::string& script = "") {
        std::vector<std::string> args{"--data-dir",   dir.file("data"),
                                      "--screen",     "540x960",
                                      "--device-id",  "0",
                                      "--seconds",    std::to_string(atSec + 0.3),
                                      "--screenshot", std::to_string(atSec) + ":" + file};
        if (!script.empty()) args.insert(args.end(), {"--input", script});
        return tumble(args);
    }
    // One box with enough contrast satisfies the callers; the others may be flat. An empty list
    // gives 0.
    static double bestSpread(const Picture& pic, const std::vector<std::pair<Vec2, Vec2>>& boxes) {
        double best = 0;
        for (auto& [a, b] : boxes)
            best = std::max(best, test::brightnessSpread(test::regionPixels(pic, a, b, 0.05f)));
        return best;
    }
};

TEST_F(ShippedGameShots, BootShowsTheWarmLoadingScreenWithItsSpinner) {
    if (!haveDisplay())
        GTEST_SKIP() << "no DISPLAY: windowed screenshots need an X server (scripts/test.sh starts Xvfb)";
    const std::string shot = dir.file("boot.png");
    RunResult r = shoot(shot, 0.0);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto pic = Picture::load(shot);
    ASSERT_TRUE(pic);
    const Rgb corner = pic->atReference({40, 1880});
    EXPECT_GT(corner.r, 200);
    // The spinner's region below is the screen centre (540, 960) plus and minus 110 units. The
    // last check asks for a flat patch elsewhere, so a picture that is noisy all over does not
    // pass for a spinner.
    EXPECT_GT(corner.r, corner.b + 20) << "warm background";
    // The spinner (220 px in the middle) stands out of the flat background.
    EXPECT_GT(test::brightnessSpread(test::regionPixels(*pic, {430, 850}, {650, 1070}, 0.0f)), 8.0);
    EXPECT_LT(test::brightnessSpread(test::regionPixels(*pic, {40, 1500}, {300, 1800}, 0.0f)), 6.0);
}

TEST_F(ShippedGameShots, StartPanelTextIsDrawnOverTheTable) {
    if (!haveDisplay())
        GTEST_SKIP() << "no DISPLAY: windowed screenshots need an X server (scripts/test.sh starts Xvfb)";
    // The layout is taken at the same 1.5 s as the picture below; with different times the boxes
    // might not match what is on screen.
    const auto texts = boxesUnder<Text>("Canvas/Start Panel", 1.5);
    ASSERT_FALSE(texts.empty()) << "the start panel has no label to look at";
    const std::string shot = dir.file("start.png");
    RunResult r = shoot(shot, 1.5);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto pic = Picture::load(shot);
    ASSERT_TRUE(pic);
    EXPECT_GT(bestSpread(*pic, texts), 15.0) << "no start panel label shows text";
}

TEST_F(ShippedGameShots, ADragStartsPlayAndTheGamePanelIsDrawn) {
    if (!haveDisplay())
        GTEST_SKIP() << "no DISPLAY: windowed screenshots need an X server (scripts/test.sh starts Xvfb)";
    const std::string script = dir.file("drag.txt");
    {
        std::ofstream s(script);
        // The finger goes down at 1.0 s, climbs from y 500 to 700 and lifts at 1.6 s, 0.9 s before
        // the picture. The inner block closes the stream, so the whole script is on disk before
        // either run reads it.
        s << "1.0 down 540 500\n1.1 move 540 560\n1.2 move 560 640\n1.4 move 560 700\n1.6 up 560 700\n";
    }
    const auto images = boxesUnder<Image>("Canvas/Game Panel", 2.5, script);
    ASSERT_FALSE(images.empty()) << "after the drag the game panel shows no picture";
    const std::string shot = dir.file("game.png");
    RunResult r = shoot(shot, 2.5, script);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto pic = Picture::load(shot);
    ASSERT_TRUE(pic);
    EXPECT_GT(bestSpread(*pic, images), 10.0) << "the game panel's pictures do not show";
}

}  // namespace
}  // namespace tq
