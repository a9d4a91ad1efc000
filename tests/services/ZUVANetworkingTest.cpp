// Usage reports against a real HTTP server on 127.0.0.1, read as the server received them.
#include "services/ZUVANetworking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/storage/Preferences.h"
#include "tests/support/LocalHttpServer.h"

namespace tq {
namespace {

using test::BlackHoleServer;
using test::closedLoopbackPort;
using test::LocalHttpServer;
using test::ReceivedRequest;

// Tests compare this list with the received keys as a whole, so both order and spelling matter,
// including "Loose" and the capital letters of "Domain_Id".
const std::vector<std::string> kBattleKeys = {
    "udid",       "Battle_Id", "Attempt", "Loose", "Win", "Total_Sessions", "User_Bucks",
    "User_Coins", "User_Energy", "User_Foods", "User_Level", "c1", "c2", "c3",
    "c4",         "c5",        "c6",      "c7",    "c8",  "c9",             "Domain_Id"};
// This report ends in a lower-case "domain_id", unlike the battle report, so the two lists cannot
// share that name.
const std::vector<std::string> kCurrentKeys = {
    "udid",           "Play_Start_Date", "Last_Played", "Total_Sessions", "Last_Purchase_Time",
    "Last_Purchase_Item", "Last_Purchase_Price", "User_Level", "User_Coins", "User_Foods",
    "User_Bucks",     "User_Energy",     "Country",     "Language",       "Currency",
    "c1",             "c2",              "c3",          "c4",             "c5",
    "c6",             "c7",              "c8",          "c9",             "domain_id"};

// The model, system and processor names contain spaces on purpose, so the expected requests show
// them removed, as in Pixel7Pro. Tests that need an odd device pass their own id.
DeviceFacts phoneFacts(std::string id = "3f2a9c0d11e24b7a8c5d6e7f80912a3b") {
    DeviceFacts f;
    f.uniqueId = std::move(id);
    f.model = "Pixel 7 Pro";
    f.operatingSystem = "Android 14";
    f.processorType = "ARM Cortex-A78";
    f.systemLanguage = "German";
    f.appVersion = "1.4.2";
    return f;
}

// The 4096-byte body limit is the bound the huge answer test expects in the log. Tests that need a
// shorter timeout or fewer requests in flight change a copy and pass it to useHttp.
HttpSettings reportSettings() {
    HttpSettings s;
    s.connectTimeoutMs = 2000;
    s.totalTimeoutMs = 4000;
    s.maxInFlight = 8;
    s.maxBodyBytes = 4096;
    s.shutdownGraceMs = 200;
    return s;
}

// Keys come from the raw query in the order they were sent, so a moved, extra or repeated field
// makes the comparison fail.
std::vector<std::string> keysOf(const ReceivedRequest& r) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.rawPairs()) keys.push_back(k);
    return keys;
}

// The value is returned still percent-encoded. A missing key records a failure and gives an empty
// string, because an empty string is also a valid value for fields such as c3 and the caller could
// not tell them apart.
std::string rawValue(const ReceivedRequest& r, const std::string& key) {
    for (const auto& [k, v] : r.rawPairs())
        if (k == key) return v;
    ADD_FAILURE() << "no " << key << " in " << r.target;
    return "";
}

// A query value as the server library decoded it.
std::string param(const ReceivedRequest& r, const std::string& key) {
    const auto it = r.params.find(key);
    if (it != r.params.end()) return it->second;
    ADD_FAILURE() << "server saw no " << key << " in " << r.target;
    return "";
}

// The reporter is a single shared instance, while the log, server, preferences and client belong
// to one test. SetUp points the instance at them and TearDown detaches it before they are
// destroyed, so no pointer is carried into the next test.
class ZUVANetworkingTest : public ::testing::Test {
protected:
    void SetUp() override { net().configure(prefs.get(), http.get(), &device, &log, server.baseUrl()); }
    void TearDown() override { net().unconfigure(); }

    static ZUVANetworking& net() { return ZUVANetworking::getInstance(); }

    // Ends the HTTP client: every report in flight has had its outcome logged afterwards.
    void closeHttp() {
        // Detaching comes first so the shared reporter does not keep a pointer to the client
        // destroyed on the next line.
        net().unconfigure();
        http.reset();
    }
    // Swaps the client for one with other limits. It configures the fixture's own server again, so
    // a test that wants another address must call configure afterwards.
    void useHttp(HttpSettings s) {
        net().unconfigure();
        http = std::make_unique<Http>(log, s);
        net().configure(prefs.get(), http.get(), &device, &log, server.baseUrl());
    }

    // Polls for up to ten seconds of real time, because answers are logged from another thread.
    // Lines already in the log count too, so a test that loops over cases clears the log before
    // each one.
    bool waitForLog(const std::string& line, size_t times = 1) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.count(line) < times) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool waitForLogStart(const std::string& prefix) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (linesStarting(prefix).empty()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<std::string> linesStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const LogLine& l : log.lines())
            if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
        return out;
    }
    std::vector<std::string> logTexts() const {
        std::vector<std::string> out;
        for (const LogLine& l : log.lines()) out.push_back(l.text);
        return out;
    }

    // Sends one report and returns the first request to arrive after those already received. This
    // holds only while no earlier report is still on its way. On a timeout it records a failure
    // and returns an empty request, so the caller's own checks run on.
    ReceivedRequest sendBattleAndReceive(int attempt, int win, int loose, const std::string& levelId, int exits) {
        const size_t before = server.received().size();
        net().send_unpaid_user_battle_status(attempt, win, loose, levelId, exits);
        if (!server.waitForRequests(before + 1)) {
            ADD_FAILURE() << "no report arrived";
            return {};
        }
        return server.received().at(before);
    }

    // Members are destroyed in reverse order, so the HTTP client declared last goes first, while
    // the log it writes to still exists. Keep the client below the log.
    Log log{false};
    LocalHttpServer server;
    std::unique_ptr<Preferences> prefs = Preferences::inMemory(log);
    Device device{phoneFacts()};
    std::unique_ptr<Http> http = std::make_unique<Http>(log, reportSettings());
};

TEST_F(ZUVANetworkingTest, BattleStatusCarriesStoredValuesInTheFixedOrder) {
    prefs->setInt("LevelCounter", 4);
    prefs->setInt("numberOfSessionPlayed", 7);
    prefs->setInt("TotalCoinsCount", 250);
    prefs->setInt("DomainId", 2);
    // The stored level counter is one behind the level sent: 4 gives Battle_Id=5 and User_Level=5.
    // The level name loses its space and travels as c2=Level5.
    const ReceivedRequest r = sendBattleAndReceive(1, 0, 0, "Level 5", 0);
    EXPECT_EQ(r.requestLine(),
              "GET /tumblequarry/send_unpaid_user_battle_status?udid=3f2a9c0d11e24b7a8c5d6e7f80912a3b"
              "&Battle_Id=5&Attempt=1&Loose=0&Win=0&Total_Sessions=7&User_Bucks=0&User_Coins=250"
              "&User_Energy=0&User_Foods=0&User_Level=5&c1=1.4.2&c2=Level5&c3=&c4=&c5=&c6=&c7=&c8="
              "&c9=ARMCortex-A78&Domain_Id=2 HTTP/1.1");
    // The status line is the last one logged for a report, so once it is there the count of three
    // lines below is final.
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
    const auto lines = logTexts();
    EXPECT_EQ(log.count("data send"), 1u);
    ASSERT_EQ(lines.size(), 3u);
    // "data send" comes from the calling thread and the answer lines from another, so its place
    // among them is not assumed. Only the pair of answer lines has to be adjacent.
    const auto ok = std::find(lines.begin(), lines.end(), "response type --> ok");
    ASSERT_NE(ok, lines.end());
    EXPECT_EQ(*(ok + 1), "Link hit is successfull");
}

TEST_F(ZUVANetworkingTest, DataSendIsLoggedBeforeTheCallReturns) {
    // Holding the answer back keeps the request open, so the checks below cannot race with the
    // reply.
    server.hold();
    net().send_unpaid_user_battle_status(1, 0, 0, "Level 1", 0);
    // Logged on the calling thread, while the server still holds the answer back.
    EXPECT_EQ(logTexts(), std::vector<std::string>{"data send"});
    EXPECT_EQ(http->inFlight(), 1u);
    ASSERT_TRUE(server.waitForRequests(1));
    // The request has reached the server by now, so the missing answer line means that nothing is
    // logged before the reply.
    EXPECT_TRUE(linesStarting("response type").empty());
    server.release();
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
}

TEST_F(ZUVANetworkingTest, EveryTriggerPutsItsFlagsInTheirFields) {
    struct Case {
        const char* event;
        int attempt, win, loose, exits;
    };
    // The last row uses four different numbers, which shows that counts pass through unchanged and
    // are not cut down to 0 or 1.
    const Case cases[] = {
        {"play starts", 1, 0, 0, 0}, {"level passed", 0, 1, 0, 0}, {"level lost", 0, 0, 1, 0},
        {"level left", 0, 0, 0, 1},  {"all distinct", 3, 5, 7, 9},
    };
    prefs->setInt("LevelCounter", 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // The call takes win before loose, while the request carries Loose before Win. Checking
        // each field by name catches a swap.
        const ReceivedRequest r = sendBattleAndReceive(c.attempt, c.win, c.loose, "Level 12", c.exits);
        EXPECT_EQ(r.target.rfind("/tumblequarry/send_unpaid_user_battle_status?", 0), 0u) << r.target;
        EXPECT_EQ(keysOf(r), kBattleKeys);
        EXPECT_EQ(rawValue(r, "Attempt"), std::to_string(c.attempt));
        EXPECT_EQ(rawValue(r, "Win"), std::to_string(c.win));
        EXPECT_EQ(rawValue(r, "Loose"), std::to_string(c.loose));
        // The number of exits has no field of its own and travels in User_Foods.
        EXPECT_EQ(rawValue(r, "User_Foods"), std::to_string(c.exits));
        EXPECT_EQ(rawValue(r, "Battle_Id"), "12");
        EXPECT_EQ(rawValue(r, "User_Level"), "12");
        for (const char* empty : {"c3", "c4", "c5", "c6", "c7", "c8"}) EXPECT_EQ(rawValue(r, empty), "") << empty;
    }
}

TEST_F(ZUVANetworkingTest, CurrentStatusCarriesDeviceFactsInTheFixedOrder) {
    prefs->setInt("LevelCounter", 2);
    prefs->setInt("numberOfSessionPlayed", 9);
    prefs->setInt("TotalCoinsCount", 1234);
    prefs->setInt("DomainId", 1);
    // The space in the stored date is removed and the colon encoded, so it arrives as
    // 2024-03-0110%3A20. The key must keep this spelling to be found.
    prefs->setString("fristTimePlayedDateStr", "2024-03-01 10:20");
    // Last_Played is the current time and cannot be known beforehand, so it is checked against
    // clock readings taken before and after the send.
    const int64_t before = Device::utcNowSec();
    net().sendUnPaidUserCurrentStatus();
    ASSERT_TRUE(server.waitForRequests(1));
    const int64_t after = Device::utcNowSec();
    const ReceivedRequest r = server.received()[0];
    ASSERT_EQ(keysOf(r), kCurrentKeys);
    const std::string lastPlayed = rawValue(r, "Last_Played");
    const int64_t sec = std::stoll(lastPlayed);
    EXPECT_GE(sec, before);
    EXPECT_LE(sec, after);
    // The received Last_Played, already checked above, is spliced into the expected text so that
    // the rest of the line can be compared exactly.
    EXPECT_EQ(r.requestLine(),
              "GET /tumblequarry/send_unpaid_user_current_status?udid=3f2a9c0d11e24b7a8c5d6e7f80912a3b"
              "&Play_Start_Date=2024-03-0110%3A20&Last_Played=" +
                  lastPlayed +
                  "&Total_Sessions=9&Last_Purchase_Time=0&Last_Purchase_Item=0&Last_Purchase_Price=0"
                  "&User_Level=3&User_Coins=1234&User_Foods=0&User_Bucks=0&User_Energy=0&Country=0"
                  "&Language=German&Currency=0&c1=0&c2=0&c3=0&c4=0&c5=Pixel7Pro&c6=Android14&c7=1.4.2&c8=0"
                  "&c9=ARMCortex-A78&domain_id=1 HTTP/1.1");
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
    // Only the battle report logs "data send"; this one goes out without it.
    EXPECT_EQ(log.count("data send"), 0u);
}

TEST_F(ZUVANetworkingTest, NothingStoredSendsTheDefaults) {
    const ReceivedRequest battle = sendBattleAndReceive(1, 0, 0, "Level 1", 0);
    // With no stored level counter the value reads as 0, and adding one gives level 1.
    EXPECT_EQ(rawValue(battle, "Battle_Id"), "1");
    EXPECT_EQ(rawValue(battle, "User_Level"), "1");
    EXPECT_EQ(rawValue(battle, "Total_Sessions"), "0");
    EXPECT_EQ(rawValue(battle, "User_Coins"), "0");
    EXPECT_EQ(rawValue(battle, "Domain_Id"), "0");

    net().sendUnPaidUserCurrentStatus();
    ASSERT_TRUE(server.waitForRequests(2));
    const ReceivedRequest current = server.received()[1];
    // The missing start date is sent as "0" rather than as an empty field.
    EXPECT_EQ(rawValue(current, "Play_Start_Date"), "0");
    EXPECT_EQ(rawValue(current, "User_Level"), "1");
    EXPECT_EQ(rawValue(current, "domain_id"), "0");
}

TEST_F(ZUVANetworkingTest, ValuesAreEncodedAndCannotAddOrChangeFields) {
    struct Case {
        std::string levelId;
        std::string onTheWire;
    };
    // An existing percent sign is encoded again: "100%41" becomes "100%2541", so the server
    // decodes it back to the same text and not to "100A". Only the space character is dropped; a
    // tab is kept as %09.
    const Case cases[] = {
        {"A&Win=1", "A%26Win%3D1"},
        {"x=y", "x%3Dy"},
        {"frag#ment", "frag%23ment"},
        {"100%", "100%25"},
        {"100%41", "100%2541"},
        {"Level 7 b", "Level7b"},
        {"Ünï 关卡", "%C3%9Cn%C3%AF%E5%85%B3%E5%8D%A1"},
        {"a+b?c/d;e:f@g", "a%2Bb%3Fc%2Fd%3Be%3Af%40g"},
        {"c3=x&Domain_Id=9", "c3%3Dx%26Domain_Id%3D9"},
        {"tab\there", "tab%09here"},
        {"keep-._~", "keep-._~"},
    };
    prefs->setInt("DomainId", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelId);
        const ReceivedRequest r = sendBattleAndReceive(0, 1, 0, c.levelId, 0);
        EXPECT_EQ(rawValue(r, "c2"), c.onTheWire);
        EXPECT_EQ(keysOf(r), kBattleKeys);
        // The server's own decoding gives back the level id, without its spaces, and the
        // fields it tried to forge are untouched.
        EXPECT_EQ(r.params.size(), kBattleKeys.size());
        ASSERT_EQ(r.params.count("c2"), 1u);
        // Spaces are removed before encoding, so the decoded value equals the level id without
        // them and not the original text.
        std::string noSpaces;
        for (char ch : c.levelId)
            if (ch != ' ') noSpaces += ch;
        EXPECT_EQ(param(r, "c2"), noSpaces);
        EXPECT_EQ(param(r, "Win"), "1");
        // The row that tries to set Domain_Id to 9 must still arrive with the stored 3.
        EXPECT_EQ(param(r, "Domain_Id"), "3");
        EXPECT_EQ(param(r, "c3"), "");
    }
}

TEST_F(ZUVANetworkingTest, DeviceIdentifierIsEncodedButKeepsItsSpaces) {
    // The id holds a space, a slash and a forged Win=1. The space is kept as %20, while spaces in
    // the other fields are dropped, and Win stays at the 0 that was sent.
    Device odd{phoneFacts("qa device/7&Win=1")};
    net().configure(prefs.get(), http.get(), &odd, &log, server.baseUrl());
    const ReceivedRequest r = sendBattleAndReceive(1, 0, 0, "Level 1", 0);
    EXPECT_EQ(rawValue(r, "udid"), "qa%20device%2F7%26Win%3D1");
    EXPECT_EQ(param(r, "udid"), "qa device/7&Win=1");
    EXPECT_EQ(param(r, "Win"), "0");
}

TEST_F(ZUVANetworkingTest, SpacesOfTheDataPartAreRemoved) {
    // The data part keeps its "&" and "=" as given, so a caller has to encode its values before
    // joining them. Only spaces are taken out: "a=1 2&b= 3 " becomes a=12&b=3.
    net().sendDataToServer("send_unpaid_user_battle_status", "dev 1", "a=1 2&b= 3 ");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.received()[0].target, "/tumblequarry/send_unpaid_user_battle_status?udid=dev%201&a=12&b=3");
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
    EXPECT_EQ(log.count("data send"), 0u);
}

TEST_F(ZUVANetworkingTest, DeviceZeroSendsNothing) {
    // An id of "0" stops all three ways of sending, including the direct call that passes the id
    // itself.
    Device zero{phoneFacts("0")};
    net().configure(prefs.get(), http.get(), &zero, &log, server.baseUrl());
    net().send_unpaid_user_battle_status(1, 0, 0, "Level 1", 0);
    net().sendUnPaidUserCurrentStatus();
    net().sendDataToServer("send_unpaid_user_battle_status", "0", "a=1");
    // Nothing was handed to the client, so nothing can arrive later either.
    EXPECT_EQ(http->inFlight(), 0u);
    closeHttp();
    // The single line comes from the battle report, which logs "data send" even when the id then
    // stops the request. The other two calls log nothing.
    EXPECT_EQ(logTexts(), std::vector<std::string>{"data send"});
    EXPECT_TRUE(server.received().empty());
}

TEST_F(ZUVANetworkingTest, UnconfiguredSendsNothingAndLogsNothing) {
    net().unconfigure();
    net().send_unpaid_user_battle_status(1, 0, 0, "Level 1", 0);
    net().sendUnPaidUserCurrentStatus();
    net().sendDataToServer("send_unpaid_user_battle_status", "abc", "a=1");
    // The fixture's client still exists at this point, so a count of zero shows that the reporter
    // did not use it.
    EXPECT_EQ(http->inFlight(), 0u);
    // Ending the client before reading the log makes sure no late outcome line can still appear.
    http.reset();
    // Without a configuration not even "data send" is logged, unlike the case of device id "0".
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(server.received().empty());
}

TEST_F(ZUVANetworkingTest, AnswerStatusDecidesTheLogLine) {
    struct Case {
        int status;
        std::string body;
        std::string line;
    };
    // Only 200 counts as success and 404 logs "NotFound". Every other status here logs the text
    // "404", including 201 and the 302 redirect.
    const Case cases[] = {
        {200, "{\"ok\":true}", "Link hit is successfull"},
        {404, "no such table", "NotFound"},
        {500, "server fault", "404"},
        {503, "", "404"},
        {302, "moved", "404"},
        {201, "created", "404"},
    };
    const std::string statusLines[] = {"Link hit is successfull", "NotFound", "404"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Without clearing, the success or "404" line of an earlier case would end the wait below
        // at once.
        log.clear();
        server.setReply(c.status, c.body);
        net().send_unpaid_user_battle_status(0, 0, 1, "Level 3", 0);
        ASSERT_TRUE(waitForLog(c.line));
        // The body line is logged before the status line, so it is already there when the wait
        // ends. With the empty 503 body the line is just the prefix.
        EXPECT_EQ(log.count("response type --> " + c.body), 1u);
        for (const std::string& other : statusLines) {
            if (other != c.line) {
                EXPECT_EQ(log.count(other), 0u) << other;
            }
        }
    }
}

TEST_F(ZUVANetworkingTest, AnswerBodyStaysOneLogEntry) {
    // The body holds line breaks and an escape character. They must appear in the log as visible
    // text such as \\n and \\x1B, so that a server's answer cannot start a log line of its own.
    server.setReply(200, "first\nERROR: forged\r\n\x1b[2J");
    net().send_unpaid_user_battle_status(1, 0, 0, "Level 1", 0);
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
    EXPECT_EQ(linesStarting("response type"),
              std::vector<std::string>{"response type --> first\\nERROR: forged\\r\\n\\x1B[2J"});
}

TEST_F(ZUVANetworkingTest, HugeAnswerIsLoggedUpToTheBound) {
    std::string body(1024 * 1024, 'z');
    // Marking the beginning of the body shows that the first 4096 bytes are kept, and not some
    // other part of the megabyte.
    body.replace(0, 5, "start");
    server.setReply(200, body);
    net().send_unpaid_user_battle_status(1, 0, 0, "Level 1", 0);
    ASSERT_TRUE(waitForLog("Link hit is successfull"));
    EXPECT_EQ(log.count("response type --> " + body.substr(0, 4096)), 1u);
    // The cut is reported once in a line of its own, and a cut body still counts as a successful
    // answer.
    EXPECT_EQ(log.count("response body cut after 4096 bytes"), 1u);
}

TEST_F(ZUVANetworkingTest, ServerDownOrSilentLosesTheReportOnly) {
    BlackHoleServer blackHole;
    struct Case {
        const char* name;
        std::string baseUrl;
        const char* reason;
    };
    // The first address refuses the connection and the second never answers, so the logged reasons
    // differ: one names the connection, the other the timeout.
    const Case cases[] = {
        {"nothing listening", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/", "connect"},
        {"black hole", blackHole.baseUrl(), "Timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        HttpSettings s = reportSettings();
        // The silent server only fails when the whole request times out, so 300 ms keeps the test
        // short.
        s.totalTimeoutMs = 300;
        useHttp(s);
        // useHttp has just pointed the reporter at the working server, so it has to be configured
        // again with this case's address.
        net().configure(prefs.get(), http.get(), &device, &log, c.baseUrl);
        net().send_unpaid_user_battle_status(0, 0, 0, "Level 2", 1);
        EXPECT_EQ(log.count("data send"), 1u);
        ASSERT_TRUE(waitForLogStart("usage report not delivered"));
        // Once the client has ended, no second attempt can add a line, which makes the count of
        // one below final.
        closeHttp();
        const auto failures = linesStarting("usage report not delivered");
        ASSERT_EQ(failures.size(), 1u) << "nothing is retried";
        EXPECT_NE(failures[0].find(c.reason), std::string::npos) << failures[0];
        EXPECT_TRUE(linesStarting("response type").empty());
        EXPECT_EQ(log.count("NotFound") + log.count("404") + log.count("Link hit is successfull"), 0u);
        // A lost report is logged as an ordinary line, not as an error.
        for (const LogLine& l : log.lines()) EXPECT_FALSE(l.isError) << l.text;
    }
}

TEST_F(ZUVANetworkingTest, InFlightBoundDropsReportsAndNothingIsRetried) {
    HttpSettings s = reportSettings();
    // Two requests in flight fill the client, so the third call meets the limit.
    s.maxInFlight = 2;
    useHttp(s);
    server.hold();
    net().send_unpaid_user_battle_status(0, 0, 0, "L1", 1);
    net().send_unpaid_user_battle_status(0, 0, 0, "L2", 1);
    // Both held requests have reached the server and neither can finish, so the two places are
    // surely taken when the third report is sent.
    ASSERT_TRUE(server.waitForRequests(2));
    net().send_unpaid_user_battle_status(0, 0, 0, "L3", 1);
    // The third is dropped on the spot, its loss logged before the call returned.
    EXPECT_EQ(linesStarting("usage report not delivered"),
              std::vector<std::string>{"usage report not delivered: dropped: too many requests in flight"});
    // "data send" is logged for all three, so that line does not mean a report has left the
    // device.
    EXPECT_EQ(log.count("data send"), 3u);
    server.release();
    ASSERT_TRUE(waitForLog("Link hit is successfull", 2));
    // Ending the client first means that a late retry of L3 would have shown up by the time the
    // server's list is read.
    closeHttp();
    std::vector<std::string> levels;
    for (const ReceivedRequest& r : server.received()) levels.push_back(param(r, "c2"));
    // The first two reports may arrive in either order, so the names are sorted before comparing.
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<std::string>{"L1", "L2"}));
}

TEST_F(ZUVANetworkingTest, BaseAddressGetsItsSlashAndTheGameFolder) {
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
    // A base address may come with or without a path and a final slash. The reporter adds the
    // slash only when it is missing, so both forms of each address give the same link.
    const std::pair<std::string, std::string> cases[] = {
        {root, root + "/tumblequarry/"},
        {root + "/", root + "/tumblequarry/"},
        {root + "/reports", root + "/reports/tumblequarry/"},
        {root + "/reports/", root + "/reports/tumblequarry/"},
    };
    for (const auto& [base, link] : cases) {
        SCOPED_TRACE(base);
        net().configure(prefs.get(), http.get(), &device, &log, base);
        EXPECT_EQ(net().serverLink(), link);
        const ReceivedRequest r = sendBattleAndReceive(1, 0, 0, "Level 1", 0);
        // Cutting the root off the link leaves the path the server sees, for example
        // /reports/tumblequarry/ for the last two rows.
        EXPECT_EQ(r.target.rfind(link.substr(root.size()) + "send_unpaid_user_battle_status?udid=", 0), 0u)
            << r.target;
    }
    // An empty base address falls back to the default one. Only the resulting link is checked, and
    // no report is sent after this configure.
    net().configure(prefs.get(), http.get(), &device, &log, "");
    EXPECT_EQ(net().serverLink(), std::string(defaultReportBaseUrl()) + "tumblequarry/");
    EXPECT_EQ(ZUVANetworking::serverFolderName, "tumblequarry");
}

}  // namespace
}  // namespace tq
