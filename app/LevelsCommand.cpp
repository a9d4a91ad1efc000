/*
 * Chooses the subcommand, turns the options into a LevelCheckOptions, runs checkLevels and prints
 * the report it returns. Result lines go to out and each problem goes to err behind "FAIL", so the
 * two can be read apart. The exit code after a check comes from the report's failure count alone.
 * The dense subcommand gets its remaining words unread and does its own work.
 */
#include "app/LevelsCommand.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/DenseLevelCommand.h"
#include "app/GameApp.h"
#include "app/LevelCheck.h"

namespace tq {

namespace {

constexpr const char* kUsage =
    "usage: tumble levels check [--assets DIR] [--jobs N] [--seed N] | tumble levels dense OUT_DIR [--assets DIR]";

// The whole text must be digits: "8x" stops at the x and fails the end test, and a minus sign or a
// number past 64 bits is refused too.
bool parseCount(const std::string& s, uint64_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string seconds(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", v);
    return buf;
}

}  // namespace

int runLevelsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args[0] == "dense")
        return runDenseLevelCommand({args.begin() + 1, args.end()}, defaultAssetsDir(), out, err);
    if (args.empty() || args[0] != "check") {
        err << kUsage << "\n";
        return 2;
    }
    LevelCheckOptions options;
    options.assetsDir = defaultAssetsDir();
    // hardware_concurrency() may return 0 when the count is unknown, which the clamp raises to 1.
    // A machine with 12 hardware threads gets 8 jobs; --jobs may ask for more.
    options.jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        uint64_t n = 0;
        // Each branch tests its value as well as its name, so a missing value, an empty folder,
        // --jobs 0 and --jobs 65 all fall to the last branch, which names the option.
        if (a == "--assets" && hasValue && !args[i + 1].empty()) {
            options.assetsDir = args[++i];
        } else if (a == "--jobs" && hasValue && parseCount(args[i + 1], n) && n >= 1 && n <= 64) {
            options.jobs = static_cast<int>(n);
            ++i;
        } else if (a == "--seed" && hasValue && parseCount(args[i + 1], n)) {
            options.seed = n;
            ++i;
        } else {
            err << "tumble levels: bad argument \"" << a << "\"\n" << kUsage << "\n";
            return 2;
        }
    }

    // A steady clock, so setting the system's time during the check cannot bend the figure. This
    // is real time, unlike the game seconds printed for the levels.
    const auto started = std::chrono::steady_clock::now();
    const LevelCheckReport report = checkLevels(options);
    const double wallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    for (const std::string& p : report.problems) err << "FAIL " << p << "\n";
    for (const EnvironmentResult& e : report.environments) {
        out << "environment " << e.path << ": " << (e.problems.empty() ? "ok" : "FAIL") << "\n";
        for (const std::string& p : e.problems) err << "FAIL " << e.file << ": " << p << "\n";
    }
    for (const LevelResult& l : report.levels) {
        out << l.list << " " << (l.index + 1) << " \"" << l.name << "\": ";
        if (l.loaded) {
            out << l.facts.obstacles << " obstacles, " << l.facts.coins << " coins, " << l.facts.enemies
                << " enemies, " << l.facts.overlaps << " overlaps, " << l.facts.offTable << " off the table; single "
                << (!l.singlePlayed ? "not played" : l.singleCleared ? "cleared in " + seconds(l.singleSec) : "not cleared");
            // Positions count from 0 in the report and from 1 in print, so stageLevel 0 is a real
            // level and only -1 means not played.
            if (l.stageLevel >= 0)
                out << "; stage " << (l.stageNumber + 1) << " of multi-stage level " << (l.stageLevel + 1) << " "
                    << (l.stageCleared ? "cleared" : "not cleared");
            else
                out << "; not played as a stage";
        } else {
            out << "not loaded";
        }
        out << (l.problems.empty() ? "" : " -- FAIL") << "\n";
        for (const std::string& p : l.problems) err << "FAIL " << l.file << ": " << p << "\n";
    }
    // Three stages in a row make one level: first = 3 prints as 4-6. A time follows only a win.
    for (const MultiLevelResult& m : report.multiLevels)
        out << "multi-stage " << m.list << " " << (m.first + 1) << "-" << (m.first + 3) << ": " << m.outcome
            << (m.cleared ? " in " + seconds(m.sec) : "") << "\n";
    const int failures = report.failures();
    char summary[160];
    std::snprintf(summary, sizeof summary, "levels check: %zu levels, %zu multi-stage levels, %zu environments, %d failed, %.1f s",
                  report.levels.size(), report.multiLevels.size(), report.environments.size(), failures, wallSec);
    out << summary << "\n";
    return failures == 0 ? 0 : 1;
}

}  // namespace tq
