// The binary's usage reports seen from outside: a headless run pointed at a server on
// 127.0.0.1 with --report-url and --device-id. Without play input in the run, the one
// report it owes is the exit report of the quit, for the level it built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/LocalHttpServer.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

using nlohmann::json;




std::string withoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// The engine log's lines whose text (after the "[t] " stamp) is exactly text.
size_t logCount(const std::string& out, const std::string& text) {
    size_t n = 0, pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        const size_t stamp = line.find("] ");
        n += stamp != std::string::npos && line.compare(stamp + 2, std::string::npos, text) == 0;
        pos = end + 1;
    }
    return n;
}

int storedInt(const json& prefs, const std::string& key, int fallback) {
    return prefs.contains(key) ? prefs[key]["value"].get<int>() : fallback;
}

TEST(ReportRun, QuitSendsOneExitReportForTheBuiltLevelWithTheStoredCounter) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> stored;  // ints set before the run
        std::string script;
        std::string seconds;
        std::string deviceId;
    };
    const Case cases[] = {
        {"fresh install, the script quits", {}, "1.0 quit\n", "5", "test-device"},
        {"single-stage level further on, the run ends by time",
         {{"DomainId", 3}, {"LevelCounter", 4}, {"LevelIndexCounter", 4}, {"TotalCoinsCount", 90}},
         "# no play input: the run only waits\n",
         "1.5",
         "test-device"},
        {"device id 0", {}, "1.0 quit\n", "5", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        TempDir dir;
        for (auto& [key, value] : c.stored)
            ASSERT_EQ(tumble({"prefs", "--data-dir", dir.path(), "set", key, "int", std::to_string(value)}).exitCode,
                      0);
        const std::string script = dir.file("input.txt");
        std::ofstream(script) << c.script;
        const std::string dump = dir.file("level.json");
        const auto run = tumble({"--headless", "--seconds", c.seconds, "--report-url", server.baseUrl(),
                                 "--device-id", c.deviceId, "--data-dir", dir.path(), "--assets", TQ_SHIPPED_ASSETS,
                                 "--input", script, "--dump", "0.5:" + dump});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(logCount(run.out, "Quit"), 1u) << run.out;
        EXPECT_EQ(logCount(run.out, "data send"), 1u) << "the battle-status call logs it even for device 0";

        // The binary has exited, so its HTTP client is done: what arrived is all there is.
        const auto received = server.received();
        if (c.deviceId == "0") {
            EXPECT_TRUE(received.empty()) << received.front().target;
            EXPECT_EQ(logCount(run.out, "Link hit is successfull"), 0u);
            continue;
        }
        ASSERT_EQ(received.size(), 1u) << run.out;
        EXPECT_EQ(logCount(run.out, "Link hit is successfull"), 1u) << "the report sent on quit is answered before exit";

        // The level the run built, from its dump, and the store it left.
        json level = json::parse(std::ifstream(dump));
        std::string firstLevel;
        for (auto& o : level["objects"])
            if (o["parent"] == "Level Parent") {
                firstLevel = o["name"].get<std::string>();
                break;
            }
        ASSERT_FALSE(firstLevel.empty()) << "no level was built";
        const auto stored = tumble({"prefs", "--data-dir", dir.path(), "dump"});
        ASSERT_EQ(stored.exitCode, 0) << stored.out;
        const json prefs = json::parse(stored.out);
        const std::string battle = std::to_string(storedInt(prefs, "LevelCounter", 0) + 1);

        const ReceivedRequest& r = received[0];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.target.substr(0, r.target.find('?')), "/tumblequarry/send_unpaid_user_battle_status");
        std::vector<std::pair<std::string, std::string>> pairs;
        std::string processor;
        for (auto& [k, v] : r.rawPairs()) {
            pairs.emplace_back(k, httplib::detail::decode_url(v, false));
            if (k == "c9") processor = pairs.back().second;
        }
        // The machine's processor type: whatever it is, it is there and has no spaces.
        EXPECT_FALSE(processor.empty());
        EXPECT_EQ(processor.find(' '), std::string::npos);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"udid", "test-device"},
            {"Battle_Id", battle},
            {"Attempt", "0"},
            {"Loose", "0"},
            {"Win", "0"},
            {"Total_Sessions", std::to_string(storedInt(prefs, "numberOfSessionPlayed", 0))},
            {"User_Bucks", "0"},
            {"User_Coins", std::to_string(storedInt(prefs, "TotalCoinsCount", 0))},
            {"User_Energy", "0"},
            {"User_Foods", "1"},
            {"User_Level", battle},
            {"c1", withoutSpaces(TQ_VERSION)},
            {"c2", withoutSpaces(firstLevel)},
            {"c3", ""},
            {"c4", ""},
            {"c5", ""},
            {"c6", ""},
            {"c7", ""},
            {"c8", ""},
            {"c9", processor},
            {"Domain_Id", std::to_string(storedInt(prefs, "DomainId", 0))},
        };
        EXPECT_EQ(pairs, expected) << r.target;
    }
}

// The answer's body goes to the log whole, however long a real server's page may be.
TEST(ReportRun, ALongAnswerIsLoggedWhole) {
    LocalHttpServer server;
    std::string body;
    for (int i = 0; body.size() < 300 * 1024; ++i) body += "line " + std::to_string(i) + ";";
    server.setReply(200, body);
    TempDir dir;
    const std::string script = dir.file("input.txt");
    std::ofstream(script) << "0.5 quit\n";
    const auto run = tumble({"--headless", "--report-url", server.baseUrl(), "--device-id", "test-device",
                             "--data-dir", dir.path(), "--assets", TQ_SHIPPED_ASSETS, "--input", script});
    ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 2000);
    EXPECT_EQ(logCount(run.out, "response type --> " + body), 1u);
    EXPECT_EQ(run.out.find("response body cut"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
