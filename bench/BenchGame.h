#pragma once
// Booting the real game in a benchmark: a fresh data folder and headless run options with
// the usage reports off, the same for every program under bench/.
#include <filesystem>
#include <string>

#include "app/CommandLine.h"

namespace tq::bench {

// An empty folder "<temp>/<name>", emptied again on each call.
inline std::string freshDataDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

// A headless game on dataDir and the content under assetsDir; device "0" sends no reports.
inline RunOptions headlessOptions(const std::string& dataDir, const char* assetsDir) {
    RunOptions o;
    o.headless = true;
    o.dataDir = dataDir;
    o.assetsDir = assetsDir;
    o.deviceId = "0";
    return o;
}

}  // namespace tq::bench
