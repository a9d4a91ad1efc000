#pragma once
// Where the game keeps what outlives a run: the preference store and the device identifier.
#include <string>

namespace tq {

// Given by the platform (platform/desktop/DataDir.cpp): $XDG_DATA_HOME/tumble-quarry, or
// $HOME/.local/share/tumble-quarry when that variable is unset, empty or not an absolute path. Created if missing; a folder that cannot be created
// is still returned, and opening the store there reports it. "" when no home folder is known.
std::string defaultDataDir();

// The preference store inside dataDir: dataDir + "/prefs.sqlite". An empty dataDir gives ""
// (a store that lives in memory only), never a file at the root of the disk.
std::string prefsPathIn(const std::string& dataDir);

}  // namespace tq
