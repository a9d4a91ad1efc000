// The key reward room and the house advertisement as a player sees them: the real binary
// plays a scripted visit headless (offscreen GL) and writes screenshots; the pixels say what
// is drawn. Taps are pointer downs and ups at the middle of each control's screen rectangle,
// measured by laying out the same shipped scene in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Pixels.h"
#include "app/GameApp.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq {
namespace {

using test::Picture;
using test::Rgb;

struct Box {
    Vec2 min, max;
    Vec2 centre() const { return (min + max) * 0.5f; }
};

// Share of a box's picture pixels (inset by 15%) that pick accepts.
double share(const Picture& pic, const Box& b, bool (*pick)(Rgb)) {
    const auto px = test::regionPixels(pic, b.min, b.max, 0.15f);
    long hits = 0;
    for (const Rgb& p : px) hits += pick(p) ? 1 : 0;
    return px.empty() ? 0.0 : static_cast<double>(hits) / px.size();
}

bool isBoxBlue(Rgb p) { return p.b > 200 && p.b > p.r + 80 && p.g > 110; }
bool isGiftPink(Rgb p) { return p.r > 190 && p.g < 120 && p.b > 60 && p.b < 160; }
bool isGold(Rgb p) { return p.r > 200 && p.g > 130 && p.b < 130; }
bool isWhite(Rgb p) { return std::min({p.r, p.g, p.b}) > 225; }
bool isOrange(Rgb p) { return p.r > 220 && p.g > 100 && p.g < 190 && p.b < 90; }
bool isCardPale(Rgb p) { return std::min({p.r, p.g, p.b}) > 200; }
bool isAdPurple(Rgb p) { return p.b > p.g + 40 && p.r > p.g + 10 && p.b > 120 && p.g < 90; }

// Where the room's controls show, from the shipped scene laid out in-process.
std::map<std::string, Box> roomLayout(const std::string& dataDir) {
    RunOptions o;
    o.headless = true;
    o.dataDir = dataDir;
    o.assetsDir = TQ_SHIPPED_ASSETS;
    o.deviceId = "0";
    Log log(false);
    GameApp app(o, log);
    EXPECT_TRUE(app.boot());
    for (int i = 0; i < 10; ++i) app.step();
    std::map<std::string, Box> out;
    auto put = [&](const std::string& key, SceneObject* obj) {
        auto placed = obj ? placeObject(*obj) : std::nullopt;
        if (placed) out[key] = {placed->boundsMin, placed->boundsMax};
        else ADD_FAILURE() << "no placement for " << key;
    };
    Scene& scene = app.engine().scene();
    put("Reward Room Button", scene.find("Reward Room Button"));
    SceneObject* panel = scene.find("Reward Panel");
    EXPECT_TRUE(panel && app.uiInput().tap(*scene.find("Reward Room Button")));
    app.step();
    for (int k = 0; k < 9; ++k) {
        put(std::to_string(k), panel->find(std::to_string(k)));
        put(std::to_string(k) + "/lblAmount", panel->find(std::to_string(k) + "/lblAmount"));
        put(std::to_string(k) + "/coinImage", panel->find(std::to_string(k) + "/coinImage"));
    }
    for (int s = 1; s <= 3; ++s) put("Keyplace" + std::to_string(s), scene.find("Keyplace" + std::to_string(s)));
    for (const char* n : {"Unlock Dragon Button", "Key Holder", "Ad Close Button", "Ad Card", "Ad Title", "Ad Countdown",
                          "Room Coin Counter"})
        put(n, scene.find(n));
    return out;
}

class RewardRoomShots : public ::testing::Test {
protected:
    void SetUp() override { boxes = roomLayout(dir.file("layout")); }

    void tapAt(std::ostringstream& s, double t, const std::string& control) {
        const Vec2 c = boxes.at(control).centre();
        s << t << " down " << c.x << " " << c.y << "\n" << t + 1.0 / 30 << " up " << c.x << " " << c.y << "\n";
    }
    // Runs the script headless; one picture per time.
    // realTime: a window on SDL's offscreen driver instead of --headless, so the game runs on
    // the wall clock like the advertisement provider does.
    std::vector<Picture> play(const std::string& script, const std::vector<double>& shots,
                              std::vector<std::pair<std::string, int>> prefs = {}, bool realTime = false) {
        const std::string data = dir.file("data-" + std::to_string(++runs));
        for (auto& [k, v] : prefs) test::tumble({"prefs", "--data-dir", data, "set", k, "int", std::to_string(v)});
        const std::string file = dir.file("script-" + std::to_string(runs) + ".txt");
        std::ofstream(file) << script;
        std::vector<std::string> args{"--data-dir", data, "--screen", "540x960", "--device-id", "0",
                                      "--ad-load-delay", "0", "--input", file,
                                      "--seconds", std::to_string(shots.back() + 0.1)};
        if (!realTime) args.push_back("--headless");
        for (size_t i = 0; i < shots.size(); ++i)
            args.insert(args.end(), {"--screenshot", std::to_string(shots[i]) + ":" + dir.file(std::to_string(runs) + "-" + std::to_string(i) + ".png")});
        if (realTime) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        test::RunResult r = test::tumble(args);
        if (realTime) unsetenv("SDL_VIDEODRIVER");
        if (r.out.find("screenshots need a GL surface") != std::string::npos ||
            r.out.find("the game window cannot open") != std::string::npos) {
            skip = "no offscreen GL driver here";
            return {};
        }
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<Picture> out;
        for (size_t i = 0; i < shots.size(); ++i) {
            auto p = Picture::load(dir.file(std::to_string(runs) + "-" + std::to_string(i) + ".png"));
            if (!p) {
                ADD_FAILURE() << "no screenshot at " << shots[i] << ":\n" << r.out;
                return {};
            }
            out.push_back(std::move(*p));
        }
        return out;
    }

    test::TempDir dir;
    std::map<std::string, Box> boxes;
    std::string skip;
    int runs = 0;
};

TEST_F(RewardRoomShots, ClosedBoardThenAnOpenedBoxWithItsAmountAndCoins) {
    std::ostringstream s;
    tapAt(s, 0.5, "Reward Room Button");
    tapAt(s, 1.5, "4");
    auto pics = play(s.str(), {1.2, 2.9, 5.5});
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(pics.size(), 3u);
    // Closed board: nine blue boxes, each with its pink gift; keys in slots 1 and 2 only.
    for (int k = 0; k < 9; ++k) {
        EXPECT_GT(share(pics[0], boxes.at(std::to_string(k)), isBoxBlue), 0.15) << "box " << k;
        EXPECT_GT(share(pics[0], boxes.at(std::to_string(k)), isGiftPink), 0.15) << "box " << k;
    }
    EXPECT_GT(share(pics[0], boxes.at("Keyplace1"), isGold), 0.08);
    EXPECT_GT(share(pics[0], boxes.at("Keyplace2"), isGold), 0.08);
    EXPECT_LT(share(pics[0], boxes.at("Keyplace3"), isGold), 0.01);
    // Opened (1.4 s after the tap): box 4 lost its closed look and shows a coin and a white amount.
    EXPECT_LT(share(pics[1], boxes.at("4"), isBoxBlue), 0.05);
    EXPECT_LT(share(pics[1], boxes.at("4"), isGiftPink), 0.02);
    EXPECT_GT(share(pics[1], boxes.at("4/lblAmount"), isWhite), 0.05);
    EXPECT_GT(share(pics[1], boxes.at("4/coinImage"), isGold), 0.25);
    EXPECT_GT(share(pics[1], boxes.at("0"), isBoxBlue), 0.15) << "the other boxes stay closed";
    EXPECT_LT(share(pics[1], boxes.at("Keyplace2"), isGold), 0.01) << "the spent key's slot is empty";
    EXPECT_GT(share(pics[2], boxes.at("4/coinImage"), isGold), 0.25) << "the opened box keeps its coin";
}

TEST_F(RewardRoomShots, FinishStateAfterTheNinthBox) {
    // Nine keys stored from outside (more than the room ever gives): nine taps, no advertisement.
    std::ostringstream s;
    tapAt(s, 0.5, "Reward Room Button");
    double t = 1.2;
    for (int k = 0; k < 9; ++k, t += 0.8) tapAt(s, t, std::to_string(k));
    auto pics = play(s.str(), {t + 3.5}, {{"puzzleGameUnlockedKeysAmount", 9}});
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(pics.size(), 1u);
    for (int k = 0; k < 9; ++k) {
        EXPECT_LT(share(pics[0], boxes.at(std::to_string(k)), isBoxBlue), 0.05) << "box " << k << " opened";
        EXPECT_GT(share(pics[0], boxes.at(std::to_string(k) + "/lblAmount"), isWhite), 0.03) << "box " << k;
    }
    EXPECT_GT(share(pics[0], boxes.at("Unlock Dragon Button"), isOrange), 0.3) << "the finish button shows";
    // The finish button stands where the key row was: no dark key slot shows through.
    EXPECT_GT(share(pics[0], boxes.at("Keyplace1"), isOrange), 0.6) << "the key row is gone";
}

TEST_F(RewardRoomShots, HouseAdvertisementShowsItsCardAndCountdownOverTheRoom) {
    std::ostringstream s;
    tapAt(s, 0.5, "Reward Room Button");
    tapAt(s, 1.5, "4");
    auto pics = play(s.str(), {2.6, 7.0}, {{"puzzleGameUnlockedKeysAmount", 0}}, true);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_EQ(pics.size(), 2u);
    for (const Picture& p : pics) {
        EXPECT_GT(share(p, boxes.at("Ad Card"), isCardPale), 0.4) << "the pale card fills its place";
        EXPECT_GT(share(p, boxes.at("Ad Title"), isAdPurple), 0.05) << "the title is drawn";
        EXPECT_GT(share(p, boxes.at("Ad Countdown"), isWhite), 0.04) << "the countdown text on its pill";
        EXPECT_LT(share(p, boxes.at("0"), isBoxBlue), 0.05) << "the board is hidden behind the backdrop";
    }
}

}  // namespace
}  // namespace tq
