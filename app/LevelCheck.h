#pragma once
// The level checker behind `tumble levels check`: reads the game scene's two level lists and
// its environment list, loads every template they name, and plays each level with the
// built-in player, headless and seeded, on a scratch data folder: once on its own as a
// single-stage level, and once as a stage of a multi-stage level (the lists are played in
// threes, as a player meets them). A level fails when its file cannot be read or parsed,
// when it holds no obstacle, when a piece overlaps another piece, an enemy or the ball's
// start, when anything stands off the table at any of the stage places it may be built at,
// when building it logs an error, or when the player does not clear it within the bound.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tq {

struct LevelCheckOptions {
    std::string assetsDir;
    // A scratch folder for the runs' preference stores ("" = a fresh one under the system's
    // temporary folder, removed afterwards).
    std::string workDir;
    uint64_t seed = 1;
    // Game seconds the player gets for one single-stage level and for a level of three stages.
    double singleLimitSec = 90.0;
    double multiLimitSec = 240.0;
    // Level runs at once, each in a process of its own (the game keeps one scene per process).
    int jobs = 1;
};

// What one template showed, read from its copy in the game scene.
struct LevelFacts {
    int obstacles = 0;
    int coins = 0;
    int enemies = 0;
    int overlaps = 0;
    int offTable = 0;
};

struct LevelResult {
    char list = 'A';     // 'A' or 'B'
    int index = 0;       // position in its list
    std::string name;    // the template's name in the list
    std::string file;    // its file
    LevelFacts facts;
    bool loaded = false;
    // Played on its own (a level with a fault is not played): cleared, and the game seconds
    // from the first drag to the win.
    bool singlePlayed = false;
    bool singleCleared = false;
    double singleSec = 0.0;
    // Played as a stage of a multi-stage level (not played when the list does not fill its
    // three or a stage of the three has a fault; stageLevel then stays -1).
    int stageLevel = -1;  // which multi-stage level of the list, from 0
    int stageNumber = 0;  // which stage of it, from 0
    bool stageCleared = false;
    // Every reason it fails, one line each; empty when it passes.
    std::vector<std::string> problems;
};

struct EnvironmentResult {
    std::string path;  // "Environments/Forest"
    std::string file;
    std::vector<std::string> problems;
};

struct MultiLevelResult {
    char list = 'A';
    int first = 0;           // list position of its first stage
    bool cleared = false;
    int stagesCleared = 0;
    double sec = 0.0;        // game seconds to the win, or played before it stopped
    std::string outcome;     // "cleared", "lost to an enemy", "time bound reached"
};

struct LevelCheckReport {
    std::vector<std::string> problems;  // faults of the scene or the lists themselves
    std::vector<EnvironmentResult> environments;
    std::vector<LevelResult> levels;
    std::vector<MultiLevelResult> multiLevels;
    int failures() const;
};

// Runs the whole check. progress, when set, hears each finished level run as a line.
LevelCheckReport checkLevels(const LevelCheckOptions& options,
                             const std::function<void(const std::string&)>& progress = {});

}  // namespace tq
