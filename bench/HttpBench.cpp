// What a battle-status report costs the frame loop that sends it, with the reporting server
// live, with nothing listening, and black-holed (connections accepted by the kernel, never
// answered), against a no-op baseline measured in the same run.
//
// Each iteration times one send_unpaid_user_battle_status() call on this thread with a
// manual clock. "live" and "refused" wait between calls (untimed) until the client is idle
// again, as between two game events; "black hole" leaves every earlier report hanging, so
// later calls meet a client full of stuck transfers; "black hole, bound" starts with the
// in-flight bound reached, so every call is a drop. Counters: p99_us and max_us of the calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/network/Device.h"
#include "platform/network/Http.h"
#include "platform/storage/Preferences.h"
#include "services/ZUVANetworking.h"
#include "tests/support/LocalHttpServer.h"

namespace {

using namespace tq;
using Clock = std::chrono::steady_clock;

enum class Target { Unconfigured, DeviceZero, Live, Refused, BlackHole, BlackHoleAtBound };

constexpr int64_t kCalls = 400;

DeviceFacts benchFacts(std::string id) {
    DeviceFacts f;
    f.uniqueId = std::move(id);
    f.model = "Pixel 7 Pro";
    f.operatingSystem = "Android 14";
    f.processorType = "ARM Cortex-A78";
    f.systemLanguage = "German";
    f.appVersion = "1.4.2";
    return f;
}

test::LocalHttpServer& liveServer() {
    static test::LocalHttpServer server;
    return server;
}
test::BlackHoleServer& blackHole() {
    static test::BlackHoleServer hole;
    return hole;
}

// Until the report's outcome has been logged by the worker, which then goes back to waiting.
void waitIdle(const Http& http, const Log& log, size_t linesExpected) {
    while (http.inFlight() > 0 || log.lines().size() < linesExpected)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void BM_BattleReport(benchmark::State& state, Target target) {
    Log log(false);
    auto prefs = Preferences::inMemory(log);
    prefs->setInt("LevelCounter", 41);
    prefs->setInt("TotalCoinsCount", 1200);
    prefs->setInt("DomainId", 1);
    Device device(benchFacts(target == Target::DeviceZero ? "0" : "3f2a9c0d11e24b7a8c5d6e7f80912a3b"));

    HttpSettings settings;  // the game's own timeouts
    settings.shutdownGraceMs = 0;
    if (target == Target::BlackHole) settings.maxInFlight = kCalls + 1;  // never at the bound
    auto http = std::make_unique<Http>(log, settings);

    std::string base;
    switch (target) {
        case Target::Live: base = liveServer().baseUrl(); break;
        case Target::Refused: base = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"; break;
        case Target::BlackHole:
        case Target::BlackHoleAtBound: base = blackHole().baseUrl(); break;
        default: base = liveServer().baseUrl(); break;
    }
    ZUVANetworking& net = ZUVANetworking::getInstance();
    net.unconfigure();
    if (target != Target::Unconfigured) net.configure(prefs.get(), http.get(), &device, &log, base);
    if (target == Target::BlackHoleAtBound) {
        while (http->inFlight() < settings.maxInFlight) net.send_unpaid_user_battle_status(0, 0, 0, "Level 42", 1);
    }

    std::vector<double> callSec;
    callSec.reserve(static_cast<size_t>(kCalls));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        net.send_unpaid_user_battle_status(0, 1, 0, "Level 42", 0);
        const auto t1 = Clock::now();
        const double sec = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(sec);
        callSec.push_back(sec);
        // "data send", then the answer and its status line, or the one line of the loss.
        if (target == Target::Live) waitIdle(*http, log, callSec.size() * 3);
        if (target == Target::Refused) waitIdle(*http, log, callSec.size() * 2);
    }
    net.unconfigure();
    http.reset();

    std::sort(callSec.begin(), callSec.end());
    if (!callSec.empty()) {
        state.counters["p99_us"] = callSec[callSec.size() * 99 / 100] * 1e6;
        state.counters["max_us"] = callSec.back() * 1e6;
    }
    if (target == Target::Live) {
        // A live run that never reached the server would measure nothing of interest.
        if (log.count("Link hit is successfull") == 0) state.SkipWithError("no report reached the live server");
    }
}

#define TQ_REPORT_BENCH(name, target)                                                        \
    BENCHMARK_CAPTURE(BM_BattleReport, name, target)                                         \
        ->UseManualTime()                                                                    \
        ->Iterations(kCalls)                                                                 \
        ->Repetitions(5)                                                                     \
        ->ReportAggregatesOnly(true)                                                         \
        ->Unit(benchmark::kMicrosecond)

TQ_REPORT_BENCH(noop_unconfigured, Target::Unconfigured);
TQ_REPORT_BENCH(build_only_device_zero, Target::DeviceZero);
TQ_REPORT_BENCH(live_server, Target::Live);
TQ_REPORT_BENCH(nothing_listening, Target::Refused);
TQ_REPORT_BENCH(black_hole, Target::BlackHole);
TQ_REPORT_BENCH(black_hole_at_bound, Target::BlackHoleAtBound);

}  // namespace

BENCHMARK_MAIN();
