// The preference store file: whatever bytes lie where the store should be, opening never
// crashes or hangs, and a value committed to a store on disk is there on the next open.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/storage/Preferences.h"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    // Memory-backed when there is /dev/shm: each run writes and reads a few files.
    static const fs::path dir = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("tq-fuzz-prefs-" + std::to_string(getpid()));
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tq;
    std::error_code ec;
    fs::remove_all(folder(), ec);
    fs::create_directories(folder(), ec);
    const std::string path = (folder() / "prefs.sqlite").string();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool onDisk = false;
    {
        auto prefs = Preferences::open(path, fuzz::quietLog());
        for (const auto& e : prefs->entries()) (void)prefs->getString(e.key);
        onDisk = !prefs->path().empty();
        prefs->setInt("LevelCounter", 41);
        prefs->commit();
        prefs->setString("fuzz", "last frame");  // the exit commit
    }
    auto again = Preferences::open(path, fuzz::quietLog());
    if (onDisk) {
        fuzz::check(again->getInt("LevelCounter") == 41, "a committed value was lost");
        fuzz::check(again->getString("fuzz") == "last frame", "the exit commit was lost");
    }
    again.reset();
    for (const LogLine& line : fuzz::quietLog().lines())
        fuzz::check(fuzz::printableLine(line.text), "a log line holding a line break or control character");
    fs::remove_all(folder(), ec);
    return 0;
}
