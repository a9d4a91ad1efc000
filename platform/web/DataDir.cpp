// The browser's data folder: a folder of the page's file system that scripts/web.sh's page
// keeps in IndexedDB (app/web/main.cpp mounts it and copies it back after each commit).
#include "platform/storage/DataDir.h"

namespace tq {

std::string defaultDataDir() { return "/data"; }

}  // namespace tq
