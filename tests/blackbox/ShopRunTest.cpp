// The shops bought from outside: the binary runs headless on a store set with
// `tumble prefs`, a script taps the controls where a finger would (at the centre of the
// screen rectangle an earlier run's dump gives for them), and the dump and the store say
// what was bought and what it cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kSlide = "Canvas/Shop Panel/Shop Slide";
const std::string kShopButton = "Canvas/Start Panel/Shop Button";
const std::string kCloseButton = kSlide + "/Shop Close Button";
const std::string kBallRandom = kSlide + "/Ball Shop/Random Button";
const std::string kItemTab = kSlide + "/Shop Tabs/Item Tab";
const std::string kItemRandom = kSlide + "/Item Shop/Random Unlock Button";
const std::string kBallPages = kSlide + "/Ball Shop/Ball Scroll/Ball Pages";

json readJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

const json* objectAt(const json& dump, const std::string& path) {
    for (auto& o : dump["objects"])
        if (o["path"] == path) return &o;
    return nullptr;
}

int pref(const json& dump, const std::string& key, int fallback = -1) {
    auto& p = dump["prefs"];
    return p.contains(key) ? p[key]["value"].get<int>() : fallback;
}

// Game times at which a clip started.
std::vector<double> playedAt(const json& dump, const std::string& clip) {
    std::vector<double> t;
    for (auto& s : dump["sounds"])
        if (s["clip"] == clip) t.push_back(s["time"].get<double>());
    return t;
}

struct Point {
    float x = 0, y = 0;
};

class ShopRun : public ::testing::Test {
protected:
    // A data folder whose store holds the given ints, set the way a tester would.
    std::string store(const std::string& name, std::initializer_list<std::pair<const char*, int>> ints) {
        const std::string d = dir.file(name);
        fs::create_directories(d);
        for (auto& [k, v] : ints) {
            auto r = tumble({"prefs", "--data-dir", d, "set", k, "int", std::to_string(v)});
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        return d;
    }
    // Shipped content with the coin fixture level laid over it: one coin under the ball at the
    // start and three straight ahead of it.
    std::string coinAssets() {
        const std::string root = dir.file("assets");
        if (!fs::exists(root)) {
            fs::copy(TQ_SHIPPED_ASSETS, root, fs::copy_options::recursive);
            fs::copy(std::string(TQ_TEST_FIXTURES) + "/coins", root,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        return root;
    }
    // Runs a script and returns the dumps asked for, in order.
    std::vector<json> run(const std::string& dataDir, const std::string& script, std::vector<double> dumpsAt,
                          double seconds, const std::string& assets = TQ_SHIPPED_ASSETS) {
        const std::string input = dir.file("input-" + std::to_string(runs) + ".txt");
        std::ofstream(input) << script;
        std::vector<std::string> args{"--headless", "--seed", "7", "--data-dir", dataDir, "--assets", assets,
                                      "--seconds", std::to_string(seconds), "--input", input};
        std::vector<std::string> files;
        for (double t : dumpsAt) {
            files.push_back(dir.file("dump-" + std::to_string(runs) + "-" + std::to_string(files.size()) + ".json"));
            args.push_back("--dump");
            args.push_back(std::to_string(t) + ":" + files.back());
        }
        ++runs;
        last = tumble(args);
        EXPECT_EQ(last.exitCode, 0) << last.out;
        std::vector<json> out;
        for (auto& f : files) out.push_back(fs::exists(f) ? readJson(f) : json::object());
        return out;
    }
    // The centre of a control's screen rectangle in a dump.
    static Point centreOf(const json& dump, const std::string& path) {
        const json* o = objectAt(dump, path);
        EXPECT_NE(o, nullptr) << "no " << path;
        if (!o || !o->contains("screenRect")) {
            ADD_FAILURE() << path << " has no screenRect";
            return {};
        }
        auto& r = (*o)["screenRect"];
        return {r[0].get<float>() + r[2].get<float>() * 0.5f, r[1].get<float>() + r[3].get<float>() * 0.5f};
    }
    // A finger's tap: down, and up a few frames later at the same place.
    static std::string tap(double at, Point p) {
        std::ostringstream s;
        s << at << " down " << p.x << ' ' << p.y << '\n' << at + 0.05 << " up " << p.x << ' ' << p.y << '\n';
        return s.str();
    }
    // Where the controls of the shop screen are, read from probe runs on a scratch store: the
    // start panel's shop button, then the shop screen opened with it, then its item tab.
    void probeLayout() {
        const std::string scratch = store("probe", {});
        const json start = run(scratch, "", {0.2}, 0.3)[0];
        shopButton = centreOf(start, kShopButton);
        const json open = run(scratch, tap(0.3, shopButton), {1.0}, 1.1)[0];
        ballRandom = centreOf(open, kBallRandom);
        closeButton = centreOf(open, kCloseButton);
        itemTab = centreOf(open, kItemTab);
        const json items = run(scratch, tap(0.3, shopButton) + tap(0.6, itemTab), {1.0}, 1.1)[0];
        itemRandom = centreOf(items, kItemRandom);
    }

    TempDir dir;
    int runs = 0;
    RunResult last;
    Point shopButton, ballRandom, closeButton, itemTab, itemRandom;
};

// Pick up, buy, pick up again: the shop's charge and the pickups after it all land in the
// stored balance exactly once, and the ball bought is the one that glowed last.
TEST_F(ShopRun, BallPurchaseBetweenPickupsChargesOnceAndSelectsTheBallThatGlowedLast) {
    probeLayout();
    const std::string data = store("game", {{"TotalCoinsCount", 100}, {"DomainId", 3}});
    std::ostringstream script;
    script << tap(0.3, shopButton) << tap(1.0, ballRandom) << tap(4.0, closeButton);
    // A straight drag up the table through the three coins ahead.
    script << "4.5 down 540 500\n";
    for (int i = 1; i <= 40; ++i) script << 4.5 + i / 60.0 << " move 540 " << 500 + 10 * i << '\n';
    script << 5.3 << " up 540 900\n";
    const auto d = run(data, script.str(), {0.9, 3.9, 7.0}, 7.1, coinAssets());
    ASSERT_EQ(d.size(), 3u);

    EXPECT_EQ(pref(d[0], "TotalCoinsCount"), 101) << "the coin under the ball is picked up at the start";
    EXPECT_EQ(pref(d[0], "basepricekey"), 10);
    EXPECT_EQ(pref(d[0], "selectedBallNo"), 0);

    // Page 0 has eight locked balls: sixteen steps 0.15 s apart, then the unlock.
    const auto steps = playedAt(d[1], "shuffle-ball");
    ASSERT_EQ(steps.size(), 16u) << last.out;
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(steps[i] - steps[i - 1], 0.15, 1.5 / 60.0) << "step " << i;
    ASSERT_EQ(playedAt(d[1], "unlock-ball").size(), 1u);
    EXPECT_EQ(playedAt(d[1], "reward-tap").size(), 1u);

    const int bought = pref(d[1], "selectedBallNo");
    ASSERT_GT(bought, 0);
    ASSERT_LT(bought, 9) << "a ball of the page on show";
    EXPECT_NE(last.out.find("purchase Item is -> " + std::to_string(bought)), std::string::npos) << last.out;
    EXPECT_EQ(pref(d[1], "p1item" + std::to_string(bought + 1) + "unlocked"), 1);
    EXPECT_EQ(pref(d[1], "TotalCoinsCount"), 91);
    EXPECT_EQ(pref(d[1], "basepricekey"), 20);
    int owned = 0;
    for (int p = 1; p <= 2; ++p)
        for (int k = 1; k <= 9; ++k) owned += pref(d[1], "p" + std::to_string(p) + "item" + std::to_string(k) + "unlocked", 0);
    EXPECT_EQ(owned, 2) << "ball 0 and the one bought";
    const std::string cell = kBallPages + "/0/" + std::to_string(bought);
    ASSERT_NE(objectAt(d[1], cell + "/imgSelected"), nullptr);
    EXPECT_TRUE((*objectAt(d[1], cell + "/imgSelected"))["activeSelf"].get<bool>()) << "the mark moved to the ball bought";
    EXPECT_FALSE((*objectAt(d[1], kBallPages + "/0/0/imgSelected"))["activeSelf"].get<bool>());
    EXPECT_FALSE((*objectAt(d[1], cell + "/imgUnlocked"))["activeSelf"].get<bool>());
    EXPECT_EQ((*objectAt(d[1], kSlide + "/Shop Coin Counter/Shop Coin Count Text"))["text"], "91");

    EXPECT_EQ(pref(d[2], "TotalCoinsCount"), 94) << "three pickups after the purchase add three coins";
    EXPECT_EQ((*objectAt(d[2], "Canvas/Game Panel/Game Coin Counter/Game Coin Count Text"))["text"], "94");
}

TEST_F(ShopRun, RandomUnlockDrawsFourteenTimesThenUnlocksAndChoosesOneItem) {
    probeLayout();
    const std::string data = store("game", {{"TotalCoinsCount", 100}});
    const auto d = run(data, tap(0.3, shopButton) + tap(0.6, itemTab) + tap(1.0, itemRandom), {1.2, 3.5}, 3.6);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(pref(d[0], "TotalCoinsCount"), 90);
    EXPECT_EQ(pref(d[0], "basepricekey"), 20);
    EXPECT_EQ(pref(d[0], "p1maxRandomChecks"), 14);
    EXPECT_FALSE((*objectAt(d[0], kItemRandom))["interactable"].get<bool>()) << "off while the shuffle runs";

    const auto draws = playedAt(d[1], "shuffle");
    ASSERT_EQ(draws.size(), 14u) << last.out;
    for (size_t i = 1; i < draws.size(); ++i) EXPECT_NEAR(draws[i] - draws[i - 1], 0.1, 1.5 / 60.0);
    EXPECT_EQ(playedAt(d[1], "unlock").size(), 1u);
    EXPECT_EQ(pref(d[1], "p1unlockedcount"), 1);
    const int chosen = pref(d[1], "currentI1Index");
    ASSERT_GE(chosen, 1) << "the random draw never gives item 1";
    ASSERT_LE(chosen, 8);
    const std::string item = std::to_string(chosen + 1);
    EXPECT_EQ(pref(d[1], "p1item" + item + "unlocked"), 1);
    EXPECT_EQ((*objectAt(d[1], kSlide + "/Item Shop/Item Scroll/Item Pages/Item Panel 1/P1B" + item))["sprite"],
              "item-1-" + item + "-chosen");
    EXPECT_EQ((*objectAt(d[1], kSlide + "/Item Shop/Item Preview"))["sprite"], "item-1-" + item);
    EXPECT_TRUE((*objectAt(d[1], kItemRandom))["interactable"].get<bool>());
    EXPECT_EQ(pref(d[1], "TotalCoinsCount"), 90);
}

// Balance below the price: nothing is charged in either shop; the item shop shows its
// "not enough" face for half a second, the ball shop only answers with the tap sound.
TEST_F(ShopRun, ShortBalanceIsRefusedInBothShops) {
    probeLayout();
    const std::string data = store("game", {{"TotalCoinsCount", 9}});
    const auto d = run(data, tap(0.3, shopButton) + tap(1.0, ballRandom) + tap(1.5, itemTab) + tap(2.0, itemRandom),
                       {1.9, 2.3, 2.7}, 2.8);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(playedAt(d[0], "reward-tap").size(), 1u);
    EXPECT_TRUE(playedAt(d[0], "shuffle-ball").empty());
    EXPECT_TRUE((*objectAt(d[0], kBallRandom + "/ImageRed"))["activeSelf"].get<bool>());
    EXPECT_EQ((*objectAt(d[1], kItemRandom))["sprite"], "button-grey") << "the not-enough face";
    EXPECT_EQ((*objectAt(d[2], kItemRandom))["sprite"], "button-green") << "back after 0.5 s though still short";
    EXPECT_TRUE(playedAt(d[2], "shuffle").empty());
    for (const json& dump : d) {
        EXPECT_EQ(pref(dump, "TotalCoinsCount"), 9);
        EXPECT_EQ(pref(dump, "basepricekey"), 10);
    }
}

}  // namespace
}  // namespace tq::test
