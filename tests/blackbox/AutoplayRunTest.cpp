// The binary's built-in player from outside: a fresh data folder, --autoplay, and dumps
// every half second to follow the first multi-stage level and the one after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

using nlohmann::json;

const json* objectAt(const json& dump, const std::string& path) {
    for (auto& o : dump["objects"])
        if (o["path"] == path) return &o;
    return nullptr;
}

int storedInt(const json& dump, const char* key) {
    const auto& prefs = dump["prefs"];
    return prefs.contains(key) ? prefs[key]["value"].get<int>() : 0;
}

TEST(AutoplayRun, FreshDataDirPassesTheFirstMultiStageLevelThenGoesOn) {
    TempDir dir;
    constexpr double kStepSec = 0.5, kEndSec = 40.0;
    std::vector<std::string> args = {"--headless", "--autoplay", "--seconds", "40", "--data-dir", dir.path(),
                                     "--assets", TQ_SHIPPED_ASSETS};
    std::vector<std::string> files;
    for (double t = kStepSec; t <= kEndSec; t += kStepSec) {
        files.push_back(dir.file("dump-" + std::to_string(files.size()) + ".json"));
        args.push_back("--dump");
        args.push_back(std::to_string(t) + ":" + files.back());
    }
    const RunResult run = tumble(args);
    ASSERT_EQ(run.exitCode, 0) << run.out;

    // Follow the stages: where the ball stands while each one is the active stage.
    bool sawStage[3] = {false, false, false};
    int firstPassed = -1;
    bool sawNextLevel = false;
    double cameraStartZ = 0.0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i]);
        ASSERT_TRUE(in) << files[i];
        const json d = json::parse(in);
        const int levels = storedInt(d, "LevelCounter");
        if (i == 0) cameraStartZ = (*objectAt(d, "Main Camera"))["position"][2].get<double>();
        if (levels == 0) {
            const json* ball = objectAt(d, "Player");
            ASSERT_NE(ball, nullptr);
            const double z = (*ball)["position"][2].get<double>();
            const char* stages[] = {"Meadow 1", "Meadow 2", "Meadow 3"};
            for (int k = 0; k < 3; ++k) {
                const json* s = objectAt(d, std::string("Level Parent/") + stages[k]);
                ASSERT_NE(s, nullptr) << "the first level is built from list A's first three names";
                if (!(*s)["activeSelf"].get<bool>()) continue;
                // Once the camera has come to rest on a stage, the ball plays on that stage's
                // own stretch of the table, 56 on from the last.
                const double cameraZ = (*objectAt(d, "Main Camera"))["position"][2].get<double>();
                if (std::fabs(cameraZ - (cameraStartZ + 56.0 * k)) > 1e-3) continue;
                sawStage[k] = true;
                EXPECT_GE(z, 56.0 * k - 8.0) << "stage " << k << " at " << d["time"];
                EXPECT_LE(z, 56.0 * k + 30.0) << "stage " << k << " at " << d["time"];
            }
        } else {
            if (firstPassed < 0) {
                firstPassed = static_cast<int>(i);
                EXPECT_EQ(levels, 1) << "at " << d["time"];
                EXPECT_EQ(storedInt(d, "LevelIndexCounter"), 3);
            }
            // The result panel's continue button led on: the next level is built from the
            // raised counters.
            if (levels == 1 && objectAt(d, "Level Parent/Meadow 4")) sawNextLevel = true;
        }
    }
    EXPECT_TRUE(sawStage[0] && sawStage[1] && sawStage[2]) << "every stage was played";
    ASSERT_GE(firstPassed, 0) << "the first level was not passed in " << kEndSec << " s:\n" << run.out;
    EXPECT_TRUE(sawNextLevel) << "the second level (Meadow 4 first) was built";
}

}  // namespace
}  // namespace tq::test
