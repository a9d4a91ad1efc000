// Frame time of the shipped game (booted through the composition root, headless, frames of
// 1/60 s) while every frame sends a battle-status report, with the reporting server off
// (device id "0"), live, down (nothing listening) and black-holed (connections accepted by
// the kernel, never answered), against frames that send nothing, measured in the same run.
//
// Each iteration times one frame: the report call plus app.step(). "unpaced" runs frames
// back to back, far faster than the game's 60 a second, so the client meets its in-flight
// bound; "paced" waits (untimed) for each frame's 1/60 s of wall time, as the game does.
// Counters: frame p50/p99/max in microseconds, the report call's own p99/max (call_*),
// reports sent, the most requests in flight seen after any frame (inflight_max, never above
// the client's bound), reports the server received (live), and reports given up (dropped
// at the bound, refused, timed out or aborted at shutdown: each logged once, none retried).
// The live server is a separate process, so only the game and its HTTP client run in the
// measured one.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/GameApp.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/network/Http.h"
#include "services/ZUVANetworking.h"
#include "tests/support/LocalHttpServer.h"

namespace tq {
namespace {

using Clock = std::chrono::steady_clock;

enum class Server { NoReport, Off, Live, Down, BlackHole };

constexpr int64_t kUnpacedFrames = 1200;  // 20 s of game time
constexpr int64_t kPacedFrames = 300;     // 5 s of game time and of wall time

// The live server runs in a child process made before any thread exists, so its threads
// do not compete with the frame loop inside the measured process. It answers "/count" with
// the number of reports it has received, and ends when this process does.
struct LiveServer {
    int port = 0;
    pid_t pid = -1;
    int lifeFd = -1;  // closing it ends the server
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    size_t received() const {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Get("/count");
        return res && res->status == 200 ? std::stoul(res->body) : 0;
    }
};
LiveServer gLive;

void startLiveServerProcess() {
    int portPipe[2], lifePipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::close(portPipe[0]);
        ::close(lifePipe[1]);
        test::LocalHttpServer server;
        server.setReply([&server](const test::ReceivedRequest& r) {
            if (r.target != "/count") return test::Reply{};
            size_t reports = 0;
            for (const auto& got : server.received()) reports += got.target.rfind("/tumblequarry/", 0) == 0;
            return test::Reply{200, std::to_string(reports)};
        });
        const int port = server.port();
        if (::write(portPipe[1], &port, sizeof port) != sizeof port) std::_Exit(1);
        char byte;
        while (::read(lifePipe[0], &byte, 1) > 0) {
        }
        std::_Exit(0);  // the parent is gone; skip destructors of a forked copy
    }
    ::close(portPipe[1]);
    ::close(lifePipe[0]);
    gLive.lifeFd = lifePipe[1];
    if (::read(portPipe[0], &gLive.port, sizeof gLive.port) != sizeof gLive.port) std::abort();
    ::close(portPipe[0]);
    gLive.pid = pid;
}

void stopLiveServerProcess() {
    ::close(gLive.lifeFd);
    ::waitpid(gLive.pid, nullptr, 0);
}

class BenchDataDir {
public:
    BenchDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tq-bench-report-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) path_ = made;
    }
    ~BenchDataDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

size_t linesStarting(const Log& log, const std::string& prefix) {
    size_t n = 0;
    for (const LogLine& l : log.lines()) n += l.text.rfind(prefix, 0) == 0;
    return n;
}

void BM_ReportFrame(benchmark::State& state, Server server, bool paced) {
    BenchDataDir dir;
    std::unique_ptr<test::BlackHoleServer> hole;  // fresh per run: its accept queue starts empty
    RunOptions o;
    o.headless = true;
    o.dataDir = dir.path();
    o.assetsDir = TQ_SHIPPED_ASSETS;
    o.deviceId = server == Server::Off || server == Server::NoReport ? "0" : "bench-device";
    switch (server) {
        case Server::Live: o.reportUrl = gLive.baseUrl(); break;
        case Server::Down: o.reportUrl = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"; break;
        case Server::BlackHole:
            hole = std::make_unique<test::BlackHoleServer>();
            o.reportUrl = hole->baseUrl();
            break;
        default: o.reportUrl = gLive.baseUrl(); break;
    }

    Log log(false);
    const size_t receivedBefore = server == Server::Live ? gLive.received() : 0;
    std::vector<double> frameSec, sendSec;
    size_t inFlightMax = 0, sent = 0, givenUp = 0, bound = 0;
    {
        GameApp app(o, log);
        bound = app.http().settings().maxInFlight;
        if (!app.boot()) {
            state.SkipWithError("the game does not boot");
            return;
        }
        for (int i = 0; i < 10 && !(LevelManager::Instance && LevelManager::Instance->started()); ++i) app.step();
        if (!LevelManager::Instance) {
            state.SkipWithError("no level manager in the game scene");
            return;
        }
        const std::string levelId = LevelManager::Instance->getObstacleId();
        ZUVANetworking& net = ZUVANetworking::getInstance();
        const auto frameWall = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
        frameSec.reserve(static_cast<size_t>(state.max_iterations));
        sendSec.reserve(static_cast<size_t>(state.max_iterations));
        auto nextFrame = Clock::now();
        for (auto _ : state) {
            if (paced) {
                std::this_thread::sleep_until(nextFrame);
                nextFrame += frameWall;
            }
            const auto t0 = Clock::now();
            if (server != Server::NoReport) net.send_unpaid_user_battle_status(1, 0, 0, levelId, 0);
            const auto sentAt = Clock::now();
            app.step();
            const auto t1 = Clock::now();
            const double sec = std::chrono::duration<double>(t1 - t0).count();
            state.SetIterationTime(sec);
            frameSec.push_back(sec);
            sendSec.push_back(std::chrono::duration<double>(sentAt - t0).count());
            inFlightMax = std::max(inFlightMax, app.http().inFlight());
        }
        sent = log.count("data send");
        // Ending the app ends its client: black-holed requests are aborted after its grace.
    }
    givenUp = linesStarting(log, "usage report not delivered");

    std::sort(frameSec.begin(), frameSec.end());
    if (!frameSec.empty()) {
        state.counters["p50_us"] = frameSec[frameSec.size() / 2] * 1e6;
        state.counters["p99_us"] = frameSec[frameSec.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = frameSec.back() * 1e6;
    }
    std::sort(sendSec.begin(), sendSec.end());
    if (!sendSec.empty()) {
        state.counters["call_p99_us"] = sendSec[sendSec.size() * 99 / 100] * 1e6;
        state.counters["call_max_us"] = sendSec.back() * 1e6;
    }
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["inflight_max"] = static_cast<double>(inFlightMax);
    state.counters["bound"] = static_cast<double>(bound);
    state.counters["given_up"] = static_cast<double>(givenUp);
    if (server == Server::Live) {
        const size_t received = gLive.received() - receivedBefore;
        state.counters["received"] = static_cast<double>(received);
        if (received == 0) state.SkipWithError("no report reached the live server");
    }
    if (inFlightMax > bound) state.SkipWithError("more requests in flight than the bound");
}

#define TQ_REPORT_FRAME(name, server, paced)                                                 \
    BENCHMARK_CAPTURE(BM_ReportFrame, name, server, paced)                                   \
        ->UseManualTime()                                                                    \
        ->Iterations(paced ? kPacedFrames : kUnpacedFrames)                                  \
        ->Repetitions(paced ? 1 : 3)                                                         \
        ->ReportAggregatesOnly(!paced)                                                       \
        ->Unit(benchmark::kMicrosecond)

TQ_REPORT_FRAME(unpaced_no_report, Server::NoReport, false);
TQ_REPORT_FRAME(unpaced_off_device_zero, Server::Off, false);
TQ_REPORT_FRAME(unpaced_live, Server::Live, false);
TQ_REPORT_FRAME(unpaced_down, Server::Down, false);
TQ_REPORT_FRAME(unpaced_black_hole, Server::BlackHole, false);
TQ_REPORT_FRAME(paced_no_report, Server::NoReport, true);
TQ_REPORT_FRAME(paced_live, Server::Live, true);
TQ_REPORT_FRAME(paced_down, Server::Down, true);
TQ_REPORT_FRAME(paced_black_hole, Server::BlackHole, true);

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    tq::startLiveServerProcess();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        tq::stopLiveServerProcess();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tq::stopLiveServerProcess();
    return 0;
}
