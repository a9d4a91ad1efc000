// The game's panels as a player sees them: scripted scenarios of the real binary write
// screenshots, and these tests read the pixels back. Each screenshot is taken together with
// a dump at the same game time, so the dump says what moment the picture shows (and which
// of several pictures to look at); the verdict on what is drawn comes from the pixels.
//
// Every scenario runs twice: offscreen (headless, simulated clock; needs only a GL driver)
// and in a real window (real time; needs DISPLAY, scripts/test.sh starts Xvfb). Where a
// scenario plays a level it plays a fixture level laid over a copy of the shipped content
// (tests/fixtures/shots), built so that a straight drag ends in the same state whatever the
// frame rate: three obstacles in the ball's way and five beside it, or only the three, or
// an enemy in the way. Screen regions come from UiLayout's placement of the same scenario
// replayed in-process, so layout changes move the regions with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Pixels.h"
#include "app/GameApp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiLayout.h"
#include "support/DumpReading.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using test::Picture;
using test::Rgb;
using test::RunResult;
using test::quote;
using test::tumble;
using Json = nlohmann::json;

enum class Surface { Offscreen, Window };

std::string surfaceName(Surface s) { return s == Surface::Offscreen ? "Offscreen" : "Window"; }
void PrintTo(Surface s, std::ostream* os) { *os << surfaceName(s); }




// ------------------------------------------------------------------ pixels

struct Box {
    Vec2 min, max;
    Vec2 size() const { return max - min; }
    // The part of the box between two fractions of its width and height.
    Box part(float x0, float x1, float y0, float y1) const {
        const Vec2 s = size();
        return {{min.x + s.x * x0, min.y + s.y * y0}, {min.x + s.x * x1, min.y + s.y * y1}};
    }
    Box inset(float f) const { return part(f, 1 - f, f, 1 - f); }
};

// Every picture pixel whose centre lies in a reference-screen box; f(column, row, colour)
// with rows from the top of the picture.
void eachPixel(const Picture& pic, const Box& b, const std::function<void(int, int, Rgb)>& f) {
    const float sx = pic.width / kReferenceScreenWidthPx, sy = pic.height / kReferenceScreenHeightPx;
    const int x0 = std::max(0, static_cast<int>(std::ceil(b.min.x * sx - 0.5f)));
    const int x1 = std::min(pic.width - 1, static_cast<int>(std::floor(b.max.x * sx - 0.5f)));
    const int y0 = std::max(0, static_cast<int>(std::ceil((kReferenceScreenHeightPx - b.max.y) * sy - 0.5f)));
    const int y1 = std::min(pic.height - 1, static_cast<int>(std::floor((kReferenceScreenHeightPx - b.min.y) * sy - 0.5f)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) f(x, y, pic.at(x, y));
}

using Pick = bool (*)(Rgb);

// Share of a box's pixels that a colour test picks.
double share(const Picture& pic, const Box& b, Pick pick) {
    long hits = 0, all = 0;
    eachPixel(pic, b, [&](int, int, Rgb p) {
        ++all;
        hits += pick(p) ? 1 : 0;
    });
    return all ? static_cast<double>(hits) / all : 0.0;
}

double luminance(Rgb p) { return 0.3 * p.r + 0.59 * p.g + 0.11 * p.b; }

double meanLuminance(const Picture& pic, const Box& b) {
    double sum = 0;
    long n = 0;
    eachPixel(pic, b, [&](int, int, Rgb p) {
        sum += luminance(p);
        ++n;
    });
    return n ? sum / n : 0.0;
}

// Colours of the game's pictures as drawn, lit or tinted.
bool isGlyphWhite(Rgb p) { return std::min({p.r, p.g, p.b}) > 225; }
bool isBarGreen(Rgb p) { return p.g > p.r + 40 && p.g > p.b + 40; }
bool isBadgeOrange(Rgb p) { return p.r > 200 && p.g > 110 && p.g < 200 && p.b < 100; }
bool isBadgeGrey(Rgb p) { return p.b > p.r + 15 && p.r > 110 && p.r < 210 && std::abs(p.r - p.g) < 30; }
bool isGold(Rgb p) { return p.r > 200 && p.g > 130 && p.g < 235 && p.b < 130; }
bool isBannerRed(Rgb p) { return p.r > 170 && p.r > p.g + 80 && p.b < 150; }
bool isFaceYellow(Rgb p) { return p.r > 230 && p.g > 150 && p.b < 130; }
bool isTearBlue(Rgb p) { return p.b > p.r + 60 && p.b > 150; }
bool isButtonGreen(Rgb p) { return p.g > p.r + 50 && p.g > p.b + 50; }
bool isDark(Rgb p) { return luminance(p) < 150; }
// The tutorial hand's pale skin, a shade lighter than the sand of the table.
bool isSkin(Rgb p) { return p.r > 225 && p.g > 205 && p.b > 175 && p.b < 245 && p.r >= p.g && p.g >= p.b && p.r - p.b > 12; }

// The white pixels of a glyph, as a mask over a box (columns x rows of the picture).
struct Mask {
    int w = 0, h = 0;
    std::vector<bool> on;
    int count() const { return static_cast<int>(std::count(on.begin(), on.end(), true)); }
    // Columns between the leftmost and the rightmost white pixel (0 for none).
    int inkWidth() const {
        int lo = w, hi = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (on[static_cast<size_t>(y) * w + x]) lo = std::min(lo, x), hi = std::max(hi, x);
        return hi < lo ? 0 : hi - lo + 1;
    }
};

// The mask's size follows the box's size alone, so boxes of one size anywhere on the screen
// give masks that compare pixel for pixel.
Mask glyphMask(const Picture& pic, const Box& b) {
    const float sx = pic.width / kReferenceScreenWidthPx, sy = pic.height / kReferenceScreenHeightPx;
    const int x0 = static_cast<int>(std::lround(b.min.x * sx));
    const int y0 = static_cast<int>(std::lround((kReferenceScreenHeightPx - b.max.y) * sy));
    Mask m;
    m.w = std::max(0, static_cast<int>(std::lround(b.size().x * sx)));
    m.h = std::max(0, static_cast<int>(std::lround(b.size().y * sy)));
    m.on.assign(static_cast<size_t>(m.w) * m.h, false);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) m.on[static_cast<size_t>(y) * m.w + x] = isGlyphWhite(pic.at(x0 + x, y0 + y));
    return m;
}

// Overlap of two masks of the same box size (intersection over union).
double overlap(const Mask& a, const Mask& b) {
    if (a.w != b.w || a.h != b.h) return 0.0;
    long both = 0, either = 0;
    for (size_t i = 0; i < a.on.size(); ++i) {
        both += a.on[i] && b.on[i];
        either += a.on[i] || b.on[i];
    }
    return either ? static_cast<double>(both) / either : 0.0;
}

// ------------------------------------------------------------------ scenarios

struct Scenario {
    bool fixtureLevels = false;                      // false: the shipped content as it is
    std::vector<std::pair<std::string, int>> prefs;  // int keys set in the store first
    std::string script;                              // input script text; "" for none
    std::vector<double> shotsAtSec;                  // a screenshot and a dump at each
};

struct Frame {
    double atSec = 0;
    Picture picture;
    Json dump;

    const Json* object(const std::string& path) const {
        auto objects = dump.find("objects");
        if (objects == dump.end() || !objects->is_array()) return nullptr;
        for (const Json& o : *objects)
            if (o.is_object() && o.value("path", "") == path) return &o;
        return nullptr;
    }
    bool active(const std::string& path) const {
        const Json* o = object(path);
        return o && o->value("activeInHierarchy", false);
    }
    std::string text(const std::string& path) const {
        const Json* o = object(path);
        return o ? o->value("text", std::string("<none>")) : "<no object>";
    }
    std::string sprite(const std::string& path) const {
        const Json* o = object(path);
        return o ? o->value("sprite", std::string("<none>")) : "<no object>";
    }
    double fill(const std::string& path) const {
        const Json* o = object(path);
        return o ? o->value("fill", -1.0) : -1.0;
    }
};

const std::string kBar = "Canvas/Game Panel/Progress Bar";
const std::string kFill = kBar + "/Progress Fill";
const std::string kCurrentBadge = kBar + "/Current Level Badge";
const std::string kNextBadge = kBar + "/Next Level Badge";
const std::string kCoinCounter = "Canvas/Game Panel/Game Coin Counter";
const std::string kResult = "Canvas/Game Over Panel";

// A straight drag up the middle of the screen (from 1 s), long enough to carry the ball past
// the three obstacles in its way. A slower frame rate sends the ball further along the same
// line (the fixture levels keep everything else off it).
std::string dragUpTheMiddle() { return test::dragUpTheMiddle(1.0); }

class PanelShots : public ::testing::TestWithParam<Surface> {
protected:
    void SetUp() override {
        const char* d = std::getenv("DISPLAY");
        if (GetParam() == Surface::Window && !(d && *d))
            GTEST_SKIP() << "no DISPLAY: windowed screenshots need an X server (scripts/test.sh starts Xvfb)";
    }

    // The shipped content with the fixture levels laid over it, made once per test.
    std::string contentRoot() {
        const std::string root = dir.file("content");
        if (!fs::exists(root)) {
            fs::copy(TQ_SHIPPED_ASSETS, root, fs::copy_options::recursive);
            fs::copy(std::string(TQ_TEST_FIXTURES) + "/shots", root,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        return root;
    }

    // A fresh data dir holding the scenario's preferences, set with the binary's own command.
    std::string prepareStore(const Scenario& s) {
        const std::string data = dir.file("data-" + std::to_string(++stores_));
        for (auto& [key, value] : s.prefs) {
            RunResult r = tumble({"prefs", "--data-dir", data, "set", key, "int", std::to_string(value)});
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        return data;
    }

    std::string writeScript(const Scenario& s) {
        if (s.script.empty()) return "";
        const std::string file = dir.file("script-" + std::to_string(++scripts_) + ".txt");
        std::ofstream(file) << s.script;
        return file;
    }

    // Plays the scenario in the binary; one frame per requested time, in order. Nothing when
    // the run failed (a test failure is recorded) or cannot run here (skipReason is set).
    std::optional<std::vector<Frame>> play(const Scenario& s) {
        const double endSec = *std::max_element(s.shotsAtSec.begin(), s.shotsAtSec.end()) + 0.1;
        std::vector<std::string> args{"--data-dir", prepareStore(s), "--screen", "540x960", "--device-id", "0",
                                      "--seconds", std::to_string(endSec)};
        if (GetParam() == Surface::Offscreen) args.push_back("--headless");
        if (s.fixtureLevels) args.insert(args.end(), {"--assets", contentRoot()});
        if (const std::string script = writeScript(s); !script.empty()) args.insert(args.end(), {"--input", script});
        const std::string tag = std::to_string(++runs_);
        for (size_t i = 0; i < s.shotsAtSec.size(); ++i) {
            const std::string at = std::to_string(s.shotsAtSec[i]);
            args.insert(args.end(), {"--screenshot", at + ":" + dir.file(tag + "-" + std::to_string(i) + ".png"),
                                     "--dump", at + ":" + dir.file(tag + "-" + std::to_string(i) + ".json")});
        }
        RunResult r = tumble(args);
        if (r.out.find("screenshots need a GL surface") != std::string::npos) {
            skipReason = "no offscreen GL driver here: " + r.out;
            return std::nullopt;
        }
        if (r.exitCode != 0) {
            ADD_FAILURE() << "the scenario failed (exit " << r.exitCode << "):\n" << r.out;
            return std::nullopt;
        }
        if (GetParam() == Surface::Window && r.out.find("(x11,") == std::string::npos) {
            ADD_FAILURE() << "the scenario did not draw into an X11 window:\n" << r.out;
            return std::nullopt;
        }
        std::vector<Frame> frames;
        for (size_t i = 0; i < s.shotsAtSec.size(); ++i) {
            Frame f;
            f.atSec = s.shotsAtSec[i];
            auto pic = Picture::load(dir.file(tag + "-" + std::to_string(i) + ".png"));
            std::ifstream in(dir.file(tag + "-" + std::to_string(i) + ".json"));
            Json dump = Json::parse(in, nullptr, false);
            if (!pic || dump.is_discarded()) {
                ADD_FAILURE() << "no screenshot or dump at " << f.atSec << " s:\n" << r.out;
                return std::nullopt;
            }
            f.picture = std::move(*pic);
            f.dump = std::move(dump);
            frames.push_back(std::move(f));
        }
        return frames;
    }

    // Screen boxes of scene objects, from the same scenario replayed in-process (headless)
    // up to atSec and laid out by UiLayout as the renderer lays them out.
    std::map<std::string, Box> layout(const Scenario& s, double atSec, const std::vector<std::string>& paths) {
        RunOptions o;
        o.headless = true;
        o.dataDir = prepareStore(s);
        o.assetsDir = s.fixtureLevels ? contentRoot() : TQ_SHIPPED_ASSETS;
        o.deviceId = "0";
        o.inputFile = writeScript(s);
        Log log(false);
        GameApp app(o, log);
        EXPECT_TRUE(app.boot());
        while (app.engine().clock().timeSec + 1e-9 < atSec) app.step();
        std::map<std::string, Box> boxes;
        for (const std::string& path : paths) {
            SceneObject* obj = app.engine().scene().findByPath(path);
            auto placed = obj ? placeObject(*obj) : std::nullopt;
            if (!placed) {
                ADD_FAILURE() << "no UI placement for " << path;
                continue;
            }
            boxes[path] = {placed->boundsMin, placed->boundsMax};
        }
        return boxes;
    }

    test::TempDir dir;
    std::string skipReason;

private:
    int stores_ = 0, scripts_ = 0, runs_ = 0;
};

#define PLAY_OR_SKIP(var, scenario)                               \
    auto var = play(scenario);                                    \
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;         \
    ASSERT_TRUE(var.has_value())

// ------------------------------------------------------------------ the start panel

TEST_P(PanelShots, StartPanelShowsItsTextButtonsAndTheSweepingTutorialHand) {
    // A fresh install before the first drag; pictures across two sweeps of the hand.
    Scenario s;
    for (double t = 0.2; t < 3.3; t += 0.2) s.shotsAtSec.push_back(t);
    PLAY_OR_SKIP(frames, s);

    // Where the hand is in each picture, from the dump. Of the pictures with the hand well out
    // to one side (but not at the end of its sweep, where it leaves the screen), the two
    // nearest three units out to the left and to the right are compared.
    const Frame *left = nullptr, *right = nullptr;
    auto handX = [](const Frame& f) {
        const Json* hand = f.object("Tutorial Hand/Hand");
        return hand && hand->contains("position") ? hand->at("position").at(0).get<double>() : 0.0;
    };
    for (const Frame& f : *frames) {
        if (!f.active("Canvas/Start Panel") || !f.active("Tutorial Hand/Hand")) continue;
        const double x = handX(f);
        if (std::fabs(x) < 1.5 || std::fabs(x) > 4.5) continue;
        const Frame*& side = x < 0 ? left : right;
        if (!side || std::fabs(std::fabs(x) - 3) < std::fabs(std::fabs(handX(*side)) - 3)) side = &f;
    }
    ASSERT_TRUE(left) << "no picture of the start panel with the hand swept to the left";
    ASSERT_TRUE(right) << "no picture of the start panel with the hand swept to the right";

    // What changes between the two pictures is the hand: skin-coloured where it is in each,
    // on the left of the screen in one and on the right in the other.
    const Picture &a = left->picture, &b = right->picture;
    ASSERT_EQ(a.width, 540);
    ASSERT_EQ(a.height, 960);
    long skinA = 0, skinB = 0;
    double sumXA = 0, sumXB = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const Rgb pa = a.at(x, y), pb = b.at(x, y);
            if (test::distance(pa, pb) < 60) continue;
            if (isSkin(pa)) ++skinA, sumXA += x;
            if (isSkin(pb)) ++skinB, sumXB += x;
        }
    const long enough = a.width * a.height / 1500;
    EXPECT_GT(skinA, enough) << "no hand in the picture at " << left->atSec << " s";
    EXPECT_GT(skinB, enough) << "no hand in the picture at " << right->atSec << " s";
    if (skinA > 0 && skinB > 0) {
        EXPECT_LT(sumXA / skinA, a.width * 0.4) << "the hand swept left is not on the left of the screen";
        EXPECT_GT(sumXB / skinB, a.width * 0.6) << "the hand swept right is not on the right of the screen";
    }
    // The dump's screen rectangles of the hand and its finger hold the hand's pixels, so a
    // tap at them lands on the hand.
    for (const Frame* f : {left, right}) {
        SCOPED_TRACE("picture at " + std::to_string(f->atSec) + " s");
        const Picture& mine = f->picture;
        const Picture& other = f == left ? b : a;
        std::vector<Box> rects;
        for (const char* path : {"Tutorial Hand/Hand", "Tutorial Hand/Hand/Finger"}) {
            const Json* o = f->object(path);
            ASSERT_TRUE(o && o->contains("screenRect")) << path;
            const Json& r = o->at("screenRect");
            const Vec2 at{r[0].get<float>(), r[1].get<float>()}, size{r[2].get<float>(), r[3].get<float>()};
            rects.push_back({at, at + size});
        }
        long inside = 0, all = 0;
        const float sx = kReferenceScreenWidthPx / mine.width, sy = kReferenceScreenHeightPx / mine.height;
        for (int y = 0; y < mine.height; ++y)
            for (int x = 0; x < mine.width; ++x) {
                const Rgb p = mine.at(x, y);
                if (test::distance(p, other.at(x, y)) < 60 || !isSkin(p)) continue;
                const Vec2 ref{(x + 0.5f) * sx, kReferenceScreenHeightPx - (y + 0.5f) * sy};
                ++all;
                for (const Box& r : rects)
                    if (ref.x >= r.min.x && ref.x <= r.max.x && ref.y >= r.min.y && ref.y <= r.max.y) {
                        ++inside;
                        break;
                    }
            }
        ASSERT_GT(all, 0);
        EXPECT_GT(static_cast<double>(inside) / all, 0.9) << "the hand is drawn outside its screen rectangle";
    }

    // The panel itself, in both pictures.
    const std::string panel = "Canvas/Start Panel";
    auto boxes = layout(s, left->atSec,
                        {panel + "/Game Title", panel + "/Tutorial Backdrop", panel + "/Tutorial Backdrop/Tutorial Text",
                         panel + "/Settings Button", panel + "/Shop Button"});
    ASSERT_EQ(boxes.size(), 5u);
    for (const Frame* f : {left, right}) {
        SCOPED_TRACE("picture at " + std::to_string(f->atSec) + " s");
        const Picture& p = f->picture;
        EXPECT_GT(share(p, boxes[panel + "/Game Title"].inset(0.05f), isGlyphWhite), 0.08) << "the title's letters";
        const Box backdrop = boxes[panel + "/Tutorial Backdrop"].inset(0.08f);
        EXPECT_GT(share(p, backdrop, isDark), 0.4) << "the dark pill behind the hint";
        EXPECT_GT(share(p, boxes[panel + "/Tutorial Backdrop/Tutorial Text"].inset(0.1f), isGlyphWhite), 0.05)
            << "the hint's letters";
        const Rgb settings = test::average(test::regionPixels(p, boxes[panel + "/Settings Button"].min,
                                                              boxes[panel + "/Settings Button"].max, 0.15f));
        EXPECT_GT(settings.b, settings.r + 40) << "the blue settings button";
        const Rgb shop = test::average(
            test::regionPixels(p, boxes[panel + "/Shop Button"].min, boxes[panel + "/Shop Button"].max, 0.15f));
        EXPECT_GT(shop.r, shop.b + 80) << "the orange shop button";
    }
}

// ------------------------------------------------------------------ the game panel

TEST_P(PanelShots, GamePanelShowsCoinsLevelNumbersAndTheBarAtThreeOfEight) {
    // The fixture's single-stage level of eight, three of them in the ball's way: a drag up
    // the middle collects those three and the ball comes to rest. A second scenario one level
    // on (labels 2 and 3, a one-digit balance) shows the same glyphs moved.
    Scenario first;
    first.fixtureLevels = true;
    first.prefs = {{"DomainId", 3}, {"TotalCoinsCount", 250}};
    first.script = dragUpTheMiddle();
    first.shotsAtSec = {2.5};
    Scenario later = first;
    later.prefs = {{"DomainId", 3}, {"LevelCounter", 1}, {"TotalCoinsCount", 7}};
    PLAY_OR_SKIP(shotsFirst, first);
    PLAY_OR_SKIP(shotsLater, later);
    const Frame& f = shotsFirst->front();
    const Frame& g = shotsLater->front();

    // The moment: the dump of the same frame.
    ASSERT_TRUE(f.active("Canvas/Game Panel")) << "the game panel is not up at " << f.atSec << " s";
    ASSERT_NEAR(f.fill(kFill), 0.375, 1e-4) << "not 3 of 8 collected at " << f.atSec << " s";
    ASSERT_EQ(f.text(kBar + "/Obstacle Count Text"), "3");
    ASSERT_EQ(f.text(kCurrentBadge + "/Current Level Text"), "1");
    ASSERT_EQ(f.text(kNextBadge + "/Next Level Text"), "2");
    ASSERT_EQ(f.text(kCoinCounter + "/Game Coin Count Text"), "250");
    ASSERT_TRUE(g.active("Canvas/Game Panel"));
    ASSERT_EQ(g.text(kCurrentBadge + "/Current Level Text"), "2");
    ASSERT_EQ(g.text(kCoinCounter + "/Game Coin Count Text"), "7");

    auto boxes = layout(first, f.atSec,
                        {kFill, kCurrentBadge, kNextBadge, kCoinCounter, kCoinCounter + "/Game Coin Icon", kCoinCounter + "/Game Coin Count Text",
                         "Canvas/Start Panel/Tutorial Backdrop"});
    ASSERT_EQ(boxes.size(), 7u);
    const Picture& p = f.picture;

    // The bar: green from its left end to 3/8 of its length, the empty track after that. The
    // centre row is scanned between the two badges for the last green column.
    const Box fill = boxes[kFill];
    const Box scan = fill.part(0.0f, 1.0f, 0.45f, 0.55f);
    const float badgeRight = boxes[kCurrentBadge].max.x, badgeLeft = boxes[kNextBadge].min.x;
    std::map<int, std::pair<int, int>> columns;  // picture column: green, all
    eachPixel(p, scan, [&](int x, int, Rgb c) {
        columns[x].first += isBarGreen(c);
        ++columns[x].second;
    });
    int lastGreen = -1, greenColumns = 0, betweenColumns = 0;
    const float toPicture = p.width / kReferenceScreenWidthPx;
    for (auto& [x, counts] : columns) {
        if (x < badgeRight * toPicture + 2 || x > badgeLeft * toPicture - 2) continue;
        ++betweenColumns;
        if (counts.first * 2 > counts.second) {
            lastGreen = x;
            ++greenColumns;
        }
    }
    ASSERT_GT(betweenColumns, 50) << "the bar is hidden behind its badges";
    const double filledTo = ((lastGreen + 0.5) / toPicture - fill.min.x) / fill.size().x;
    EXPECT_NEAR(filledTo, 0.375, 0.03) << "the green part of the bar ends at " << filledTo << " of it";
    const int expectedGreen = static_cast<int>((fill.min.x + 0.375f * fill.size().x - badgeRight) * toPicture);
    EXPECT_NEAR(greenColumns, expectedGreen, 6) << "the filled part has gaps";
    EXPECT_GT(share(p, fill.part(0.2f, 0.33f, 0.3f, 0.7f), isBarGreen), 0.9) << "the filled part";
    EXPECT_LT(share(p, fill.part(0.42f, 0.85f, 0.3f, 0.7f), isBarGreen), 0.02) << "the empty part";
    const Rgb filled = test::average(test::regionPixels(p, fill.part(0.2f, 0.33f, 0.3f, 0.7f).min,
                                                        fill.part(0.2f, 0.33f, 0.3f, 0.7f).max, 0));
    const Rgb empty = test::average(test::regionPixels(p, fill.part(0.42f, 0.85f, 0.3f, 0.7f).min,
                                                       fill.part(0.42f, 0.85f, 0.3f, 0.7f).max, 0));
    EXPECT_GT(test::distance(filled, empty), 90) << "the empty track looks like the filled part";

    // The level badges: an orange and a grey circle (their corners show the table), each with
    // a white numeral; "1" and "2" differ, and the "2" shown as next here is the glyph that
    // the later scenario shows as current.
    for (auto [path, pick] : {std::pair<std::string, Pick>{kCurrentBadge, isBadgeOrange}, {kNextBadge, isBadgeGrey}}) {
        SCOPED_TRACE(path);
        const Box badge = boxes[path];
        EXPECT_GT(share(p, badge.inset(0.12f), pick), 0.45) << "the badge's circle";
        for (Box corner : {badge.part(0, 0.1f, 0, 0.1f), badge.part(0.9f, 1, 0, 0.1f), badge.part(0, 0.1f, 0.9f, 1),
                           badge.part(0.9f, 1, 0.9f, 1)})
            EXPECT_LT(share(p, corner, pick), 0.15) << "the badge is round, its corners are not";
        EXPECT_GT(share(p, badge.inset(0.25f), isGlyphWhite), 0.04) << "the numeral";
    }
    const Box current = boxes[kCurrentBadge], next = boxes[kNextBadge];
    const Mask one = glyphMask(p, current.inset(0.15f)), two = glyphMask(p, next.inset(0.15f));
    const Mask twoLater = glyphMask(g.picture, current.inset(0.15f));
    EXPECT_GT(one.count(), 20);
    EXPECT_GT(two.count(), 20);
    EXPECT_LT(overlap(one, two), 0.75) << "the two level numerals look alike";
    EXPECT_GT(overlap(two, twoLater), 0.85) << "the next level's numeral is not the one shown one level on";
    EXPECT_LT(overlap(one, twoLater), 0.75);

    // The coin label: a gold coin and a white number on a dark pill; three digits take
    // more room than one.
    EXPECT_GT(share(p, boxes[kCoinCounter + "/Game Coin Icon"].inset(0.2f), isGold), 0.5) << "the coin";
    const Box countText = boxes[kCoinCounter + "/Game Coin Count Text"];
    const Mask balance = glyphMask(p, countText), balanceLater = glyphMask(g.picture, countText);
    EXPECT_GT(balance.count(), 30) << "the balance's digits";
    EXPECT_GT(balance.inkWidth(), balanceLater.inkWidth() * 2) << "\"250\" is no wider than \"7\"";
    EXPECT_GT(balanceLater.inkWidth(), 2) << "\"7\" is not drawn";
    const Box pillEnd = boxes[kCoinCounter].part(0.92f, 0.97f, 0.3f, 0.7f);
    EXPECT_GT(share(p, pillEnd, isDark), 0.8) << "the pill behind the balance";

    // The start panel has gone: the hint's dark pill is no longer over the table.
    EXPECT_LT(share(p, boxes["Canvas/Start Panel/Tutorial Backdrop"].inset(0.08f), isDark), 0.1);
}

// ------------------------------------------------------------------ the result panel

struct ResultCase {
    const char* name;
    int domainId;  // 3: single-stage levels of list A, 4: of list B
    int levelIndex;
    const char* banner;
    const char* words;
    Pick bannerColour, otherBannerColour;
    bool tears;
};

TEST_P(PanelShots, ResultPanelShowsAWinAndALoss) {
    // Won: the fixture level whose three obstacles all lie in the ball's way. Lost: the
    // fixture level with an enemy there. The same drag; the panel is up a second later.
    const ResultCase cases[] = {
        {"win", 3, 1, "banner-win", "LEVEL COMPLETE!", isGold, isBannerRed, false},
        {"loss", 4, 0, "banner-lose", "LEVEL FAILED", isBannerRed, isGold, true},
    };
    const std::string words = kResult + "/Result Banner/Result Banner Text";
    std::vector<Mask> wordMasks;
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.fixtureLevels = true;
        s.prefs = {{"DomainId", c.domainId}, {"LevelIndexCounter", c.levelIndex}};
        s.script = dragUpTheMiddle();
        s.shotsAtSec = {3.5};
        PLAY_OR_SKIP(frames, s);
        const Frame& f = frames->front();
        ASSERT_TRUE(f.active(kResult)) << "no result panel at " << f.atSec << " s";
        ASSERT_FALSE(f.active("Canvas/Game Panel"));
        ASSERT_EQ(f.sprite(kResult + "/Result Banner"), c.banner);
        ASSERT_TRUE(f.active(kResult + "/Continue Button"));

        const std::string emoji = kResult + "/Result Emoji Frame/Result Emoji/Result Emoji Icon";
        ASSERT_EQ(f.text(words), c.words);
        auto boxes = layout(s, f.atSec,
                            {kResult + "/Result Banner", emoji, kResult + "/Continue Button",
                             kResult + "/Continue Button/Continue Button Label", words});
        ASSERT_EQ(boxes.size(), 5u);
        const Picture& p = f.picture;
        // The panel dims the table all around its pictures.
        const Box banner = boxes[kResult + "/Result Banner"], button = boxes[kResult + "/Continue Button"];
        EXPECT_LT(meanLuminance(p, {{20, button.min.y}, {std::max(40.0f, button.min.x - 30), button.max.y}}), 120)
            << "the table is not dimmed beside the continue button";
        EXPECT_LT(meanLuminance(p, {{0, 60}, {1080, std::max(80.0f, button.min.y - 60)}}), 120)
            << "the table is not dimmed below the continue button";
        // The banner's words, white on the ribbon, spread across most of it.
        const Mask ink = glyphMask(p, boxes[words]);
        EXPECT_GT(ink.count(), ink.w * ink.h / 20) << "no words on the banner";
        EXPECT_GT(ink.inkWidth(), ink.w / 2) << "the words do not span the banner";
        wordMasks.push_back(ink);
        // The banner of the outcome, and not the other one (its colour around the words).
        const Box bannerBody = banner.part(0.2f, 0.8f, 0.2f, 0.36f);
        EXPECT_GT(share(p, bannerBody, c.bannerColour), 0.6) << "the banner's colour";
        EXPECT_LT(share(p, bannerBody, c.otherBannerColour), 0.05) << "the other outcome's banner";
        // The emoji: a yellow face, with a tear only for a loss.
        const Box face = boxes[emoji].inset(0.22f);
        EXPECT_GT(share(p, face, isFaceYellow), 0.35) << "the emoji's face";
        const double tear = share(p, boxes[emoji].part(0.2f, 0.5f, 0.25f, 0.65f), isTearBlue);
        if (c.tears)
            EXPECT_GT(tear, 0.01) << "the crying emoji has no tear";
        else
            EXPECT_LT(tear, 0.002) << "a tear on a win";
        // The continue button, green with white letters.
        EXPECT_GT(share(p, button.inset(0.1f), isButtonGreen), 0.4) << "the continue button";
        EXPECT_GT(share(p, boxes[kResult + "/Continue Button/Continue Button Label"].inset(0.2f), isGlyphWhite),
                  0.05)
            << "the continue button's label";
    }
    ASSERT_EQ(wordMasks.size(), 2u);
    EXPECT_LT(overlap(wordMasks[0], wordMasks[1]), 0.6) << "a win and a loss say the same";
}

// ------------------------------------------------------------------ the settings panel

TEST_P(PanelShots, SettingsSlidersDrawTheirFillKnobAndValue) {
    // The music slider set to 0.3 and to 0.8 through the slider's own input, the panel open.
    const std::string card = "Canvas/Settings Panel/Settings Card";
    const std::string track = card + "/Music Slider", knob = track + "/Music Slider Knob", value = card + "/Music Slider Value";
    struct Shot {
        float at;
        Box track, knob, value;
        Picture picture;
    };
    std::vector<Shot> shots;
    for (float v : {0.3f, 0.8f}) {
        SCOPED_TRACE(testing::Message() << "music at " << v);
        Scenario s;
        s.script = "0.5 press Settings Button\n0.7 slider Music Slider " + std::to_string(v) + "\n";
        s.shotsAtSec = {1.0};
        PLAY_OR_SKIP(frames, s);
        const Frame& f = frames->front();
        ASSERT_TRUE(f.active("Canvas/Settings Panel"));
        EXPECT_EQ(f.text(value), std::to_string(static_cast<int>(std::lround(v * 100))) + "%");
        auto boxes = layout(s, f.atSec, {track, knob, value});
        ASSERT_EQ(boxes.size(), 3u);
        shots.push_back({v, boxes[track], boxes[knob], boxes[value], f.picture});
    }
    ASSERT_EQ(shots.size(), 2u);
    for (const Shot& sh : shots) {
        SCOPED_TRACE(testing::Message() << "music at " << sh.at);
        const Picture& p = sh.picture;
        // Green up to the value, the empty track beyond it.
        EXPECT_GT(share(p, sh.track.part(0.04f, sh.at - 0.08f, 0.35f, 0.65f), isBarGreen), 0.7) << "the fill";
        EXPECT_LT(share(p, sh.track.part(sh.at + 0.08f, 0.96f, 0.35f, 0.65f), isBarGreen), 0.05) << "fill past the value";
        // A white knob standing at the value.
        const float knobX = (sh.knob.min.x + sh.knob.max.x) / 2;
        EXPECT_NEAR(knobX, sh.track.min.x + sh.track.size().x * sh.at, 3.0f);
        EXPECT_GT(share(p, sh.knob.inset(0.3f), isGlyphWhite), 0.6) << "the knob";
        // The value written out in dark ink.
        EXPECT_GT(share(p, sh.value.inset(0.1f), isDark), 0.04) << "the value's digits";
    }
    // The two values are different words.
    auto darkMask = [](const Picture& pic, const Box& b) {
        std::vector<bool> m;
        eachPixel(pic, b, [&](int, int, Rgb c) { m.push_back(isDark(c)); });
        return m;
    };
    const auto a = darkMask(shots[0].picture, shots[0].value), b = darkMask(shots[1].picture, shots[1].value);
    ASSERT_EQ(a.size(), b.size());
    long differ = 0, inked = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i], inked += a[i] || b[i];
    // The same words would differ in next to no pixel; "%" and "0" are shared.
    EXPECT_GT(differ, inked / 8) << "\"30%\" and \"80%\" look alike";
}

// ------------------------------------------------------------------ the light chooser

TEST_P(PanelShots, ChoosingALightRelightsTheTable) {
    // Each light of the shipped group chosen from the developer panel, then the panel closed:
    // the same stretch of open table between the hint and the ball, lit by that light.
    const Box table{{100, 400}, {980, 560}};
    struct Lit {
        std::string name;
        Rgb mean;
    };
    std::vector<Lit> lit;
    for (const char* light : {"Noon", "Evening", "Night"}) {
        SCOPED_TRACE(light);
        Scenario s;
        s.prefs = {{"DomainId", 3}};
        s.script = std::string("0.3 press Settings Button\n0.4 press Developer Toggle\n1.2 press Light Select Button\n") +
                   "1.3 press Light Button " + light + "\n1.4 press Light Panel Close Button\n";
        s.shotsAtSec = {1.6};
        PLAY_OR_SKIP(frames, s);
        const Frame& f = frames->front();
        for (const char* other : {"Noon", "Evening", "Night"})
            EXPECT_EQ(f.active(std::string("Directional Light/") + other), std::string(other) == light) << other;
        ASSERT_FALSE(f.active("Canvas/Light Panel"));
        ASSERT_FALSE(f.active("Canvas/Settings Panel"));
        long r = 0, g = 0, b = 0, n = 0;
        eachPixel(f.picture, table, [&](int, int, Rgb p) { r += p.r, g += p.g, b += p.b, ++n; });
        ASSERT_GT(n, 0);
        lit.push_back({light, {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)}});
    }
    ASSERT_EQ(lit.size(), 3u);
    const Rgb noon = lit[0].mean, evening = lit[1].mean, night = lit[2].mean;
    SCOPED_TRACE(testing::Message() << "noon " << noon.r << "," << noon.g << "," << noon.b << "  evening " << evening.r
                                    << "," << evening.g << "," << evening.b << "  night " << night.r << ","
                                    << night.g << "," << night.b);
    // Noon: the warm sand. Evening: redder. Night: darker and blue.
    EXPECT_GT(noon.r, noon.b + 20);
    EXPECT_GT(static_cast<double>(evening.r) / evening.g, static_cast<double>(noon.r) / noon.g * 1.1);
    EXPECT_LT(luminance(night), luminance(noon) * 0.75);
    EXPECT_GT(night.b, night.r);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, PanelShots, ::testing::Values(Surface::Offscreen, Surface::Window),
                         [](const ::testing::TestParamInfo<Surface>& info) { return surfaceName(info.param); });

}  // namespace
}  // namespace tq
