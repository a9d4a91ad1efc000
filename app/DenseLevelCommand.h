#pragma once
// `tumble levels dense OUT_DIR [--assets DIR]`: writes the dense level's assets root (three
// stages of 300 obstacles, app/DenseLevel.h) made from the shipped (or the given) content, for
// `tumble --assets OUT_DIR` and the page's dense package.
#include <ostream>
#include <string>
#include <vector>

namespace tq {

// args are the words after "dense"; source is the content used without --assets. Exit code
// 0 when written (one line naming the root on out), 1 when it cannot be (the reason on err),
// 2 on bad arguments. OUT_DIR must not exist or be empty: nothing of the caller's is replaced.
int runDenseLevelCommand(const std::vector<std::string>& args, const std::string& source, std::ostream& out,
                         std::ostream& err);

}  // namespace tq
