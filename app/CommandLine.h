#pragma once
// The binary's run options (see the README for the full command line).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Result.h"

namespace tq {

struct RunOptions {
    bool headless = false;
    std::string dataDir;  // "" until resolved: the user's data folder
    std::string assetsDir;
    uint64_t seed = 1;
    int screenWidthPx = 1080, screenHeightPx = 1920;
    double seconds = -1;  // < 0: until quit
    std::string inputFile;
    bool autoplay = false;
    std::vector<std::pair<double, std::string>> dumps;        // game time, file
    std::vector<std::pair<double, std::string>> screenshots;  // game time, file
    std::string reportUrl;
    std::string deviceId;
    // --replay: plays this recording instead of a new session.
    std::string replayFile;
    // Set by the binary, not a word of the command line: the session is recorded.
    bool record = false;
    // House advertisements (below 0: the stored value, else the default): seconds from a
    // load to its answer, share of loads with no fill, share of shows that fail.
    double adLoadDelaySec = -1;
    double adLoadFailRate = -1;
    double adShowFailRate = -1;
    // Set by tests, not the command line: the sound driver of a headless run, which otherwise
    // opens no sound device ("dummy" mixes in real time into nothing, "disk" into a file).
    std::string audioDriver;
};

// Parses the words after the program name. An error is one line for the user.
Result<RunOptions> parseRunOptions(const std::vector<std::string>& args);

// What `tumble --help` prints: every form of the command line.
inline constexpr const char* kRunUsage =
    "usage: tumble [--headless] [--data-dir DIR] [--assets DIR] [--seed N] [--screen WxH]\n"
    "              [--seconds S] [--input FILE] [--autoplay] [--dump T:FILE]... [--screenshot T:FILE]...\n"
    "              [--report-url URL] [--device-id ID]\n"
    "              [--ad-load-delay S] [--ad-load-fail R] [--ad-show-fail R]\n"
    "       tumble --replay FILE [--headless] [--data-dir DIR] [--assets DIR] [--dump T:FILE]... [--screenshot T:FILE]...\n"
    "       tumble prefs [--data-dir DIR] dump | get KEY | set KEY int|float|string VALUE | delete KEY\n"
    "       tumble leveldata FILE [--resave OUT]\n"
    "       tumble levels check [--assets DIR] [--jobs N] [--seed N]\n"
    "       tumble levels dense OUT_DIR [--assets DIR]\n";

}  // namespace tq
