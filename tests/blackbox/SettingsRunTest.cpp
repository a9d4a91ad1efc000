// The settings a player expects, set from outside the binary the way a finger sets them:
// taps and drags at the screen rectangles the dump gives, then what the run left behind
// (the store, the vibrations, the reports a server on 127.0.0.1 received).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/LocalHttpServer.h"
#include "support/DumpReading.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Scene path of the card. The tests append a control's name to it to find that control in a dump,
// so a renamed or moved object shows up as a lookup failure.
const std::string kCard = "Canvas/Settings Panel/Settings Card";

using Rect = ScreenRect;

// Each test first calls places() to learn where the controls are drawn, then writes a script of
// taps at those rectangles, runs it on a fresh store and checks the dumps that run() returns.
class SettingsRun : public ::testing::Test {
protected:
    // The shipped content with the screenshot fixture levels over it: domain 4, level 0 has
    // an enemy straight up the middle, so the drag below loses the level.
    void SetUp() override {
        // The shipped content has to be copied first and the fixtures second: the overlay replaces
        // files of the same name, which overwrite_existing permits. Without that option the copy
        // would fail on the first file already there.
        content = dir.file("content");
        fs::copy(TQ_SHIPPED_ASSETS, content, fs::copy_options::recursive);
        fs::copy(std::string(TQ_TEST_FIXTURES) + "/shots", content,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Makes a store in a directory of its own by counting up, so settings saved by one run cannot
    // leak into another. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    std::string freshStore(const std::map<std::string, int>& ints) {
        const std::string data = dir.file("data-" + std::to_string(++stores));
        for (auto& [k, v] : ints)
            EXPECT_EQ(tumble({"prefs", "--data-dir", data, "set", k, "int", std::to_string(v)}).exitCode, 0);
        return data;
    }
    // Runs the script for `seconds`; dumps at the given times. Extra arguments go last.
    std::vector<json> run(const std::string& data, const std::string& script, double seconds,
                          const std::vector<double>& dumpsAt, std::vector<std::string> extra = {},
                          std::string* out = nullptr) {
        // The tag keeps the script and dumps of one run apart from those of the next: the second
        // run's first dump is 2-0.json.
        const std::string tag = std::to_string(++runs);
        const std::string file = dir.file("script-" + tag + ".txt");
        // The unnamed stream closes at the end of this statement, so the script is fully on disk
        // before the binary starts.
        std::ofstream(file) << script;
        std::vector<std::string> args{"--headless", "--seconds", std::to_string(seconds), "--data-dir", data,
                                      "--assets", content, "--input", file};
        // Device id 0 is the default, and a test that wants reports passes its own id in extra.
        // Looking for the flag first keeps it from being given twice.
        if (std::find(extra.begin(), extra.end(), "--device-id") == extra.end())
            args.insert(args.end(), {"--device-id", "0"});
        for (size_t i = 0; i < dumpsAt.size(); ++i)
            args.insert(args.end(), {"--dump", std::to_string(dumpsAt[i]) + ":" + dir.file(tag + "-" + std::to_string(i) + ".json")});
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = tumble(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (out) *out = r.out;
        std::vector<json> dumps;
        // Dumps come back in the order of dumpsAt, whatever their times. A file that was not
        // written makes the parse throw, which fails the test.
        for (size_t i = 0; i < dumpsAt.size(); ++i) {
            std::ifstream in(dir.file(tag + "-" + std::to_string(i) + ".json"));
            dumps.push_back(json::parse(in));
        }
        return dumps;
    }
    static Rect rectOf(const json& dump, const std::string& path) {
        const json* o = objectAt(dump, path);
        EXPECT_TRUE(o && o->contains("screenRect")) << "no screen rectangle for " << path;
        return o && o->contains("screenRect") ? screenRectOf(*o) : Rect{};
    }
    static std::string tap(double at, const Rect& r) {
        std::ostringstream s;
        s << at << " down " << r.cx() << " " << r.cy() << "\n" << at + 0.05 << " up " << r.cx() << " " << r.cy() << "\n";
        return s.str();
    }
    // Where the settings button and, once it is pressed, the card's controls show.
    struct Places {
        Rect settings, close, vibration, reports, music;
    };
    // Takes two runs, because the card's rectangles are read only after the button has been
    // tapped, and the button's own place comes from the first run. The tap lasts from 0.5 to 0.55
    // and the dump follows at 0.7.
    Places places() {
        const std::string data = freshStore({{"DomainId", 4}});
        const auto start = run(data, "", 0.6, {0.5});
        Places p;
        p.settings = rectOf(start[0], "Canvas/Start Panel/Settings Button");
        const auto open = run(data, tap(0.5, p.settings), 0.8, {0.7});
        p.close = rectOf(open[0], kCard + "/Settings Close Button");
        p.vibration = rectOf(open[0], kCard + "/Vibration Toggle");
        p.reports = rectOf(open[0], kCard + "/Usage Reports Toggle");
        p.music = rectOf(open[0], kCard + "/Music Slider");
        return p;
    }
    TempDir dir;
    std::string content;
    int stores = 0, runs = 0;
};

TEST_F(SettingsRun, VibrationSwitchedOffLeavesNoVibrationThroughALostLevel) {
    const Places p = places();
    for (bool switchOff : {false, true}) {
        SCOPED_TRACE(switchOff ? "switched off" : "left on");
        // A new store for each pass, so the switch stored by one cannot decide the other.
        const std::string data = freshStore({{"DomainId", 4}, {"LevelIndexCounter", 0}});
        std::string script = tap(0.5, p.settings);
        if (switchOff) script += tap(0.8, p.vibration);
        script += tap(1.0, p.close) + dragUpTheMiddle(1.3);
        // The first dump, at 0.95, falls after the toggle's tap ends at 0.85 and before the close
        // tap at 1.0, so the card is still open when its label is read.
        const auto dumps = run(data, script, 4.0, {0.95, 3.9});
        const json& settings = dumps[0];
        const json& end = dumps[1];
        EXPECT_EQ((*objectAt(settings, kCard + "/Vibration Toggle/Vibration Toggle Label"))["text"],
                  switchOff ? "VIBRATION: OFF" : "VIBRATION: ON");
        // The level must really be lost here, otherwise an empty vibration list would prove
        // nothing.
        ASSERT_TRUE((*objectAt(end, "Canvas/Game Over Panel"))["activeInHierarchy"].get<bool>()) << "no result panel";
        EXPECT_EQ((*objectAt(end, "Canvas/Game Over Panel/Result Banner/Result Banner Text"))["text"], "LEVEL FAILED");
        if (switchOff) {
            EXPECT_TRUE(end["vibrations"].empty()) << end["vibrations"].dump();
            EXPECT_EQ(end["prefs"]["vibrationOn"]["value"], 0);
        } else {
            EXPECT_FALSE(end["vibrations"].empty()) << "the enemy's hit vibrates when the switch is on";
        }
    }
}

TEST_F(SettingsRun, UsageReportsSwitchedOffSendNothing) {
    const Places p = places();
    for (bool switchOff : {false, true}) {
        SCOPED_TRACE(switchOff ? "switched off" : "left on");
        // One server per pass, so the reports counted below belong to this run alone.
        LocalHttpServer server;
        const std::string data = freshStore({{"DomainId", 4}, {"LevelIndexCounter", 0}});
        std::string script = tap(0.5, p.settings);
        if (switchOff) script += tap(0.8, p.reports);
        // The quit at 3.5 comes after the dump at 3.4 and before the 4.0 second limit, so the
        // script ends the run.
        script += tap(1.0, p.close) + dragUpTheMiddle(1.3) + "3.5 quit\n";
        std::string out;
        const auto dumps = run(data, script, 4.0, {3.4},
                               {"--device-id", "test-device", "--report-url", server.baseUrl()}, &out);
        const auto received = server.received();
        if (switchOff) {
            EXPECT_TRUE(received.empty()) << received.size() << " reports arrived";
            EXPECT_EQ(out.find("data send"), std::string::npos) << "nothing was sent, so nothing is logged as sent";
            EXPECT_EQ(dumps[0]["prefs"]["usageReportsOn"]["value"], 0);
        } else {
            // The attempt, the loss and the exit.
            EXPECT_GE(received.size(), 3u) << out;
        }
    }
}

TEST_F(SettingsRun, DraggingTheMusicSliderSetsStoresAndShowsTheVolume) {
    const Places p = places();
    const std::string data = freshStore({{"DomainId", 4}});
    // Down at a fifth of the track, a drag to three tenths, up.
    const double y = p.music.cy();
    std::ostringstream s;
    s << tap(0.5, p.settings) << "0.79 down " << p.music.x + p.music.w * 0.2 << " " << y << "\n";
    // Moves run from 22% of the track at about 0.827 to 30% at about 0.893. The dump at 0.81
    // therefore sees only the press at 20%, and the one at 1.1 sees the released slider.
    for (int i = 1; i <= 5; ++i) s << 0.81 + i / 60.0 << " move " << p.music.x + p.music.w * (0.2 + 0.02 * i) << " " << y << "\n";
    s << "0.95 up " << p.music.x + p.music.w * 0.3 << " " << y << "\n";
    const auto dumps = run(data, s.str(), 1.2, {0.81, 1.1});
    EXPECT_EQ((*objectAt(dumps[0], kCard + "/Music Slider Value"))["text"], "20%");
    EXPECT_NEAR((*objectAt(dumps[0], kCard + "/Music Slider/Music Slider Fill"))["fill"].get<double>(), 0.2, 0.01);
    const json& after = dumps[1];
    EXPECT_EQ((*objectAt(after, kCard + "/Music Slider Value"))["text"], "30%");
    EXPECT_NEAR((*objectAt(after, kCard + "/Music Slider/Music Slider Fill"))["fill"].get<double>(), 0.3, 0.01);
    EXPECT_NEAR(after["prefs"]["volume"]["value"].get<double>(), 0.3, 0.01);
    // The knob stands where the value is along the track.
    const Rect knob = rectOf(after, kCard + "/Music Slider/Music Slider Knob");
    // With a track starting at x 100 and 400 wide, the knob's centre would have to lie within 2 of
    // 220.
    EXPECT_NEAR(knob.cx(), p.music.x + p.music.w * 0.3, 2.0);
}

}  // namespace
}  // namespace tq::test
