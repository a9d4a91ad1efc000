// A headless run told to stop by the system (a terminal's Ctrl-C, a service manager's
// SIGTERM) quits as the window's close button does: the exit report leaves, the store keeps
// its last values, exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/LocalHttpServer.h"
#include "support/RunTumble.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

// Starts the binary with its output in a file; returns its pid.
pid_t spawnTumble(const std::vector<std::string>& args, const std::string& outFile) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv{const_cast<char*>(TQ_TUMBLE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TQ_TUMBLE, argv.data());
    _exit(127);
}

// The exit status, or -1 when the process is still running after the wait.
int waitExit(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string readAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(SignalRun, HeadlessRunQuitsCleanlyOnTermAndInterrupt) {
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        LocalHttpServer server;
        TempDir dir;
        const std::string out = dir.file("out.txt");
        // Far more game time than the test waits for: only the signal ends this run.
        const pid_t pid = spawnTumble(
            {"--headless", "--seconds", "1000000", "--report-url", server.baseUrl(), "--device-id",
             "test-device", "--data-dir", dir.path(), "--assets", TQ_SHIPPED_ASSETS},
            out);
        ASSERT_GT(pid, 0);
        // The first frames have committed once the store holds the chosen list.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto dump = tumble({"prefs", "--data-dir", dir.path(), "get", "levelListNo"});
            started = dump.exitCode == 0 && dump.out.find('3') != std::string::npos;
        }
        if (!started) kill(pid, SIGKILL);
        ASSERT_TRUE(started) << readAll(out);
        ASSERT_EQ(kill(pid, signal), 0);
        const int code = waitExit(pid, std::chrono::seconds(30));
        if (code == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string log = readAll(out);
        ASSERT_EQ(code, 0) << log;
        EXPECT_NE(log.find(std::string("quitting on ") + name), std::string::npos) << log;
        EXPECT_NE(log.find("] Quit\n"), std::string::npos) << log;
        EXPECT_EQ(server.received().size(), 1u) << "the exit report left before the process ended\n" << log;
    }
}

}  // namespace
}  // namespace tq::test
