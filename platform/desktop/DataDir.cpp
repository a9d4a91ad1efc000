// The desktop's data folder: the XDG data home, else the home folder's .local/share.
#include "platform/storage/DataDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tq {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAppFolder = "tumble-quarry";

// Only absolute paths count: a relative one would move with the working folder.
std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] != '/') return "";
    return v;
}

std::string homeDir() {
    std::string home = absoluteEnv("HOME");
    if (!home.empty()) return home;
    // HOME can be missing under service managers; the password database still knows.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

}  // namespace

std::string defaultDataDir() {
    std::string base = absoluteEnv("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = homeDir();
        if (home.empty()) return "";
        base = home + "/.local/share";
    }
    const std::string dir = base + "/" + kAppFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);  // a failure shows up, logged, when the store opens there
    return dir;
}

}  // namespace tq
