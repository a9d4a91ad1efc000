// A player's phone dies in the middle of a box opening: the binary plays the key reward room
// in real time (offscreen window) and is killed with SIGKILL while the coins are still on
// their way. What the tap stored must be in the store afterwards. The taps are pointer downs
// and ups at the controls' screenRect, read from headless dumps of the same scene.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

using nlohmann::json;

// The middle of an object's screenRect in a dump.
bool centreOf(const std::string& dumpFile, const std::string& path, double& x, double& y) {
    std::ifstream in(dumpFile);
    json d = json::parse(in, nullptr, false);
    if (d.is_discarded()) return false;
    for (auto& o : d["objects"])
        if (o["path"] == path && o.contains("screenRect")) {
            x = o["screenRect"][0].get<double>() + o["screenRect"][2].get<double>() / 2;
            y = o["screenRect"][1].get<double>() + o["screenRect"][3].get<double>() / 2;
            return true;
        }
    return false;
}

std::string tapLines(double t, double x, double y) {
    std::ostringstream s;
    s << t << " down " << x << " " << y << "\n" << t + 0.05 << " up " << x << " " << y << "\n";
    return s.str();
}

TEST(RewardRoomKill, KilledMidOpeningTheStoreKeepsTheCoinsAndTheKeyOfTheTap) {
    TempDir dir;
    const std::string data = dir.file("data");
    // Where the room's button and a box show, from headless dumps.
    double bx = 0, by = 0, kx = 0, ky = 0;
    {
        RunResult r = tumble({"--headless", "--data-dir", dir.file("probe"), "--device-id", "0", "--seconds", "0.2",
                              "--dump", "0.1:" + dir.file("start.json")});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        ASSERT_TRUE(centreOf(dir.file("start.json"), "Canvas/Start Panel/Reward Room Button", bx, by));
        std::ofstream(dir.file("open.txt")) << tapLines(0.3, bx, by);
        r = tumble({"--headless", "--data-dir", dir.file("probe"), "--device-id", "0", "--input", dir.file("open.txt"),
                    "--seconds", "0.8", "--dump", "0.7:" + dir.file("room.json")});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        ASSERT_TRUE(centreOf(dir.file("room.json"), "Canvas/Reward Panel/4", kx, ky));
    }
    std::ofstream(dir.file("play.txt")) << tapLines(0.5, bx, by) << tapLines(1.2, kx, ky);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(TQ_TUMBLE, TQ_TUMBLE, "--data-dir", data.c_str(), "--device-id", "0", "--screen", "270x480", "--input",
              dir.file("play.txt").c_str(), "--seconds", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Reads the game's log until the tap has spent its key ("amount -->1"), then kills it
    // 0.3 s later: the coin flight is under way and the count-up has not begun.
    std::string log;
    bool tapped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!tapped && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        log.append(buf, static_cast<size_t>(n));
        tapped = log.find("amount -->1") != std::string::npos;
    }
    if (tapped) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    ASSERT_TRUE(tapped) << "the box tap never came:\n" << log;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the game ended by itself:\n" << log;
    EXPECT_EQ(log.find("unlockdargon"), std::string::npos);

    RunResult coins = tumble({"prefs", "--data-dir", data, "get", "TotalCoinsCount"});
    RunResult keysLeft = tumble({"prefs", "--data-dir", data, "get", "puzzleGameUnlockedKeysAmount"});
    ASSERT_EQ(coins.exitCode, 0) << coins.out;
    const int balance = std::stoi(coins.out);
    EXPECT_TRUE(balance == 1 || balance == 2 || balance == 4 || balance == 5 || balance == 6 || balance == 7 ||
                balance == 18)
        << "the box's whole amount was stored at the tap: " << coins.out;
    EXPECT_EQ(std::stoi(keysLeft.out), 1) << "the first visit's two keys, one spent";
}

}  // namespace
}  // namespace tq::test
