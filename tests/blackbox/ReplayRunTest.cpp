// Sessions of the binary recorded to the data folder and played again with --replay:
// the replay ends with the session's store and the session's dump.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/RunTumble.h"
#include "support/TempDir.h"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's own variable, through which spawned children get the DISPLAY and SDL_AUDIODRIVER
// set by the tests.
extern char** environ;

namespace tq::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, not an error. The X server's start-up loop
// polls on that, and the dump comparison checks for it explicitly. Binary mode keeps the bytes as
// written.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// With the error code a missing folder gives an empty list instead of an exception, so a test may
// poll before the session has created it. Directory order is unspecified, hence the sort.
std::vector<std::string> recordingsIn(const std::string& dataDir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dataDir + "/replays", ec)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The prefix must stand at the very start of a line, and a last line without a line break counts
// too. In "f 1p-6\nf =\nf" the prefix "f " is found twice: the final "f" has no space after it.
int countLines(const std::string& text, const std::string& prefix) {
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
}

// Reads the store through the binary's own prefs command, so two stores are compared as the dumped
// text and not by their files on disk.
std::string storeOf(const std::string& dataDir) {
    auto r = tumble({"prefs", "--data-dir", dataDir, "dump"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
}

// Starts the binary with args in the background (output to log); returns its pid.
pid_t spawnTumble(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), TQ_TUMBLE);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not grow or change from here until the
    // spawn. posix_spawn also needs the closing null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added: the log is opened as descriptor 1 first, then
    // copied to 2. The other way round, errors would go to the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Set in the test process itself, so it also holds for children started later. SDL's dummy
    // driver lets the binary run without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TQ_TUMBLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number on failure. Callers get -1 then and must check for a
    // positive pid before waiting or sending a signal, since kill and waitpid give -1 a meaning of
    // its own.
    return spawned == 0 ? pid : -1;
}

int waitExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A process ended by a signal is reported the way a shell does it, as 128 plus the signal
    // number: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The settings panel opened by a tap, both sliders moved, the panel closed, then a drag
// that rolls the ball and a key.
const char* kScript =
    "0.5 press Settings Button\n"
    "1.0 slider Music Slider 0.3\n"
    "1.2 slider Effects Slider 0.65\n"
    "1.5 press Settings Button\n"
    "2.0 down 540 500\n"
    "2.3 move 600 800\n"
    "2.8 move 400 1000\n"
    "3.5 up 400 1000\n"
    "3.6 key space\n"
    "4.0 quit\n";

// Shared steps for a session and its replay. sessionData() seeds a store before the session runs,
// and expectReplayMatches() comes after the session has ended, when its recording and dumps are
// complete.
class ReplayRun : public ::testing::Test {
protected:
    // A data folder with some progress in it already, so the replay must start from it.
    std::string sessionData() {
        const std::string data = dir.file("session");
        EXPECT_EQ(tumble({"prefs", "--data-dir", data, "set", "TotalCoinsCount", "int", "250"}).exitCode, 0);
        return data;
    }
    // Plays the session's only recording headless into a fresh folder with the same dumps.
    void expectReplayMatches(const std::string& sessionDataDir, const std::vector<std::pair<std::string, std::string>>& dumps) {
        auto recs = recordingsIn(sessionDataDir);
        ASSERT_EQ(recs.size(), 1u);
        // The replay needs a data folder of its own, because the binary refuses one that already
        // holds a store. For the same reason this helper can be called once per test.
        const std::string data = dir.file("replayed");
        std::vector<std::string> args{"--replay", recs[0], "--headless", "--data-dir", data};
        // The replay asks for dumps at the session's times but under a ".replay" suffix, so the
        // session's files remain to be compared with.
        for (auto& [time, file] : dumps) args.insert(args.end(), {"--dump", time + ":" + file + ".replay"});
        auto r = tumble(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("recorded frames played"), std::string::npos) << r.out;
        for (auto& [time, file] : dumps) {
            const std::string session = readText(file), replayed = readText(file + ".replay");
            // Without this, two missing dumps would both read as empty and compare equal.
            ASSERT_FALSE(session.empty()) << file;
            // The comparison is made inside EXPECT_TRUE, so a difference prints this message and
            // not two whole dumps.
            EXPECT_TRUE(session == replayed) << "the replay's dump at " << time << " differs from the session's";
        }
        EXPECT_EQ(storeOf(data), storeOf(sessionDataDir));
    }

    TempDir dir;
};

TEST_F(ReplayRun, HeadlessScriptedSessionReplaysToTheSameStoreAndDumps) {
    const std::string data = sessionData();
    std::ofstream(dir.file("play.txt")) << kScript;
    // The script quits at 4.0, so the dump asked for at 100 is never reached by game time. It is
    // expected all the same and holds the state at the end of the session.
    auto r = tumble({"--headless", "--input", dir.file("play.txt"), "--data-dir", data, "--assets", TQ_SHIPPED_ASSETS,
                     "--dump", "1.3:" + dir.file("mid.json"), "--dump", "100:" + dir.file("end.json")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The sliders reached the store, and the script rides in the recording.
    const std::string store = storeOf(data);
    EXPECT_NE(store.find("0.3"), std::string::npos) << store;
    auto recs = recordingsIn(data);
    ASSERT_EQ(recs.size(), 1u);
    const std::string rec = readText(recs[0]);
    EXPECT_NE(rec.find("slider Music Slider 0.3"), std::string::npos);
    // The recording carries the store as it was before play. That is how a replay into an empty
    // folder can start from 250 coins.
    EXPECT_NE(rec.find("store int TotalCoinsCount 250"), std::string::npos);
    // The closing "end" line marks a session that finished normally; a killed one has none.
    EXPECT_EQ(rec.substr(rec.size() - 4), "end\n");
    // The script moves away, the replay does not need it.
    fs::remove(dir.file("play.txt"));
    expectReplayMatches(data, {{"1.3", dir.file("mid.json")}, {"100", dir.file("end.json")}});
}

// The shell's command -v returns 0 if the program is found on the PATH, and its output is
// discarded.
bool have(const std::string& program) { return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }

// An X server of the test's own, so that no other test's window comes between the mouse
// and the game's; DISPLAY points at it while the object lives.
class PrivateXServer {
public:
    explicit PrivateXServer(const TempDir& dir) {
        const std::string displayFile = dir.file("x-display"), log = dir.file("x.log");
        // With -displayfd the server picks a free display itself and writes its number to
        // descriptor 3, so parallel tests do not have to agree on one.
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 is opened onto a file in the child, which lets the parent read the number
        // by polling that file.
        posix_spawn_file_actions_addopen(&actions, 3, displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Waits at most 100 times 100 ms, about 10 s. If the server never reports, ready_ stays
        // false and DISPLAY is left as it was.
        for (int i = 0; pid_ > 0 && i < 100; ++i) {
            std::string number = readText(displayFile);
            // The line break shows that the number is complete; without this check a half-written
            // "9" of "99" could be taken. "99\n" becomes the display ":99".
            if (!number.empty() && number.back() == '\n') {
                number.pop_back();
                if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
                setenv("DISPLAY", (":" + number).c_str(), 1);
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~PrivateXServer() {
        if (ready_) {
            // An empty saved value means DISPLAY was unset or empty before, and in both cases it
            // is unset again.
            if (oldDisplay_.empty()) unsetenv("DISPLAY");
            else setenv("DISPLAY", oldDisplay_.c_str(), 1);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting after the signal reaps the server, so it has ended before the test's
            // temporary folder, which holds its log, is removed.
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string oldDisplay_;
};

TEST_F(ReplayRun, WindowedSessionDrivenByTheMouseReplaysHeadlessToTheSameStoreAndDump) {
    if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/setup.sh installs them)";
    PrivateXServer x(dir);
    ASSERT_TRUE(x.ready()) << "Xvfb did not start: " << readText(dir.file("x.log"));
    const std::string data = sessionData();
    const pid_t pid = spawnTumble({"--data-dir", data, "--assets", TQ_SHIPPED_ASSETS, "--screen", "540x960", "--seconds",
                                   "9", "--dump", "3:" + dir.file("w3.json"), "--dump", "100:" + dir.file("wend.json")},
                                  dir.file("session.log"));
    ASSERT_GT(pid, 0);
    // The real mouse on the real window: a drag that rolls the ball, then a key.
    const std::string drive =
        "for i in $(seq 100); do w=$(xdotool search --pid " + std::to_string(pid) +
        " 2>/dev/null | head -1); [ -n \"$w\" ] && break; sleep 0.1; done; [ -n \"$w\" ] || exit 1; sleep 2;"
        " xdotool mousemove --window $w 270 700 mousedown 1;"
        " for i in $(seq 25); do xdotool mousemove --window $w $((270 + i * 4)) $((700 - i * 10)); sleep 0.04; done;"
        " for i in $(seq 25); do xdotool mousemove --window $w $((370 - i * 6)) $((450 + i * 4)); sleep 0.04; done;"
        " xdotool mouseup 1 key space";
    // The shell looks for the window up to 100 times at 0.1 s and exits 1 if none appears. The
    // drag runs from (270, 700) to (370, 450) and on to (220, 550) in 50 steps of at least 0.04 s,
    // which must fit in the session's 9 s.
    const int drove = std::system(drive.c_str());
    // The session is waited for before the result of the drive is checked, so the child is reaped
    // even if the window never came up.
    ASSERT_EQ(waitExit(pid), 0) << readText(dir.file("session.log"));
    ASSERT_EQ(drove, 0) << "the game window never appeared";
    auto recs = recordingsIn(data);
    ASSERT_EQ(recs.size(), 1u);
    const std::string rec = readText(recs[0]);
    EXPECT_NE(rec.find("windowed 1"), std::string::npos);
    EXPECT_GE(countLines(rec, "d 0 "), 1) << "the window's press was not recorded";
    EXPECT_GE(countLines(rec, "m 0 "), 10) << "the drag was not recorded";
    EXPECT_GE(countLines(rec, "u 0 "), 1);
    EXPECT_GE(countLines(rec, "k space"), 1);
    // Real time: frame lengths vary, so not every frame repeats the one before.
    EXPECT_GT(countLines(rec, "f ") - countLines(rec, "f ="), 1);
    expectReplayMatches(data, {{"3", dir.file("w3.json")}, {"100", dir.file("wend.json")}});
}

TEST_F(ReplayRun, ReplayInAWindowEndsAsTheHeadlessSessionDid) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: a replay window needs an X server (scripts/test.sh starts Xvfb)";
    const std::string data = sessionData();
    std::ofstream(dir.file("play.txt")) << kScript;
    auto r = tumble({"--headless", "--input", dir.file("play.txt"), "--data-dir", data, "--assets", TQ_SHIPPED_ASSETS,
                     "--dump", "100:" + dir.file("end.json")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto recs = recordingsIn(data);
    ASSERT_EQ(recs.size(), 1u);
    // No --headless here, so the replay opens a window, while the session it repeats had none.
    auto w = tumble({"--replay", recs[0], "--data-dir", dir.file("watched"), "--dump", "100:" + dir.file("watched.json"),
                     "--screenshot", "3:" + dir.file("watched.png")});
    ASSERT_EQ(w.exitCode, 0) << w.out;
    EXPECT_NE(w.out.find("(x11,"), std::string::npos) << "not in a window: " << w.out;
    EXPECT_TRUE(readText(dir.file("watched.json")) == readText(dir.file("end.json")));
    EXPECT_EQ(storeOf(dir.file("watched")), storeOf(data));
    EXPECT_GT(fs::file_size(dir.file("watched.png")), 1000u);
}

TEST_F(ReplayRun, RecordingCutOffMidLinePlaysToItsLastWholeFrame) {
    const std::string data = dir.file("session");
    auto r = tumble({"--headless", "--autoplay", "--seconds", "6", "--data-dir", data, "--assets", TQ_SHIPPED_ASSETS,
                     "--dump", "2:" + dir.file("two.json")});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto recs = recordingsIn(data);
    ASSERT_EQ(recs.size(), 1u);
    const std::string whole = readText(recs[0]);
    // Cut in the middle of a frame line some way past game time 2, as a kill during a write.
    size_t cut = whole.find("\nf ", whole.size() * 3 / 4) + 2;
    const std::string cutText = whole.substr(0, cut);
    std::ofstream(dir.file("cut.replay"), std::ios::binary) << cutText;
    // The lone "f" at the end has no space after it and is not counted, so this is the number of
    // whole frames the replay must play.
    const int wholeFrames = countLines(cutText, "f ");
    auto rr = tumble({"--replay", dir.file("cut.replay"), "--headless", "--data-dir", dir.file("replayed"), "--dump",
                      "2:" + dir.file("two.replay.json"), "--dump", "100:" + dir.file("last.json")});
    ASSERT_EQ(rr.exitCode, 0) << rr.out;
    EXPECT_NE(rr.out.find(std::to_string(wholeFrames) + " of " + std::to_string(wholeFrames) +
                          " recorded frames played (the session was cut off)"),
              std::string::npos)
        << rr.out;
    EXPECT_EQ(readText(dir.file("two.replay.json")), readText(dir.file("two.json")));
    // The dump at 100 is written when the frames run out, so its frame number is the last one
    // played. The comma keeps 30 from matching 300.
    EXPECT_NE(readText(dir.file("last.json")).find("\"frame\": " + std::to_string(wholeFrames) + ","), std::string::npos);
}

TEST_F(ReplayRun, SessionKilledMidRunReplaysUpToItsLastRecordedFrame) {
    const std::string data = dir.file("session");
    const pid_t pid = spawnTumble({"--headless", "--autoplay", "--seconds", "100000", "--data-dir", data, "--assets",
                                   TQ_SHIPPED_ASSETS, "--dump", "1:" + dir.file("one.json")},
                                  dir.file("session.log"));
    ASSERT_GT(pid, 0);
    // Killed once it has played some seconds past its dump.
    std::string rec;
    // Polls up to 600 times 20 ms, about 12 s, and stops early at 300 frames. rec starts empty, so
    // the first pass always runs.
    for (int i = 0; i < 600 && countLines(rec, "f ") < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto recs = recordingsIn(data);
        if (!recs.empty()) rec = readText(recs[0]);
    }
    kill(pid, SIGKILL);
    // The session was given 100000 s, so any other code would mean that it ended by itself before
    // the kill.
    EXPECT_EQ(waitExit(pid), 128 + SIGKILL);
    auto recs = recordingsIn(data);
    ASSERT_EQ(recs.size(), 1u);
    // Read again because the session may have written more frames between the last poll and the
    // kill.
    rec = readText(recs[0]);
    ASSERT_GE(countLines(rec, "f "), 300);
    EXPECT_EQ(countLines(rec, "end"), 0);
    auto rr = tumble({"--replay", recs[0], "--headless", "--data-dir", dir.file("replayed"), "--dump",
                      "1:" + dir.file("one.replay.json")});
    ASSERT_EQ(rr.exitCode, 0) << rr.out;
    EXPECT_NE(rr.out.find("(the session was cut off)"), std::string::npos) << rr.out;
    EXPECT_EQ(readText(dir.file("one.replay.json")), readText(dir.file("one.json")));
}

TEST_F(ReplayRun, BrokenRecordingsAndReplayArgumentsStopWithAClearErrorAndExitTwo) {
    const std::string header = "tumble-replay 1\nseed 1\nscreen 1080 1920\nwindowed 0\nautoplay 0\nassets " +
                               std::string(TQ_SHIPPED_ASSETS) + "\nbegin\n";
    fs::create_directories(dir.file("folder.replay"));
    struct Case {
        const char* name;
        std::string text;  // written to the file unless empty
        std::vector<std::string> extra;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"not a recording", "hello\n", {}, "not a replay recording"},
        {"empty", "", {}, "not a replay recording"},
        {"header cut off", "tumble-replay 1\nseed 1\n", {}, "cut off before its first frame"},
        {"bad header line", "tumble-replay 1\nseed many\nbegin\n", {}, "line 2: seed takes a whole number"},
        {"bad frame length", header + "f =\n", {}, "line 8: the first frame must give its length"},
        {"garbage frame", header + "f 1p-6\nf banana\n", {}, "line 9: f: the frame length"},
        {"bad finger", header + "d 12 1p+0 1p+0\nf 1p-6\n", {}, "line 8: d takes a finger"},
        {"unknown line", header + "f 1p-6\nzap\n", {}, "line 9: unknown line \"zap\""},
        {"script longer than the file", "tumble-replay 1\nscript a.txt 500\n0 quit\n", {}, "cut off before"},
        {"with --seed", header, {"--seed", "4"}, "--seed cannot be used with --replay"},
        {"with --input", header, {"--input", "x.txt"}, "--input cannot be used with --replay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("case.replay");
        // All cases share this one file, and trunc clears the text of the case before. A case with
        // no text still leaves an empty file behind, which is what the "empty" case feeds to the
        // binary.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        // Each case has its own data folder, so no case can be refused over a store left by an
        // earlier one.
        std::vector<std::string> args{"--replay", file, "--headless", "--data-dir", dir.file(std::string("d-") + c.name)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = tumble(args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        // The cases with extra arguments fail over the options and not over the recording, so
        // their message need not name the file.
        if (c.extra.empty()) {
            EXPECT_NE(r.out.find(file), std::string::npos) << "the error does not name the file: " << r.out;
        }
    }
    // Neither a folder, nor a missing file, nor a data folder whose store would be overwritten.
    auto folder = tumble({"--replay", dir.file("folder.replay"), "--headless"});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_NE(folder.out.find("not a readable file"), std::string::npos) << folder.out;
    auto missing = tumble({"--replay", dir.file("nothing.replay"), "--headless"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.out.find("not a readable file"), std::string::npos) << missing.out;
    const std::string kept = dir.file("progress");
    ASSERT_EQ(tumble({"prefs", "--data-dir", kept, "set", "TotalCoinsCount", "int", "77"}).exitCode, 0);
    // A complete recording of one frame, so the refusal below can come only from the store in the
    // data folder.
    std::ofstream(dir.file("ok.replay"), std::ios::binary | std::ios::trunc) << header << "f 1p-6\nend\n";
    auto over = tumble({"--replay", dir.file("ok.replay"), "--headless", "--data-dir", kept});
    EXPECT_EQ(over.exitCode, 2);
    EXPECT_NE(over.out.find("already holds a store"), std::string::npos) << over.out;
    // The refused replay must leave the existing progress as it was.
    EXPECT_NE(storeOf(kept).find("77"), std::string::npos);
}

TEST_F(ReplayRun, OnlyTheLastTenSessionsAreKept) {
    const std::string data = dir.file("data");
    std::vector<std::string> seen;
    for (int i = 0; i < 12; ++i) {
        auto r = tumble({"--headless", "--seconds", "0.05", "--data-dir", data, "--assets", TQ_SHIPPED_ASSETS});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // Names are gathered after every run, because a later session removes the oldest
        // recordings and they could not be listed at the end.
        for (auto& f : recordingsIn(data))
            if (std::find(seen.begin(), seen.end(), f) == seen.end()) seen.push_back(f);
    }
    ASSERT_EQ(seen.size(), 12u) << "each session writes a recording of its own";
    const auto kept = recordingsIn(data);
    // Of 12 sessions the first 12 - 10 = 2 are gone. recordingsIn sorts by path and seen is in
    // order of appearance, so this also requires that the names of the recordings sort in the
    // order of their sessions.
    EXPECT_EQ(kept, std::vector<std::string>(seen.begin() + 2, seen.end()));
}

}  // namespace
}  // namespace tq::test
