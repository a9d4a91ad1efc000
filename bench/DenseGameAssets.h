#pragma once
// The dense game level for the benchmark programs: the game's own dense root
// (app/DenseLevel.h) made from the shipped content, in a folder of the program's own.
#include <filesystem>
#include <string>

#include "app/DenseLevel.h"

namespace tq::bench::dense_game {

using namespace tq::dense_game;

// Writes the assets root at root (a folder of the benchmark's own: what is there goes); an
// empty result, or what went wrong.
inline std::string writeFixture(const std::filesystem::path& root, int obstaclesPerStage = kObstaclesPerStage) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return writeDenseAssets(root, TQ_SHIPPED_ASSETS, obstaclesPerStage);
}

}  // namespace tq::bench::dense_game
