// The binary run headless from outside: its command line, its dump and its store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/RunTumble.h"
#include "support/TempDir.h"

extern char** environ;

namespace tq::test {
namespace {

using nlohmann::json;




json readJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

const json* objectAt(const json& dump, const std::string& path) {
    for (auto& o : dump["objects"])
        if (o["path"] == path) return &o;
    return nullptr;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        out.push_back(text.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        pos = e == std::string::npos ? text.size() : e + 1;
    }
    return out;
}

TEST(HeadlessRun, FreshDataDirBuildsFirstMultiStageLevelAndStoresTheListNumber) {
    TempDir dir;
    const std::string dump = dir.file("out.json");
    auto r = tumble({"--headless", "--seconds", "2", "--dump", "1:" + dump, "--data-dir", dir.path(), "--assets",
                     TQ_SHIPPED_ASSETS});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    json d = readJson(dump);
    EXPECT_NEAR(d["time"].get<double>(), 1.0, 1.0 / 60.0);
    EXPECT_EQ(d["scene"], "Game");
    const json* parent = objectAt(d, "Level Parent");
    ASSERT_NE(parent, nullptr);
    const double parentZ = (*parent)["position"][2].get<double>();
    const char* stages[] = {"Meadow 1", "Meadow 2", "Meadow 3"};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(stages[k]);
        const json* s = objectAt(d, std::string("Level Parent/") + stages[k]);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR((*s)["position"][2].get<double>(), parentZ + 56.0 * k + 2.0, 1e-4);
        EXPECT_EQ((*s)["activeSelf"], k == 0);
    }
    EXPECT_EQ(d["prefs"]["levelListNo"]["type"], "int");
    EXPECT_EQ(d["prefs"]["levelListNo"]["value"], 3);
    const json* label = objectAt(d, "Canvas/Domain Text");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ((*label)["text"], "LevelListNo: 3 DomainId:1");

    auto prefs = tumble({"prefs", "--data-dir", dir.path(), "dump"});
    ASSERT_EQ(prefs.exitCode, 0) << prefs.out;
    json stored = json::parse(prefs.out);
    EXPECT_EQ(stored["levelListNo"]["value"], 3);
}

TEST(HeadlessRun, DomainThreeFromThePrefsCommandGivesOneSingleStageLevelOfListA) {
    TempDir dir;
    auto set = tumble({"prefs", "--data-dir", dir.path(), "set", "DomainId", "int", "3"});
    ASSERT_EQ(set.exitCode, 0) << set.out;
    const std::string dump = dir.file("out.json");
    auto r = tumble({"--headless", "--seconds", "1", "--dump", "0.5:" + dump, "--data-dir", dir.path(), "--assets",
                     TQ_SHIPPED_ASSETS});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    json d = readJson(dump);
    std::vector<std::string> levels;
    for (auto& o : d["objects"])
        if (o["parent"] == "Level Parent") levels.push_back(o["name"]);
    EXPECT_EQ(levels, (std::vector<std::string>{"Meadow 1"}));
    EXPECT_EQ(objectAt(d, "Canvas/Domain Text")->at("text"), "LevelListNo: 3 DomainId:3");
}

TEST(HeadlessRun, DumpListsTheSoundsPlayedAndTheVibrations) {
    TempDir dir;
    const std::string dump = dir.file("out.json");
    auto r = tumble({"--headless", "--autoplay", "--seconds", "14", "--dump", "14:" + dump, "--data-dir", dir.path(),
                     "--assets", TQ_SHIPPED_ASSETS});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    json d = readJson(dump);
    ASSERT_EQ(d["prefs"]["LevelCounter"]["value"], 1) << "the first level was passed";
    bool music = false;
    int levelComplete = 0;
    double passedAt = -1;
    for (auto& s : d["sounds"]) {
        music |= s["clip"] == "music-loop" && s["source"] == "Main Camera";
        if (s["clip"].get<std::string>().rfind("level-complete-", 0) == 0) {
            if (++levelComplete == 1) passedAt = s["time"].get<double>();
        }
    }
    EXPECT_TRUE(music);
    // The player presses on, so the next level may be under way by the dump.
    ASSERT_GE(levelComplete, 1) << "a level-complete sound for the pass";
    // The end of each of the first level's three stages vibrates 100 ms.
    int stageEnds = 0;
    for (auto& v : d["vibrations"]) stageEnds += v["milliseconds"] == 100 && v["time"].get<double>() <= passedAt + 1e-3;
    EXPECT_EQ(stageEnds, 3) << d["vibrations"].dump();
}

TEST(HeadlessRun, WithoutSecondsAScriptThatNeverQuitsEndsTheRunWhenPlayedOut) {
    TempDir dir;
    std::ofstream(dir.file("drag.txt")) << "0.2 down 540 300\n0.5 move 540 600\n1.0 hold 0.5\n";
    // The dump is asked for later than the script lasts: it is written at the end.
    auto r = tumble({"--headless", "--input", dir.file("drag.txt"), "--dump", "60:" + dir.file("end.json"),
                     "--data-dir", dir.path(), "--assets", TQ_SHIPPED_ASSETS});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NEAR(readJson(dir.file("end.json"))["time"].get<double>(), 1.5, 1.0 / 60.0);
}

TEST(HeadlessRun, SameSeedGivesTheSameRun) {
    TempDir a, b;
    for (auto* dir : {&a, &b}) {
        auto set = tumble({"prefs", "--data-dir", dir->path(), "set", "LevelIndexCounter", "int", "30"});
        ASSERT_EQ(set.exitCode, 0) << set.out;
        auto r = tumble({"--headless", "--seconds", "1", "--seed", "11", "--dump", "1:" + dir->file("d.json"),
                         "--data-dir", dir->path(), "--assets", TQ_SHIPPED_ASSETS});
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    EXPECT_EQ(readJson(a.file("d.json"))["objects"], readJson(b.file("d.json"))["objects"]);
}

TEST(HeadlessRun, BadArgumentsAndScriptsGiveOneLineAndNonZeroExit) {
    TempDir dir;
    std::ofstream(dir.file("bad.txt")) << "# a comment\n0.5 down 10 20\n1.0 wiggle 3\n";
    std::ofstream(dir.file("badtime.txt")) << "soon down 1 2\n";
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"--headless", "--seconds"}, "--seconds needs a number of seconds"},
        {{"--headless", "--bogus"}, "unknown option \"--bogus\""},
        {{"--headless", "--screen", "12by4"}, "--screen"},
        {{"--headless", "--dump", "later.json"}, "--dump needs T:FILE"},
        {{"--headless", "--seconds", "1", "--input", dir.file("bad.txt")}, "bad.txt:line 3: unknown event \"wiggle\""},
        {{"--headless", "--seconds", "1", "--input", dir.file("badtime.txt")}, "badtime.txt:line 1:"},
        {{"--headless", "--seconds", "1", "--input", dir.file("missing.txt")}, "cannot be read"},
        {{"prefs", "--data-dir", dir.path(), "set", "DomainId", "int", "three"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto args = c.args;
        if (args[0] != "prefs") {
            args.push_back("--data-dir");
            args.push_back(dir.path());
        }
        auto r = tumble(args);
        EXPECT_NE(r.exitCode, 0);
        // The one error line is the last line of the output (the log may come before it).
        auto ls = lines(r.out);
        ASSERT_FALSE(ls.empty());
        EXPECT_NE(ls.back().find(c.expected), std::string::npos) << r.out;
    }
}

// --help lists the command line, and every option it names for a game run is one the binary
// takes (each asked for without its value: refused for that, never as unknown).
TEST(HeadlessRun, HelpListsOptionsTheBinaryTakes) {
    auto help = tumble({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.out;
    ASSERT_EQ(help.out.rfind("usage: tumble", 0), 0u) << help.out;
    const std::string gameForms = help.out.substr(0, help.out.find("tumble prefs"));
    std::vector<std::string> options;
    for (size_t at = gameForms.find("--"); at != std::string::npos; at = gameForms.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < gameForms.size() && (std::isalnum(static_cast<unsigned char>(gameForms[end])) || gameForms[end] == '-'))
            ++end;
        const std::string option = gameForms.substr(at, end - at);
        if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
        at = end - 2;
    }
    EXPECT_GE(options.size(), 16u) << gameForms;
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        auto r = tumble({"--headless", option});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(r.out.find("unknown option"), std::string::npos) << r.out;
    }
}

TEST(HeadlessRun, HostileArgumentsAndScriptsExitTwoWithAPrintableError) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    std::ofstream(dir.file("huge.txt")) << "0.5 down 1e300 20\n";
    std::ofstream(dir.file("bytes.txt")) << "0.5 \x01\xff\x1b[31m 1\n";
    std::ofstream(dir.file("bytetime.txt")) << "\x1b]0;x\x07 quit\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"a folder as the script", {"--input", dir.file("folder")}, "the input script cannot be read"},
        {"a coordinate past float range",
         {"--input", dir.file("huge.txt")},
         "huge.txt:line 1: down: X and Y must be numbers"},
        {"control bytes in an event",
         {"--input", dir.file("bytes.txt")},
         "unknown event \"\\x01\\xFF\\x1B[31m\""},
        {"control bytes in a time",
         {"--input", dir.file("bytetime.txt")},
         "\"\\x1B]0;x\\x07\" is not a time in seconds"},
        {"no host", {"--report-url", "http://"}, "--report-url \"http://\": "},
        {"a space", {"--report-url", "http://reports.example/a b/"}, "spaces"},
        {"port past 65535", {"--report-url", "http://127.0.0.1:99999/"}, "port"},
        {"port 0", {"--report-url", "http://127.0.0.1:0/"}, "port 0 is not 1 to 65535"},
        {"a fragment", {"--report-url", "https://reports.example/#x"}, "fragment"},
        {"a query", {"--report-url", "https://reports.example/?a=1"}, "query"},
        {"another scheme", {"--report-url", "ftp://reports.example/"}, "must start with http:// or https://"},
        {"a password", {"--report-url", "https://user:secret@reports.example/"}, "user name or password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--headless", "--seconds",   "1", "--data-dir",
                                         dir.path(),   "--device-id", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = tumble(args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        auto ls = lines(r.out);
        ASSERT_FALSE(ls.empty());
        EXPECT_NE(ls.back().find(c.expected), std::string::npos) << r.out;
        for (unsigned char ch : r.out)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw byte " << int(ch);
    }
}

TEST(HeadlessRun, AScriptWithAByteOrderMarkAndAGoodReportAddressRun) {
    TempDir dir;
    std::ofstream(dir.file("bom.txt")) << "\xEF\xBB\xBF"
                                          "0.5 quit\n";
    for (const char* url : {"http://127.0.0.1:8080/", "https://reports.example/base/", "http://[::1]:9/"}) {
        SCOPED_TRACE(url);
        auto r = tumble({"--headless", "--data-dir", dir.path(), "--device-id", "0", "--input",
                         dir.file("bom.txt"), "--report-url", url});
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
}

TEST(HeadlessRun, KillNineLeavesAStoreThatOpensWithEveryCommittedValue) {
    TempDir dir;
    ASSERT_EQ(tumble({"prefs", "--data-dir", dir.path(), "set", "TotalCoinsCount", "int", "250"}).exitCode, 0);
    ASSERT_EQ(tumble({"prefs", "--data-dir", dir.path(), "set", "volume", "float", "0.25"}).exitCode, 0);
    const std::string dataDir = dir.path();
    std::vector<std::string> args = {TQ_TUMBLE, "--headless", "--seconds", "100000", "--data-dir", dataDir,
                                     "--assets", TQ_SHIPPED_ASSETS};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TQ_TUMBLE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait until the run has committed the list number of its first start, then kill it mid-run.
    bool committed = false;
    for (int i = 0; i < 200 && !committed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto g = tumble({"prefs", "--data-dir", dataDir, "get", "levelListNo"});
        committed = g.exitCode == 0 && g.out.find('3') != std::string::npos;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(committed) << "the run never committed levelListNo";
    auto dump = tumble({"prefs", "--data-dir", dataDir, "dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.out;
    json stored = json::parse(dump.out);
    EXPECT_EQ(stored["levelListNo"]["value"], 3);
    EXPECT_EQ(stored["TotalCoinsCount"]["value"], 250);
    EXPECT_FLOAT_EQ(stored["volume"]["value"].get<float>(), 0.25f);
    // No store file was set aside as broken.
    for (auto& e : std::filesystem::directory_iterator(dataDir))
        EXPECT_EQ(e.path().filename().string().find(".broken"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace tq::test
