#pragma once
// `tumble levels check [--assets DIR] [--jobs N] [--seed N]`: runs the level checker over the
// shipped (or the given) content and prints one line per level, per multi-stage level and
// per environment, then a summary line. `tumble levels dense OUT_DIR [--assets DIR]` writes
// the dense level's assets root (app/DenseLevelCommand.h).
#include <ostream>
#include <string>
#include <vector>

namespace tq {

// args are the words after "levels". Exit code 0 when every level and environment passes,
// 1 when any fails (each failure names its file and the reason on err), 2 on bad arguments.
int runLevelsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tq
