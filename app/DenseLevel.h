#pragma once
// The dense level as content: an assets root holding a content tree with the game scene's
// level lists pointed at three dense stage templates (obstacle groups as the shipped levels
// hold them: loose pieces in front, towers of three behind; 20 coins and 5 enemies in the
// first stage), so the prefabs, obstacle templates and scene settings stay the source's own.
// The game plays it with --assets; the benchmark programs and the page's dense package are
// made from it.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace tq::dense_game {

constexpr int kStages = 3;
constexpr int kLooseColumns = 15, kLooseRows = 8;
constexpr int kTowerColumns = 10, kTowerRows = 6, kTowerHeight = 3;
constexpr int kTowerPieces = kTowerColumns * kTowerRows * kTowerHeight;
constexpr int kObstaclesPerStage = kLooseColumns * kLooseRows + kTowerPieces;
static_assert(kObstaclesPerStage == 300);
constexpr int kCoins = 20;
constexpr int kEnemies = 5;
inline const char* const kLevelNames[kStages] = {"Dense 1", "Dense 2", "Dense 3"};

// One stage template of obstaclesPerStage pieces (at least the towers' 180): beyond 300 the
// loose rows grow forward past the towers.
nlohmann::json denseStage(int stage, int obstaclesPerStage = kObstaclesPerStage);

// Writes the dense root at root (replacing what is there) from the content tree at source.
// An empty result, or what went wrong.
std::string writeDenseAssets(const std::filesystem::path& root, const std::filesystem::path& source,
                             int obstaclesPerStage = kObstaclesPerStage);

}  // namespace tq::dense_game
