// `tumble levels check` from outside: the shipped content passes; small broken fixtures laid
// over a copy of it fail, each naming its file and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/DumpReading.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A missing or malformed file makes json::parse throw, so a bad fixture ends the test there
// instead of passing an empty document on.
json readJson(const std::string& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the command under test is started on it.
void writeJson(const std::string& file, const json& doc) { std::ofstream(file) << doc.dump(2) << "\n"; }

// The shipped content with the fixture levels laid over it and the scene's lists replaced.
std::string contentWith(TempDir& dir, const std::vector<std::string>& listA, const std::vector<std::string>& listB,
                        const std::vector<std::string>& environments = {}) {
    // The root is always the same path under dir, and the copy below does not overwrite. A second
    // call with the same TempDir would throw on the first file that already exists, so a caller
    // needs a fresh TempDir for each tree.
    const std::string root = dir.file("content");
    fs::copy(TQ_SHIPPED_ASSETS, root, fs::copy_options::recursive);
    // The fixtures merge into the folders already copied. Without overwrite_existing, a fixture
    // sharing its name with a shipped level would throw instead of replacing it.
    fs::copy(std::string(TQ_TEST_FIXTURES) + "/levels", root,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string scene = root + "/Scenes/Game.json";
    json game = readJson(scene);
    for (auto& o : game["objects"]) {
        // On a non-const json, operator[] inserts a null for a missing key. Skipping such objects
        // first keeps the rewritten scene from gaining empty "components" entries.
        if (!o.contains("components")) continue;
        for (auto& c : o["components"])
            if (c["type"] == "LevelManager") {
                // A vector of strings becomes a JSON array and replaces the whole list, so list
                // positions in the command's output count from the first name given here.
                c["LevelsListA"] = listA;
                c["LevelsListB"] = listB;
            }
    }
    writeJson(scene, game);
    // An empty list means the prefab keeps its shipped environments, which is why tests that leave
    // the argument out still count 6 of them.
    if (!environments.empty()) {
        const std::string prefab = root + "/Prefabs/Environment Manager.json";
        json em = readJson(prefab);
        // The component is reached by position, not by its type as in the scene above. If another
        // object or component came first in the prefab, the list would land there instead.
        em["objects"][0]["components"][0]["EnvironmentsList"] = environments;
        writeJson(prefab, em);
    }
    return root;
}

// s matched as it stands inside a pattern.
std::string literal(const std::string& s) {
    // The class lists the characters with a meaning in a regex, and $& in the replacement stands
    // for the one matched. "Small 1.json" becomes "Small 1\.json", so its dot no longer matches
    // any character.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

// Three levels fill exactly one multi-stage level. Used for both lists they give the 3 + 3 = 6
// levels and 2 multi-stage levels of the summary line.
const std::vector<std::string> kGood = {"Small 1", "Small 2", "Small 3"};

TEST(LevelsCheck, SmallGoodContentPassesWithCountsPerLevel) {
    TempDir dir;
    // List B holds the same levels in another order, so each of them is also checked at a
    // different position: "Small 3" is third in A and first in B.
    const std::string root = contentWith(dir, kGood, {"Small 3", "Small 1", "Small 2"});
    const RunResult r = tumble({"levels", "check", "--assets", root, "--jobs", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("A 1 \"Small 1\": 2 obstacles, 1 coins, 0 enemies, 0 overlaps, 0 off the table; single cleared"),
              std::string::npos)
        << r.out;
    // Two cubes a hair apart touch but do not overlap.
    EXPECT_NE(r.out.find("A 3 \"Small 3\": 2 obstacles, 0 coins, 1 enemies, 0 overlaps"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stage 3 of multi-stage level 1 cleared"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("multi-stage A 1-3: cleared"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("multi-stage B 1-3: cleared"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("levels check: 6 levels, 2 multi-stage levels, 6 environments, 0 failed"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST(LevelsCheck, BrokenContentFailsNamingTheFileAndTheReason) {
    struct Case {
        const char* what;
        std::vector<std::string> listA;
        std::vector<std::string> environments;  // empty: the shipped list
        const char* file;                       // the file the failure line names
        // This goes into the regex unescaped, unlike file, which passes through literal(). That
        // lets the "Guarded" case accept either of two outcomes with (a|b), but a special
        // character meant as itself needs its own backslash.
        const char* reason;                     // a pattern of the reason
    };
    // In the level cases the broken level stands first, second or last in list A beside two good
    // ones, so the list keeps its three entries and still forms a multi-stage level. The
    // environment cases use good levels in both lists.
    const Case cases[] = {
        {"syntax error", {"Small 1", "Broken Syntax", "Small 2"}, {}, "Current Levels/Broken Syntax.json",
         "line 4"},
        {"no obstacles", {"No Obstacles", "Small 1", "Small 2"}, {}, "Current Levels/No Obstacles.json",
         "no obstacles"},
        {"obstacle off the table", {"Small 1", "Small 2", "Off Table"}, {}, "Current Levels/Off Table.json",
         "off the table as a single-stage level: \"Obstacle Cube 2\" at x 8.5"},
        {"off the table only as a late stage", {"Small 1", "Too Long", "Small 2"}, {}, "Current Levels/Too Long.json",
         "off the table as stage 3 of a multi-stage level: \"Obstacle Cube 2\""},
        {"patrol walking off the table", {"Small 1", "Wandering", "Small 2"}, {}, "Current Levels/Wandering.json",
         "off the table as a single-stage level: \"Enemy\" at x 7\\."},
        {"pieces overlapping at start", {"Overlapping", "Small 1", "Small 2"}, {}, "Current Levels/Overlapping.json",
         "overlap at start: \"Obstacle Cube 1\" at x 0.0 z 6.0 and \"Obstacle Cube 2\""},
        {"missing level template", {"Small 1", "Small 2", "Not There"}, {}, "Current Levels/Not There.json",
         "missing level template \"Current Levels/Not There\""},
        {"level the player cannot clear", {"Guarded", "Small 1", "Small 2"}, {}, "Current Levels/Guarded.json",
         "single-stage: (lost to an enemy|not cleared in)"},
        {"missing environment", kGood, {"Environments/Forest", "Environments/Nowhere"}, "Environments/Nowhere.json",
         "missing environment \"Environments/Nowhere\""},
        {"environment without its path", kGood, {"Environments/Forest", "Current Levels/Small 1"},
         "Current Levels/Small 1.json", "no Environment component"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // List B stays good in every case, so the failure can come only from the list A or the
        // environments of the case.
        const std::string root = contentWith(dir, c.listA, kGood, c.environments);
        const RunResult r = tumble({"levels", "check", "--assets", root, "--jobs", "2"});
        // Content that fails gives 1, while refused arguments give 2, so a mistake in the command
        // line here cannot pass for a detected fault.
        EXPECT_EQ(r.exitCode, 1) << r.out;
        // One FAIL line names the file and gives the reason.
        const std::regex line("FAIL " + literal(root + "/" + c.file) + ": .*" + c.reason);
        // The dot does not match a line break, so the ".*" between the file and the reason forces
        // both onto the same FAIL line. A reason printed for another file does not satisfy the
        // pattern.
        EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
        EXPECT_NE(r.out.find("levels check: "), std::string::npos) << r.out;
        // The leading space matters: without it a summary ending in "10 failed" would also match.
        EXPECT_EQ(r.out.find(" 0 failed"), std::string::npos) << r.out;
    }
}

TEST(LevelsCheck, BadArgumentsAreRefused) {
    // The first element spells out its type because the element type of the list is deduced from
    // it; the bare braces after it then convert to the same vector.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"levels"}, {"levels", "list"}, {"levels", "check", "--assets"},
          {"levels", "check", "--jobs", "0"}, {"levels", "check", "--frobnicate"}}) {
        const RunResult r = tumble(args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find("usage: tumble levels check"), std::string::npos) << r.out;
    }
}

TEST(LevelsCheck, ShippedContentPassesThirtyLevelsAListSixEnvironments) {
    const RunResult r = tumble({"levels", "check", "--assets", TQ_SHIPPED_ASSETS});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Thirty levels in each of two lists make 60, and three stages to a multi-stage level make 60
    // / 3 = 20.
    EXPECT_NE(r.out.find("levels check: 60 levels, 20 multi-stage levels, 6 environments, 0 failed"), std::string::npos)
        << r.out;
    // Every level of both lists has its line, cleared on its own and as a stage.
    for (char list : {'A', 'B'})
        for (int n = 1; n <= 30; ++n) {
            const std::string name = std::string(list == 'A' ? "Meadow " : "Canyon ") + std::to_string(n);
            // The names hold no regex characters, so they go in without literal(). The obstacle
            // count must start with 1 to 9, which rules out zero, and the closing line break makes
            // "cleared" the last word of the line.
            const std::regex line(std::string(1, list) + " " + std::to_string(n) + " \"" + name +
                                  "\": [1-9][0-9]* obstacles, [0-9]+ coins, [0-9]+ enemies, 0 overlaps, 0 off the "
                                  "table; single cleared in [0-9.]+ s; stage [123] of multi-stage level [0-9]+ cleared\n");
            EXPECT_TRUE(std::regex_search(r.out, line)) << name << "\n" << r.out;
        }
}


// The dense root the command writes is a content tree the game plays as it stands: its first
// level is the three dense stages, 300 obstacles each, coins and enemies on the first, and the
// built-in player clears pieces of the first stage.
TEST(LevelsDense, WrittenRootIsPlayedAsThreeStagesOfThreeHundredObstacles) {
    TempDir dir;
    const std::string root = dir.file("dense");
    const RunResult made = tumble({"levels", "dense", root, "--assets", TQ_SHIPPED_ASSETS});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string start = dir.file("start.json"), later = dir.file("later.json");
    // No --autoplay here, so the dump at 1 s shows the stages before any piece has been cleared.
    // The two runs have separate data folders, so no progress of this one reaches the next.
    const RunResult idle = tumble({"--headless", "--seconds", "1", "--dump", "1:" + start, "--data-dir",
                                   dir.file("idle"), "--assets", root});
    ASSERT_EQ(idle.exitCode, 0) << idle.out;
    EXPECT_EQ(idle.out.find("ERROR"), std::string::npos) << idle.out;
    const RunResult play = tumble({"--headless", "--autoplay", "--seconds", "3", "--dump", "3:" + later,
                                   "--data-dir", dir.file("play"), "--assets", root});
    ASSERT_EQ(play.exitCode, 0) << play.out;
    struct Counts {
        std::map<std::string, int> obstacles, coins, enemies;
    };
    const auto count = [](const json& d) {
        Counts n;
        for (const json& o : d["objects"]) {
            const std::string path = o["path"];
            if (path.rfind("Level Parent/", 0) != 0) continue;
            // "Level Parent/" is 13 characters long. For "Level Parent/Dense 1/X" the next slash
            // is at 20, so 20 - 13 = 7 characters give "Dense 1". With no further slash the length
            // is huge and substr stops at the end of the path.
            const std::string stage = path.substr(13, path.find('/', 13) - 13);
            for (const json& c : o["components"]) {
                // Adding false still creates the stage's entry with 0, so a stage without coins or
                // enemies is present in all three maps. In a dump a component is a plain name, not
                // an object with a "type" as in the scene file.
                n.obstacles[stage] += c == "Obstacles";
                n.coins[stage] += c == "Coin";
                n.enemies[stage] += c == "Enemy";
            }
        }
        return n;
    };
    const json d = readJson(start);
    ASSERT_EQ(d["scene"], "Game");
    const Counts first = count(d);
    // Comparing the whole map also fails on a missing stage or an unexpected fourth one, which
    // three separate lookups would let through.
    EXPECT_EQ(first.obstacles, (std::map<std::string, int>{{"Dense 1", 300}, {"Dense 2", 300}, {"Dense 3", 300}}));
    EXPECT_EQ(first.coins.at("Dense 1"), 20);
    EXPECT_EQ(first.enemies.at("Dense 1"), 5);
    EXPECT_EQ(objectAt(d, "Level Parent/Dense 1")->at("activeSelf"), true);
    EXPECT_EQ(objectAt(d, "Level Parent/Dense 2")->at("activeSelf"), false);

    const Counts played = count(readJson(later));
    EXPECT_LT(played.obstacles.at("Dense 1"), 300);
    // Play is still on the first stage after 3 s, so the second must keep all its obstacles.
    EXPECT_EQ(played.obstacles.at("Dense 2"), 300);
}

// The command never writes over a folder that holds something: a mistyped OUT_DIR loses no
// files, and bad arguments are refused with the usage.
TEST(LevelsDense, RefusesAFolderThatHoldsFilesAndBadArguments) {
    TempDir dir;
    const std::string kept = dir.file("notes.txt");
    std::ofstream(kept) << "mine\n";
    const RunResult r = tumble({"levels", "dense", dir.path(), "--assets", TQ_SHIPPED_ASSETS});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("is not empty"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(kept));
    // The shipped tree has a Scenes folder, so its absence shows that the refusal came before that
    // part was written.
    EXPECT_FALSE(fs::exists(dir.file("Scenes")));
    // Nor into its own source, which would copy itself forever.
    const std::string source = dir.file("content");
    fs::copy(TQ_SHIPPED_ASSETS, source, fs::copy_options::recursive);
    // The target does not exist yet, so the check for a folder that is not empty cannot be what
    // stops the command. Working on a copy keeps the shipped content out of reach if the refusal
    // fails.
    const RunResult inside = tumble({"levels", "dense", source + "/dense", "--assets", source});
    EXPECT_EQ(inside.exitCode, 1) << inside.out;
    EXPECT_FALSE(fs::exists(source + "/dense"));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"levels", "dense"}, {"levels", "dense", dir.file("a"), dir.file("b")},
          {"levels", "dense", dir.file("a"), "--assets"}, {"levels", "dense", "--seed", "1"}}) {
        const RunResult bad = tumble(args);
        EXPECT_EQ(bad.exitCode, 2) << bad.out;
        EXPECT_NE(bad.out.find("usage: tumble levels dense OUT_DIR"), std::string::npos) << bad.out;
    }
}

}  // namespace
}  // namespace tq::test
