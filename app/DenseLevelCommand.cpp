/*
 * Reads an output folder and an optional content folder from the words, has writeDenseAssets build
 * the root with its default piece count, and turns the outcome into an exit code and a message.
 */
#include "app/DenseLevelCommand.h"

#include "app/DenseLevel.h"

namespace tq {

namespace {
constexpr const char* kUsage = "usage: tumble levels dense OUT_DIR [--assets DIR]";
}

int runDenseLevelCommand(const std::vector<std::string>& args, const std::string& source, std::ostream& out,
                         std::ostream& err) {
    std::string root, from = source;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Without a non-empty word after it, --assets falls through to the error branch, since a
        // word with a leading dash is not taken as the folder. A second folder ends there too,
        // while a repeated --assets replaces the earlier one.
        if (a == "--assets" && i + 1 < args.size() && !args[i + 1].empty()) {
            from = args[++i];
        } else if (root.empty() && !a.empty() && a[0] != '-') {
            root = a;
        } else {
            err << "tumble levels: bad argument \"" << a << "\"\n" << kUsage << "\n";
            return 2;
        }
    }
    // from can be empty only when the caller passed no source and --assets was not given.
    if (root.empty() || from.empty()) {
        err << kUsage << "\n";
        return 2;
    }
    if (std::string why = dense_game::writeDenseAssets(root, from); !why.empty()) {
        err << "tumble levels dense: " << why << "\n";
        return 1;
    }
    out << "dense level: " << dense_game::kStages << " stages of " << dense_game::kObstaclesPerStage
        << " obstacles in " << root << " (play it with --assets " << root << ")\n";
    return 0;
}

}  // namespace tq
