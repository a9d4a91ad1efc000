/*
 * Builds the preference store's path, keeping an empty folder empty.
 */
#include "platform/storage/DataDir.h"

namespace tq {

std::string prefsPathIn(const std::string& dataDir) {
    if (dataDir.empty()) return "";
    return dataDir + "/prefs.sqlite";
}

}  // namespace tq
