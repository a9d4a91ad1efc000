/*
 * Runs the preferences command in-process and checks exit code, output and error text, then often
 * opens the same store through Preferences to see what was really kept. Each test has a fresh
 * temporary folder, and run points the command at a data folder inside it. Exit code 1 stands for
 * a missing key or an unusable store, 2 for bad usage or a value that does not parse. Where a test
 * opens the store to fill it, it closes it again before the command runs.
 */
#include "app/PrefsCommand.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/storage/Preferences.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Counts newline characters, so a last line without one is not counted; a result of 1 also shows
// that the message was terminated.
size_t lineCount(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

class PrefsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tq-prefs-cmd-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so root may be taken from pattern only
        // after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Only the path is set; the folder is not created, so the first set in a test also shows
        // that the command makes it.
        dataDir = (root / "data").string();
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Passes the arguments untouched, for tests about --data-dir itself; run puts the option in
    // front, where the command expects it.
    static Outcome runRaw(const Args& args) {
        std::ostringstream out, err;
        const int code = runPrefsCommand(args, out, err);
        return {code, out.str(), err.str()};
    }
    Outcome run(Args args) {
        args.insert(args.begin(), {"--data-dir", dataDir});
        return runRaw(args);
    }
    // The store as the game would open it afterwards.
    std::unique_ptr<Preferences> store() { return Preferences::open(dataDir + "/prefs.sqlite", log); }

    fs::path root;
    std::string dataDir;
    Log log{false};
};

TEST_F(PrefsCommandTest, SetGetDumpDelete) {
    EXPECT_EQ(run({"dump"}).out, "{}\n");

    for (const Args& a : {Args{"set", "level", "int", "7"}, Args{"set", "volume", "float", "0.25"},
                          Args{"set", "name", "string", "say \"hi\" — Grüße"}, Args{"set", "empty", "string", ""}}) {
        SCOPED_TRACE(a[1]);
        const Outcome r = run(a);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }

    // Committed: the game sees the values with their types.
    {
        // The block closes this store before the next command opens the file. No pending changes
        // means the command had committed its values.
        auto prefs = store();
        EXPECT_EQ(prefs->getInt("level"), 7);
        EXPECT_EQ(prefs->getFloat("volume"), 0.25f);
        EXPECT_EQ(prefs->getString("name"), "say \"hi\" — Grüße");
        EXPECT_TRUE(prefs->hasKey("empty"));
        EXPECT_EQ(prefs->pendingCount(), 0u);
    }

    EXPECT_EQ(run({"get", "level"}).out, "7\n");
    EXPECT_EQ(run({"get", "volume"}).out, "0.25\n");
    EXPECT_EQ(run({"get", "name"}).out, "say \"hi\" — Grüße\n");
    // An empty value prints a bare newline with the key present, unlike a missing key, which
    // prints nothing and fails.
    EXPECT_EQ(run({"get", "empty"}).out, "\n");

    const Outcome dump = run({"dump"});
    EXPECT_EQ(dump.code, 0);
    // The keys come out sorted, not in the order they were set.
    EXPECT_EQ(dump.out,
              "{\"empty\": {\"type\": \"string\", \"value\": \"\"}, "
              "\"level\": {\"type\": \"int\", \"value\": 7}, "
              "\"name\": {\"type\": \"string\", \"value\": \"say \\\"hi\\\" — Grüße\"}, "
              "\"volume\": {\"type\": \"float\", \"value\": 0.25}}\n");

    // A new type replaces the old one.
    EXPECT_EQ(run({"set", "level", "string", "seven"}).code, 0);
    EXPECT_EQ(run({"get", "level"}).out, "seven\n");
    // The key now holds a string, so getInt falls back to the given default of -1.
    EXPECT_EQ(store()->getInt("level", -1), -1);

    const Outcome del = run({"delete", "volume"});
    EXPECT_EQ(del.code, 0);
    EXPECT_EQ(del.err, "");
    EXPECT_FALSE(store()->hasKey("volume"));

    const Outcome missing = run({"get", "volume"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "prefs: no key volume\n");
    const Outcome deleteMissing = run({"delete", "volume"});
    EXPECT_EQ(deleteMissing.code, 1);
    EXPECT_EQ(deleteMissing.err, "prefs: no key volume\n");
}

// The store is filled directly, because some of these values cannot come through the command: set
// refuses NaN, for example.
TEST_F(PrefsCommandTest, DumpEscapesKeysAndValuesIntoValidJson) {
    {
        auto prefs = store();
        prefs->setString("ctl\x01\t\n", "back\\slash \"q\" \x1f");
        // Bytes that are not UTF-8 become U+FFFD one by one. C3 before "(" gives one and keeps the
        // bracket, FF gives one, and the encoded surrogate ED A0 80 gives three; the valid C3 A9
        // stays.
        prefs->setString("bad utf8", std::string("\xC3\x28 \xFF \xED\xA0\x80 ok \xC3\xA9"));
        prefs->setFloat("nan", std::numeric_limits<float>::quiet_NaN());
        prefs->setFloat("minus zero", -0.0f);
        prefs->setInt("min", std::numeric_limits<int32_t>::min());
    }
    const Outcome r = run({"dump"});
    EXPECT_EQ(r.code, 0);
    // JSON has no NaN, so it is dumped as null, while minus zero keeps its sign as -0.
    EXPECT_EQ(r.out,
              "{\"bad utf8\": {\"type\": \"string\", \"value\": \"\xEF\xBF\xBD( \xEF\xBF\xBD "
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ok \xC3\xA9\"}, "
              "\"ctl\\u0001\\t\\n\": {\"type\": \"string\", \"value\": \"back\\\\slash \\\"q\\\" \\u001f\"}, "
              "\"min\": {\"type\": \"int\", \"value\": -2147483648}, "
              "\"minus zero\": {\"type\": \"float\", \"value\": -0}, "
              "\"nan\": {\"type\": \"float\", \"value\": null}}\n");
}

TEST_F(PrefsCommandTest, GetPrintsFloatsThatReadBackExactly) {
    // Values that break careless printing: the next float after 1 needs many digits, denorm_min
    // and max are the ends of the range, and -0.0f loses its sign easily.
    const std::vector<float> values = {0.1f,
                                       1.0f / 3.0f,
                                       std::nextafter(1.0f, 2.0f),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::max(),
                                       -0.0f,
                                       16777216.0f,
                                       -123456.789f};
    {
        auto prefs = store();
        for (size_t i = 0; i < values.size(); ++i) prefs->setFloat("f" + std::to_string(i), values[i]);
    }
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string key = "f" + std::to_string(i);
        const Outcome r = run({"get", key});
        ASSERT_EQ(r.code, 0);
        ASSERT_FALSE(r.out.empty());
        // Drops the newline that get adds, so that text can be handed back to set as it is.
        const std::string text = r.out.substr(0, r.out.size() - 1);
        SCOPED_TRACE(key + " printed as " + text);
        // Bits are compared because == takes 0 and -0 as equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)), std::bit_cast<uint32_t>(values[i]));
        // and what get prints, set takes back unchanged
        ASSERT_EQ(run({"set", "copy", "float", text}).code, 0);
        // The default of 5 is none of the tested values, so a key that was not stored cannot pass
        // by chance.
        EXPECT_EQ(std::bit_cast<uint32_t>(store()->getFloat("copy", 5.0f)), std::bit_cast<uint32_t>(values[i]));
    }
}

TEST_F(PrefsCommandTest, NumbersMustParseWhole) {
    struct Case {
        const char* type;
        const char* text;
        bool ok;
    };
    // The integers sit on both 32-bit limits and one step beyond, and one is too big even for 64
    // bits. For floats, 3.4028235e38 is the largest finite value, while 1e39 overflows; nan and
    // inf are refused although common parsers accept them.
    const Case cases[] = {
        {"int", "2147483647", true},    {"int", "-2147483648", true}, {"int", "0", true},
        {"int", "2147483648", false},   {"int", "-2147483649", false}, {"int", "99999999999999999999", false},
        {"int", "12abc", false},        {"int", "", false},           {"int", " 1", false},
        {"int", "1 ", false},           {"int", "1.0", false},        {"int", "0x10", false},
        {"int", "--1", false},          {"float", "1.5", true},       {"float", "-2e-3", true},
        {"float", "3.4028235e38", true}, {"float", "1e39", false},    {"float", "nan", false},
        {"float", "inf", false},        {"float", "-infinity", false}, {"float", "1.5x", false},
        {"float", "", false},           {"float", "one", false},      {"float", ".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\"");
        const Outcome r = run({"set", "n", c.type, c.text});
        if (c.ok) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(store()->hasKey("n"));
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("prefs: ", 0), 0u) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(store()->hasKey("n")) << "a refused value was stored";
        }
        auto prefs = store();
        // All cases share the key n. Without this, the 0 stored by the third case would still be
        // there when 2147483648 is refused, and the check that nothing was stored would fail.
        prefs->deleteKey("n");
    }
}

TEST_F(PrefsCommandTest, BadUsageIsOneLineAndExitTwo) {
    const std::string other = (root / "other").string();
    // Many of these have no --data-dir, so a new case must be one that is refused before a store
    // is opened; otherwise it would work on the user's own data folder.
    const std::vector<Args> cases = {
        {},
        {"--data-dir"},
        {"--data-dir", ""},
        {"--data-dir", other},
        {"dump", "extra"},
        {"get"},
        {"get", "a", "b"},
        {"delete"},
        {"set", "k", "int"},
        {"set", "k", "int", "1", "2"},
        {"set", "k", "bool", "1"},
        {"frobnicate"},
        {"dump", "--data-dir", other},
    };
    for (const Args& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        const Outcome r = runRaw(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("prefs: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    }
    // Three cases name this folder, one after a valid command; none may create it, so the refusal
    // has to come before the store is opened.
    EXPECT_FALSE(fs::exists(other));
}

// A store that cannot be kept on disk must not report a change as done.
TEST_F(PrefsCommandTest, AnUnusableDataDirFails) {
    // A plain file stands where the folder should be, so no store can be created under it. Reading
    // commands must fail as well, not act as if the store were empty.
    std::ofstream(root / "file") << "a file, not a folder";
    dataDir = (root / "file").string();
    for (const Args& args : {Args{"set", "k", "int", "1"}, Args{"dump"}, Args{"get", "k"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(dataDir + "/prefs.sqlite"), std::string::npos) << r.err;
    }
}

// The damaged file is kept under a new name and a fresh store takes its place. The command still
// succeeds, but names the kept file on the error stream.
TEST_F(PrefsCommandTest, ABrokenStoreIsReportedAndReplaced) {
    fs::create_directories(dataDir);
    std::ofstream(dataDir + "/prefs.sqlite") << "garbage, not a store";
    const Outcome r = run({"set", "k", "int", "4"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find(dataDir + "/prefs.sqlite.broken-1"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dataDir + "/prefs.sqlite.broken-1"));
    EXPECT_EQ(run({"get", "k"}).out, "4\n");
}

// Without --data-dir the store is in the user's data folder.
TEST_F(PrefsCommandTest, DefaultDataDirFollowsTheEnvironment) {
    // Copies the value, since a later setenv may invalidate the pointer from getenv. nullopt
    // stands for unset, which is not the same as empty.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto xdg = saved("XDG_DATA_HOME");
    const auto home = saved("HOME");
    // Also used to set up each case, as it can both set a variable and remove it.
    const auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };

    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::string expectedDir;
    };
    const std::string homeDir = (root / "home").string();
    // Only an absolute XDG_DATA_HOME counts; unset, empty and relative values all fall back to
    // .local/share under HOME.
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME set", (root / "xdg").string(), (root / "xdg/tumble-quarry").string()},
        {"XDG_DATA_HOME unset", std::nullopt, homeDir + "/.local/share/tumble-quarry"},
        {"XDG_DATA_HOME empty", std::string(), homeDir + "/.local/share/tumble-quarry"},
        {"XDG_DATA_HOME relative", std::string("relative/dir"), homeDir + "/.local/share/tumble-quarry"},
    };
    // Moves HOME into the test's folder, so the fallback cases do not touch the real one.
    setenv("HOME", homeDir.c_str(), 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore("XDG_DATA_HOME", c.xdg);
        // Three cases end in the same folder, so each writes its own key, k1 to k4; with a shared
        // key, a value left by an earlier case could hide a failed write.
        const std::string key = "k" + std::to_string(++n);
        const Outcome r = runRaw({"set", key, "int", "9"});
        EXPECT_EQ(r.code, 0) << r.err;
        Log quiet(false);
        auto prefs = Preferences::open(c.expectedDir + "/prefs.sqlite", quiet);
        EXPECT_EQ(prefs->getInt(key), 9);
    }
    // A relative value that was used after all would have made this folder in the working
    // directory.
    EXPECT_FALSE(fs::exists("relative"));
    // The checks above are EXPECTs, which let the test run on to this point. A failing ASSERT
    // would return early and leave the changed variables to later tests.
    restore("XDG_DATA_HOME", xdg);
    restore("HOME", home);
}

}  // namespace
}  // namespace tq
