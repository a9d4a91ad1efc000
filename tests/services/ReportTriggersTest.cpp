// The battle-status reports of a whole course of play on the shipped game, read as a real
// server on 127.0.0.1 received them: which events report and which stay silent, in which
// order, and with the values the store holds at the moment of each report. And the same
// course without a server that answers (reports off, nothing listening, black-holed): the
// game plays it exactly the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/GameManager.h"
#include "game/LevelManager.h"
#include "game/PrefKeys.h"
#include "platform/core/Log.h"
#include "platform/network/Device.h"
#include "platform/storage/Preferences.h"
#include "support/GameHarness.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"
#include "ui/UIManager.h"

namespace tq::test {
namespace {

constexpr const char* kDeviceId = "test-device";
constexpr const char* kBattlePath = "/tumblequarry/send_unpaid_user_battle_status";
// The hand-over between two stages takes about 2 s; give it a little more.
constexpr int kHandOverFrames = 150;
// Past the result panel's 0.5 s delay.
constexpr int kResultFrames = 40;

const std::vector<std::string> kBattleKeys = {
    "udid",       "Battle_Id", "Attempt", "Loose", "Win", "Total_Sessions", "User_Bucks",
    "User_Coins", "User_Energy", "User_Foods", "User_Level", "c1", "c2", "c3",
    "c4",         "c5",        "c6",      "c7",    "c8",  "c9",             "Domain_Id"};

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string withoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// A report the trigger table asks for, with the stored values at the moment it is sent.
struct ExpectedReport {
    std::string event;
    int attempt = 0, win = 0, loose = 0, exits = 0;
    std::string levelId;  // as the game holds it, spaces and all
    int64_t level = 0;    // "LevelCounter" + 1
    int32_t sessions = 0, coins = 0, domain = 0;

    bool operator==(const ExpectedReport&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ExpectedReport& e) {
    return os << e.event << " (" << e.attempt << e.win << e.loose << e.exits << ", " << e.levelId << ", level "
              << e.level << ", coins " << e.coins << ", domain " << e.domain << ")";
}

// What the game did during a course, whatever became of its reports.
struct CourseTrace {
    std::vector<ExpectedReport> reports;
    std::vector<std::string> levelIdAfterEach;  // one entry per event, silent ones included
    std::map<std::string, int32_t> storedAtEnd;
    size_t dataSendLines = 0;
    size_t firstSwipeLines = 0;
};

// The course: a three-stage level started, its later stages started and all three cleared;
// the scene reloaded on domain 3, so a single-stage level is started and lost; a restart
// while started, then one before play has started; a skip before play has started, then one
// while it has; quit. After each
// event `settle` sees the trace so far (a live server waits there for the report to arrive,
// which keeps the server's list in event order).
CourseTrace playCourse(GameHarness& g, const std::function<void(const CourseTrace&)>& settle) {
    CourseTrace t;
    Preferences& prefs = g.prefs();
    auto lm = [] { return LevelManager::Instance.get(); };
    auto gm = [] { return GameManager::Instance.get(); };

    auto expectReport = [&](std::string event, int attempt, int win, int loose, int exits) {
        ExpectedReport e;
        e.event = std::move(event);
        e.attempt = attempt;
        e.win = win;
        e.loose = loose;
        e.exits = exits;
        e.levelId = lm()->getObstacleId();
        e.level = int64_t{prefs.getInt(keys::kLevelCounter, 0)} + 1;
        e.sessions = prefs.getInt(keys::kNumberOfSessionPlayed, 0);
        e.coins = prefs.getInt(keys::kTotalCoinsCount, 0);
        e.domain = prefs.getInt(keys::kDomainId, keys::kDomainIdDefaultForReports);
        t.reports.push_back(e);
    };
    auto after = [&](const std::string& event) {
        // "data send" is written inside the sender's call, so this count is exact now.
        EXPECT_EQ(g.log.count("data send"), t.reports.size()) << "after " << event;
        t.levelIdAfterEach.push_back(lm() ? lm()->getObstacleId() : std::string());
        if (settle) settle(t);
    };
    // Runs the frames of a reload the event asked for; the new scene's level manager is up.
    auto reloaded = [&](const std::string& event) {
        Ref<LevelManager> before = LevelManager::Instance;
        for (int i = 0; i < 10 && (before || !lm() || !lm()->started()); ++i) g.step();
        EXPECT_FALSE(before) << event << " reloads the scene";
        EXPECT_TRUE(lm() && lm()->started()) << event;
    };

    g.bootToGame();
    if (::testing::Test::HasFatalFailure()) return t;
    if (lm()->levelType != LevelType::MULTI) {
        ADD_FAILURE() << "a fresh install should build a multi-stage level";
        return t;
    }

    // Three stages: only the first one's start is an attempt.
    expectReport("first stage started", 1, 0, 0, 0);
    lm()->StartLevel();
    after("first stage started");
    for (int stage = 1; stage < LevelManager::kMultiStageCount; ++stage) {
        lm()->LevelFinished();
        g.step(kHandOverFrames);
        after("stage " + std::to_string(stage) + " cleared");
        lm()->StartLevel();
        after("stage " + std::to_string(stage + 1) + " started");
    }
    // Coins picked up on the way are in the store before the last stage ends.
    prefs.setInt(keys::kTotalCoinsCount, prefs.getInt(keys::kTotalCoinsCount) + 15);
    expectReport("level passed", 0, 1, 0, 0);
    lm()->LevelFinished();
    after("level passed");
    g.step(kResultFrames);

    // From here on the domain makes levels single-stage, and the reports carry it.
    prefs.setInt(keys::kDomainId, 3);
    g.engine().scene().requestLoad("Game");
    reloaded("the next level");
    after("next level loaded");

    expectReport("play started", 1, 0, 0, 0);
    gm()->StartGame();
    after("play started");
    g.step(30);
    // What an enemy does: the result first, then the loss, then game over.
    gm()->GameResult = GameManager::RESULT::LOSE;
    expectReport("level lost", 0, 0, 1, 0);
    lm()->LevelFailed();
    gm()->GameOver_Failed();
    after("level lost");
    g.step(kResultFrames);

    // Play has started (and the level is over): the restart is an exit.
    expectReport("restart while started", 0, 0, 0, 1);
    gm()->UIManager->ResetGame();
    after("restart while started");
    reloaded("restart");

    gm()->UIManager->ResetGame();
    after("restart before play started");
    reloaded("restart before play started");

    gm()->UIManager->SkipLevel();
    after("skip before play started");
    reloaded("skip before play started");

    expectReport("play started after the skip", 1, 0, 0, 0);
    gm()->StartGame();
    after("play started after the skip");
    expectReport("skip while started", 0, 0, 0, 1);
    gm()->UIManager->SkipLevel();
    after("skip while started");
    reloaded("skip while started");

    expectReport("quit", 0, 0, 0, 1);
    g.engine().quit();
    after("quit");

    for (const char* key : {keys::kLevelCounter, keys::kLevelIndexCounter, keys::kLevelListNo,
                            keys::kTotalCoinsCount, keys::kDomainId, keys::kNumberOfSessionPlayed})
        t.storedAtEnd[key] = prefs.getInt(key, -1);
    t.dataSendLines = g.log.count("data send");
    t.firstSwipeLines = g.log.count("First Swipe");
    return t;
}

// A data folder that already holds a coin balance and a count of games played, so the reports show
// stored values rather than defaults.
void seedStore(GameHarness& g) {
    g.prefs().setInt(keys::kTotalCoinsCount, 250);
    g.prefs().setInt(keys::kNumberOfSessionPlayed, 7);
    g.prefs().commit();
}

std::unique_ptr<GameHarness> reportingGame(const std::string& dataDir, const std::string& reportUrl,
                                           const std::string& deviceId) {
    auto g = std::make_unique<GameHarness>(dataDir, [&](RunOptions& o) {
        o.reportUrl = reportUrl;
        o.deviceId = deviceId;
    });
    seedStore(*g);
    return g;
}

// The query as the server received it, split in wire order, values decoded.
Pairs decodedPairs(const ReceivedRequest& r) {
    Pairs out;
    for (auto& [k, v] : r.rawPairs()) out.emplace_back(k, httplib::detail::decode_url(v, false));
    return out;
}

// The pairs a battle-status report must carry, in order.
Pairs battlePairs(const ExpectedReport& e, const Device& device) {
    const std::string level = std::to_string(e.level);
    return {{"udid", kDeviceId},
            {"Battle_Id", level},
            {"Attempt", std::to_string(e.attempt)},
            {"Loose", std::to_string(e.loose)},
            {"Win", std::to_string(e.win)},
            {"Total_Sessions", std::to_string(e.sessions)},
            {"User_Bucks", "0"},
            {"User_Coins", std::to_string(e.coins)},
            {"User_Energy", "0"},
            {"User_Foods", std::to_string(e.exits)},
            {"User_Level", level},
            {"c1", withoutSpaces(device.appVersion())},
            {"c2", withoutSpaces(e.levelId)},
            {"c3", ""},
            {"c4", ""},
            {"c5", ""},
            {"c6", ""},
            {"c7", ""},
            {"c8", ""},
            {"c9", withoutSpaces(device.processorType())},
            {"Domain_Id", std::to_string(e.domain)}};
}

// The facts the game reads for its reports, read the same way.
std::unique_ptr<Device> deviceLikeTheGame(const std::string& dataDir) {
    static Log quiet(false);
    DeviceOptions o;
    o.dataDir = dataDir;
    o.idOverride = kDeviceId;
    return Device::detect(o, quiet);
}

size_t linesStarting(const Log& log, const std::string& prefix) {
    size_t n = 0;
    for (const LogLine& l : log.lines()) n += l.text.rfind(prefix, 0) == 0;
    return n;
}

TEST(ReportTriggers, CourseSendsExactlyTheTriggerTableInOrderWithStoredValues) {
    LocalHttpServer server;
    TempDir dir;
    auto g = reportingGame(dir.path(), server.baseUrl(), kDeviceId);
    const CourseTrace t = playCourse(*g, [&](const CourseTrace& so) {
        EXPECT_TRUE(server.waitForRequests(so.reports.size())) << "report " << so.reports.size() << " never arrived";
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The course is the one meant: levels, ids and domains as the game's rules make them.
    struct Want {
        const char* event;
        int64_t level;
        const char* levelId;
        int32_t coins, domain;
    };
    const Want want[] = {
        {"first stage started", 1, "Meadow 1", 250, 0},  // no "DomainId" stored: reports send 0
        {"level passed", 1, "Meadow 1", 265, 0},         // sent before the counter goes up
        {"play started", 2, "Meadow 4", 265, 3},
        {"level lost", 2, "Meadow 4", 265, 3},
        {"restart while started", 2, "Meadow 4", 265, 3},
        {"play started after the skip", 3, "Meadow 3", 265, 3},
        {"skip while started", 3, "Meadow 3", 265, 3},  // sent before the skip moves on
        {"quit", 4, "Meadow 4", 265, 3},
    };
    ASSERT_EQ(t.reports.size(), std::size(want));
    for (size_t i = 0; i < t.reports.size(); ++i) {
        SCOPED_TRACE(t.reports[i]);
        EXPECT_EQ(t.reports[i].event, want[i].event);
        EXPECT_EQ(t.reports[i].level, want[i].level);
        EXPECT_EQ(t.reports[i].levelId, want[i].levelId);
        EXPECT_EQ(t.reports[i].coins, want[i].coins);
        EXPECT_EQ(t.reports[i].domain, want[i].domain);
        EXPECT_EQ(t.reports[i].sessions, 7);
    }
    EXPECT_EQ(t.firstSwipeLines, 1u) << "only the restart while started logs it, not the one before play";

    // Ending the app ends its HTTP client: every answer has been handled, nothing is left.
    g->app.reset();
    const auto received = server.received();
    ASSERT_EQ(received.size(), t.reports.size()) << "exactly one request per report, none for the silent events";
    const auto device = deviceLikeTheGame(dir.path());
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(t.reports[i]);
        const ReceivedRequest& r = received[i];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target.substr(0, r.target.find('?')), kBattlePath);
        std::vector<std::string> keys;
        for (auto& [k, v] : r.rawPairs()) keys.push_back(k);
        EXPECT_EQ(keys, kBattleKeys);
        EXPECT_EQ(decodedPairs(r), battlePairs(t.reports[i], *device)) << r.target;
        EXPECT_EQ(r.target.find(' '), std::string::npos) << "no space reaches the server";
    }
    EXPECT_EQ(g->log.count("Link hit is successfull"), received.size());
}

TEST(ReportTriggers, WithoutAnAnsweringServerTheCourseIsPlayedTheSame) {
    // The reference: the same course against a live server.
    CourseTrace live;
    {
        LocalHttpServer server;
        TempDir dir;
        auto g = reportingGame(dir.path(), server.baseUrl(), kDeviceId);
        live = playCourse(*g, [&](const CourseTrace& so) { EXPECT_TRUE(server.waitForRequests(so.reports.size())); });
        g->app.reset();
        ASSERT_EQ(server.received().size(), live.reports.size());
    }
    ASSERT_FALSE(live.reports.empty());

    LocalHttpServer watcher;  // reached by nobody unless a report goes astray
    BlackHoleServer hole;
    struct Case {
        const char* name;
        std::string url;
        std::string deviceId;
        bool attempts;  // whether requests are made at all
    };
    const Case cases[] = {
        {"device id 0", watcher.baseUrl(), "0", false},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/", kDeviceId, true},
        {"black-holed", hole.baseUrl(), kDeviceId, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto g = reportingGame(dir.path(), c.url, c.deviceId);
        const CourseTrace t = playCourse(*g, nullptr);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(t.reports, live.reports) << "the same events with the same stored values";
        EXPECT_EQ(t.levelIdAfterEach, live.levelIdAfterEach);
        EXPECT_EQ(t.storedAtEnd, live.storedAtEnd);
        EXPECT_EQ(t.dataSendLines, live.dataSendLines) << "\"data send\" is written whether or not anything leaves";
        EXPECT_EQ(t.firstSwipeLines, 1u);
        g->app.reset();  // black-holed requests are given up here
        EXPECT_EQ(linesStarting(g->log, "usage report not delivered"), c.attempts ? live.reports.size() : 0u)
            << "each report tried once, never retried";
        EXPECT_EQ(linesStarting(g->log, "response type --> "), 0u);
    }
    EXPECT_TRUE(watcher.received().empty()) << "device id 0 sends nothing";
}

}  // namespace
}  // namespace tq::test
