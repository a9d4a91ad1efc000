// The shop screen as a player sees it: the binary runs headless with offscreen screenshots,
// a dump at the same moment says where each cell lies ("screenRect"), and the verdict comes
// from the pixels inside those rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Pixels.h"
#include "platform/ui/UiLayout.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq {
namespace {

using test::Picture;
using test::Rgb;
using test::tumble;
using Json = nlohmann::json;

const std::string kSlide = "Canvas/Shop Panel/Shop Slide";
const std::string kShopButton = "Canvas/Start Panel/Shop Button";
// This and the next path are built from kSlide, so they must stay below it: strings at this level
// are initialised in the order they are written.
const std::string kBallPages = kSlide + "/Ball Shop/Ball Scroll/Ball Pages/0";
const std::string kItemPanel1 = kSlide + "/Item Shop/Item Scroll/Item Pages/Item Panel 1";

// Corners are in reference units with y upward. part() takes fractions of the box: for (100, 200)
// to (300, 400), part(0.3, 0.7, 0.93, 1.0) gives (160, 386) to (240, 400), a strip along the top
// edge.
struct Box {
    Vec2 min, max;
    Box part(float x0, float x1, float y0, float y1) const {
        const Vec2 s = max - min;
        return {{min.x + s.x * x0, min.y + s.y * y0}, {min.x + s.x * x1, min.y + s.y * y1}};
    }
};

struct Shot {
    Picture picture;
    Json dump;
    Box rectOf(const std::string& path) const {
        // The dump is const here, and reading a missing key of a const Json is undefined, so
        // objects and each path must be present. The optional screenRect is tested with contains()
        // first.
        for (auto& o : dump["objects"])
            if (o["path"] == path && o.contains("screenRect")) {
                // The dump stores x, y, width and height, while Box holds two corners; {10, 20,
                // 30, 40} becomes (10, 20) to (40, 60).
                auto& r = o["screenRect"];
                const float x = r[0], y = r[1], w = r[2], h = r[3];
                return {{x, y}, {x + w, y + h}};
            }
        ADD_FAILURE() << "no screen rectangle for " << path;
        return {};
    }
};

// Share of a reference-screen box's pixels that a colour test picks.
double share(const Picture& pic, const Box& b, const std::function<bool(Rgb)>& pick) {
    const auto px = test::regionPixels(pic, b.min, b.max);
    // A box that covers no pixels gives 0 rather than a division of zero by zero.
    if (px.empty()) return 0.0;
    return static_cast<double>(std::count_if(px.begin(), px.end(), pick)) / static_cast<double>(px.size());
}

// The colours of the shop's pictures as drawn.
bool isLockCardGrey(Rgb p) { return p.b >= p.r && p.r > 100 && p.r < 200 && std::abs(p.r - p.g) < 20; }
bool isLockGold(Rgb p) { return p.r > 200 && p.g > 140 && p.b < 110; }
// Stricter on red and green than isLockGold but looser on blue, so the two overlap: (230, 160,
// 100) passes both, (210, 150, 90) just the lock's test.
bool isMarkGold(Rgb p) { return p.r > 220 && p.g > 150 && p.b < 140 && p.r - p.b > 100; }
// Red must lead green by more than 80, which keeps gold out: (230, 160, 100) leads by 70 and
// fails, (200, 60, 60) passes.
bool isBallRed(Rgb p) { return p.r > 150 && p.r > p.g + 80 && p.r > p.b + 60; }
bool isBallPurple(Rgb p) { return p.b > p.g + 40 && p.r > p.g + 20; }
bool isBallGreen(Rgb p) { return p.g > p.r + 40 && p.g > p.b + 40; }
// The darkest channel decides, so a bright but tinted colour such as gold fails on its blue.
bool isCardWhite(Rgb p) { return std::min({p.r, p.g, p.b}) > 215; }
bool isButtonGreen(Rgb p) { return p.g > p.r + 50 && p.g > p.b + 50; }

class ShopShots : public ::testing::Test {
protected:
    // Runs the binary on a store with the given ints and the script; a screenshot and a dump
    // at each time. Nothing when it failed or no GL driver can draw here (skip is set).
    std::optional<std::vector<Shot>> play(std::initializer_list<std::pair<const char*, int>> stored,
                                          const std::string& script, std::vector<double> at) {
        // The counter gives each call its own store and file names, so a test may play more than
        // once without the runs mixing.
        const std::string data = dir.file("data-" + std::to_string(++runs));
        // Each value is stored by a separate run of the binary that ends before the game starts,
        // so the game finds it there when it loads.
        for (auto& [k, v] : stored) {
            auto r = tumble({"prefs", "--data-dir", data, "set", k, "int", std::to_string(v)});
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        const std::string input = dir.file("input-" + std::to_string(runs) + ".txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before the binary opens it.
        std::ofstream(input) << script;
        // The run ends 0.1 s after the latest time, so 0.2 and 3.8 give 3.9 s. The list of times
        // must not be empty, as the largest is read from it unchecked.
        std::vector<std::string> args{"--headless", "--seed", "7", "--screen", "540x960", "--device-id", "0",
                                      "--data-dir", data, "--input", input, "--seconds",
                                      std::to_string(*std::max_element(at.begin(), at.end()) + 0.1)};
        for (size_t i = 0; i < at.size(); ++i) {
            const std::string t = std::to_string(at[i]), stem = dir.file(std::to_string(runs) + "-" + std::to_string(i));
            // Picture and dump get the same time text, so the rectangles in one describe the
            // pixels of the other.
            args.insert(args.end(), {"--screenshot", t + ":" + stem + ".png", "--dump", t + ":" + stem + ".json"});
        }
        auto r = tumble(args);
        // This comes before the exit code check, or a machine without a driver would report a
        // failure instead of a skip.
        if (r.out.find("screenshots need a GL surface") != std::string::npos) {
            skip = "no offscreen GL driver here";
            return std::nullopt;
        }
        if (r.exitCode != 0) {
            ADD_FAILURE() << r.out;
            return std::nullopt;
        }
        std::vector<Shot> shots;
        for (size_t i = 0; i < at.size(); ++i) {
            const std::string stem = dir.file(std::to_string(runs) + "-" + std::to_string(i));
            auto pic = Picture::load(stem + ".png");
            std::ifstream in(stem + ".json");
            // With exceptions turned off, a missing, empty or broken dump yields a discarded
            // value, which the next check reports along with a missing picture.
            Json dump = Json::parse(in, nullptr, false);
            if (!pic || dump.is_discarded()) {
                ADD_FAILURE() << "no screenshot or dump at " << at[i] << " s\n" << r.out;
                return std::nullopt;
            }
            shots.push_back({std::move(*pic), std::move(dump)});
        }
        return shots;
    }

    test::TempDir dir;
    int runs = 0;
    // Filled just when no driver can draw. That is how PLAY_OR_SKIP tells an empty result that
    // means skip from one that means failure.
    std::string skip;
};

// A macro, because GTEST_SKIP and ASSERT_TRUE must return from the test body itself. It is
// variadic because the preprocessor splits the braced lists at their commas and __VA_ARGS__ joins
// them again.
#define PLAY_OR_SKIP(var, ...)                  \
    auto var = play(__VA_ARGS__);               \
    if (!var && !skip.empty()) GTEST_SKIP() << skip; \
    ASSERT_TRUE(var)

TEST_F(ShopShots, BallShopShowsLockedAndOwnedCellsAndTheSelectionMark) {
    // The stored key counts items from 1 and the cells count from 0, so p1item5unlocked makes cell
    // 4 the owned one. No selection is stored, and ball 0 is expected to be the selected one.
    PLAY_OR_SKIP(shots, {{"TotalCoinsCount", 50}, {"p1item5unlocked", 1}}, "0.3 press " + kShopButton + "\n", {1.0});
    const Shot& s = shots->front();
    const Box selected = s.rectOf(kBallPages + "/0");
    const Box owned = s.rectOf(kBallPages + "/4");
    const Box locked = s.rectOf(kBallPages + "/1");
    EXPECT_GT(share(s.picture, locked.part(0.15f, 0.85f, 0.15f, 0.85f), isLockCardGrey), 0.3) << "the locked cover";
    EXPECT_GT(share(s.picture, locked.part(0.3f, 0.7f, 0.3f, 0.7f), isLockGold), 0.15) << "its lock";
    EXPECT_LT(share(s.picture, locked.part(0.3f, 0.7f, 0.3f, 0.7f), isBallRed), 0.02) << "no ball shows";
    EXPECT_GT(share(s.picture, selected.part(0.3f, 0.7f, 0.3f, 0.7f), isBallRed), 0.4) << "ball 0, red";
    EXPECT_GT(share(s.picture, owned.part(0.3f, 0.7f, 0.3f, 0.7f), isBallPurple), 0.25) << "ball 4, purple checks";
    // The mark: a gold frame round the selected cell only.
    const auto frameBand = [](const Box& b) { return b.part(0.3f, 0.7f, 0.93f, 1.0f); };
    // The band is the top 7 % of the cell over its middle 40 %, clear of the ball. Testing the
    // owned cell too shows that the frame marks the selection and not ownership.
    EXPECT_GT(share(s.picture, frameBand(selected), isMarkGold), 0.5);
    EXPECT_LT(share(s.picture, frameBand(owned), isMarkGold), 0.1);
    EXPECT_GT(share(s.picture, s.rectOf(kSlide + "/Ball Shop/Random Button").part(0.05f, 0.4f, 0.2f, 0.8f),
                    isButtonGreen),
              0.4)
        << "coins enough and balls to buy: the green face";
}

TEST_F(ShopShots, ItemShopShowsChosenOwnedAndLockedItems) {
    // The shop opens at 0.3 s and the tab is pressed at 0.6 s; the tab lies inside the shop, so
    // this order matters.
    PLAY_OR_SKIP(shots, {{"p1item3unlocked", 1}},
                 "0.3 press " + kShopButton + "\n0.6 press " + kSlide + "/Shop Tabs/Item Tab\n", {1.0});
    const Shot& s = shots->front();
    const Box chosen = s.rectOf(kItemPanel1 + "/P1B1");
    const Box owned = s.rectOf(kItemPanel1 + "/P1B3");
    const Box locked = s.rectOf(kItemPanel1 + "/P1B2");
    EXPECT_GT(share(s.picture, chosen.part(0.1f, 0.9f, 0.1f, 0.25f), isMarkGold), 0.4) << "the chosen item's gold card";
    // Item names count from 1 and balls from 0, so item n shows ball n - 1. The picture is sampled
    // in the cell's middle, the card colour in a strip near its lower edge.
    EXPECT_GT(share(s.picture, chosen.part(0.3f, 0.7f, 0.35f, 0.75f), isBallRed), 0.3) << "item 1 is ball 0";
    EXPECT_GT(share(s.picture, owned.part(0.1f, 0.9f, 0.1f, 0.22f), isCardWhite), 0.4) << "an owned item's white card";
    EXPECT_GT(share(s.picture, owned.part(0.3f, 0.7f, 0.35f, 0.75f), isBallGreen), 0.2) << "item 3 is ball 2, green";
    EXPECT_LT(share(s.picture, owned.part(0.1f, 0.9f, 0.1f, 0.22f), isMarkGold), 0.05);
    EXPECT_GT(share(s.picture, locked.part(0.15f, 0.85f, 0.15f, 0.85f), isLockCardGrey), 0.3);
}

// The ball bought shows on the ball in play: where the red ball 0 stood before, after the
// purchase and the shop closed, the ball wears the bought ball's colours.
TEST_F(ShopShots, TheBallInPlayWearsTheBallBought) {
    // The first picture, at 0.2 s, comes before the shop opens at 0.3 s. The purchase at 0.6 s has
    // until 3.4 s to finish before the shop closes, and the second picture follows 0.4 s later.
    PLAY_OR_SKIP(shots, {{"TotalCoinsCount", 100}},
                 "0.3 press " + kShopButton + "\n0.6 press " + kSlide + "/Ball Shop/Random Button\n3.4 press " + kSlide +
                     "/Shop Close Button\n",
                 {0.2, 3.8});
    const Shot& before = (*shots)[0];
    const Shot& after = (*shots)[1];
    // The ball bought is read from the saved settings instead of assumed. It must not be 0, or the
    // red would rightly stay and the comparison would mean nothing.
    const int bought = after.dump["prefs"]["selectedBallNo"]["value"];
    ASSERT_GT(bought, 0);
    // The ball: the red pixels of the lower third of the first picture.
    const Picture& pic = before.picture;
    const float sx = kReferenceScreenWidthPx / pic.width, sy = kReferenceScreenHeightPx / pic.height;
    // The bounds start inside out, so the first red pixel sets both corners.
    Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    int red = 0;
    // Picture rows count downward, so the lower third starts at two thirds of the height: rows 640
    // to 959 of 960.
    for (int y = pic.height * 2 / 3; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (isBallRed(pic.at(x, y))) {
                ++red;
                // Takes the pixel's centre and flips y: at 2 units per pixel, row 959 lands at
                // 1920 - 959.5 * 2 = 1, just above the bottom edge.
                const Vec2 ref{(x + 0.5f) * sx, kReferenceScreenHeightPx - (y + 0.5f) * sy};
                lo = {std::min(lo.x, ref.x), std::min(lo.y, ref.y)};
                hi = {std::max(hi.x, ref.x), std::max(hi.y, ref.y)};
            }
    // Also makes sure the bounds were set before a box is made of them.
    ASSERT_GT(red, 200) << "the red ball is on screen before the purchase";
    const Box ball{lo, hi};
    const double redBefore = share(before.picture, ball, isBallRed);
    const double redAfter = share(after.picture, ball, isBallRed);
    // A full disc covers about 0.79 of its bounding box, so 0.4 leaves room for highlights and
    // markings.
    EXPECT_GT(redBefore, 0.4);
    // The limit follows the first picture: a share of 0.7 before allows less than 0.35 after.
    EXPECT_LT(redAfter, 0.5 * redBefore) << "ball " << bought << " replaced the red ball 0";
    const Rgb a = test::average(test::regionPixels(before.picture, ball.min, ball.max));
    const Rgb b = test::average(test::regionPixels(after.picture, ball.min, ball.max));
    EXPECT_GT(test::distance(a, b), 60);
}

}  // namespace
}  // namespace tq
