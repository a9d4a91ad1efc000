/*
 * Generates stages packed with obstacles as JSON and writes a content tree that plays them.
 * denseStage computes one stage from fixed grid spacings, with no randomness, so equal arguments
 * give equal output. writeDenseAssets first checks both folders, then copies the source tree,
 * swaps the copied level templates for generated ones and points the game scene's level lists at
 * them. The file names and the list entries both come from kLevelNames, which keeps them in step.
 * A failure after the copy has begun leaves a partly written root behind.
 */
#include "app/DenseLevel.h"

#include <fstream>
#include <sstream>

namespace tq::dense_game {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Obstacle pieces, scaled down from the shipped templates so that 300 fit on a stage.
struct PieceKind {
    const char* templatePath;
    float scale[3];
};
// The layout code takes the middle scale value as the piece's height and places the centre at half
// of it, so a new kind needs a scale for which that holds.
constexpr PieceKind kPieceKinds[] = {
    {"Obstacles/Obstacle Cube", {0.5f, 0.5f, 0.5f}},
    {"Obstacles/Obstacle Cylinder", {0.4f, 0.6f, 0.4f}},
    {"Obstacles/Obstacle Sphere", {0.5f, 0.5f, 0.5f}},
};
// Must equal the number of entries above: it is the modulus that turns running numbers into
// indexes of that table.
constexpr int kPieceKindCount = 3;

json vec3(float x, float y, float z) { return json::array({x, y, z}); }

json copyOf(const std::string& templatePath, const std::string& name, json position) {
    json o = json::object();
    o["name"] = name;
    o["template"] = templatePath;
    o["position"] = std::move(position);
    return o;
}

json piece(int kind, const std::string& name, float x, float y, float z) {
    const PieceKind& k = kPieceKinds[kind];
    json o = copyOf(k.templatePath, name, vec3(x, y, z));
    o["scale"] = vec3(k.scale[0], k.scale[1], k.scale[2]);
    return o;
}

bool writeJson(const fs::path& file, const json& doc) {
    // Binary mode keeps the line ends the same on each platform. A file that cannot be opened
    // leaves the stream failed, which the return value reports.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << doc.dump(1) << '\n';
    return static_cast<bool>(out);
}

}  // namespace

// Local coordinates as the shipped levels use them: x across the table (-6..6 inside the
// rails), z forward from the stage root; the ball arrives 2 units before it.
json denseStage(int stage, int obstaclesPerStage) {
    json pieces = json::array();
    int n = 0;
    // What the towers do not use goes in front: 300 - 180 leaves 120 loose pieces, 8 full rows of
    // 15. Fewer than 180 would make this negative and the loop below would add none.
    const int loose = obstaclesPerStage - kTowerPieces;
    for (int i = 0; i < loose; ++i, ++n) {
        // Piece 17 falls in row 1, column 2, so x = -5.25 + 1.5 = -3.75 and z = 4.75; 17 % 3 picks
        // the sphere, centred at y = 0.25. The 8 standard rows end at z = 9.25, short of the first
        // towers at 10.75.
        const int r = i / kLooseColumns, c = i % kLooseColumns;
        const int kind = n % kPieceKindCount;
        pieces.push_back(piece(kind, "Loose " + std::to_string(n), -5.25f + 0.75f * static_cast<float>(c),
                               kPieceKinds[kind].scale[1] * 0.5f, 4.0f + 0.75f * static_cast<float>(r)));
    }
    for (int r = 0; r < kTowerRows; ++r)
        for (int c = 0; c < kTowerColumns; ++c) {
            // Held pieces stand a little apart; once let loose they settle onto each other.
            float y = 0.0f;
            for (int k = 0; k < kTowerHeight; ++k, ++n) {
                // Three successive values of k give each tower one piece of each kind, so the
                // towers are equally tall. Tower 0 has a cube centred at y = 0.25, a cylinder at
                // 0.85 and a sphere at 1.45, with 0.05 between neighbours.
                const int kind = (r + c + k) % kPieceKindCount;
                const float h = kPieceKinds[kind].scale[1];
                pieces.push_back(
                    piece(kind, "Tower " + std::to_string(r * kTowerColumns + c) + "-" + std::to_string(k),
                          -4.95f + 1.1f * static_cast<float>(c), y + h * 0.5f,
                          10.75f + 1.4f * static_cast<float>(r)));
                y += h + 0.05f;
            }
        }
    json group = json::object();
    group["name"] = "Obstacles";
    // The JSON library reads a brace list of pairs that start with a string as an object, so lists
    // are spelled out with json::array.
    group["components"] = json::array({json{{"type", "ObstacleHolders"}}});
    group["children"] = std::move(pieces);

    json children = json::array({std::move(group)});
    if (stage == 0) {
        // Two rows of coins between the ball and the pieces; the enemies wait behind the towers.
        json coins = json::array();
        // The integer division picks the row and the remainder the column: coin 13 sits at x =
        // -1.5, z = 2.5.
        for (int i = 0; i < kCoins; ++i)
            coins.push_back(copyOf(
                "Prefabs/Coin", "Coin " + std::to_string(i),
                vec3(-4.5f + static_cast<float>(i % 10), 0.6f, 1.0f + 1.5f * static_cast<float>(i / 10))));
        json enemies = json::array();
        // Raising kEnemies without adding spots still compiles, but the missing pairs become zeros
        // and put those enemies at the stage's origin.
        constexpr float kEnemySpots[kEnemies][2] = {
            {-5.0f, 21.5f}, {-2.5f, 22.5f}, {0.0f, 21.5f}, {2.5f, 22.5f}, {5.0f, 21.5f}};
        for (const auto& spot : kEnemySpots) {
            // Copies keep the template's name: the enemy's links are paths from it.
            json e = json::object();
            e["template"] = "Prefabs/Enemy";
            e["position"] = vec3(spot[0], 0.6f, spot[1]);
            enemies.push_back(std::move(e));
        }
        children.push_back(json{{"name", "Coins"}, {"children", std::move(coins)}});
        children.push_back(json{{"name", "Enemies"}, {"children", std::move(enemies)}});
    }
    json root = json::object();
    // Indexes kLevelNames directly, so stage must be from 0 to kStages - 1.
    root["name"] = kLevelNames[stage];
    root["position"] = vec3(0, 0, 0);
    root["children"] = std::move(children);
    return json{{"objects", json::array({std::move(root)})}};
}

std::string writeDenseAssets(const fs::path& root, const fs::path& source, int obstaclesPerStage) {
    std::error_code ec;
    if (!fs::is_directory(source / "Scenes", ec)) return "no content tree at " + source.string();
    // Never into the source itself: the copy would grow into its own folder.
    const fs::path from = fs::weakly_canonical(source, ec), to = fs::weakly_canonical(root, ec);
    // Climbs from the target to the top of the file system, looking for the source on the way;
    // equal paths match at the first step. weakly_canonical has already resolved links and "..",
    // and it accepts a target that does not exist yet.
    for (fs::path p = to; !p.empty(); p = p.parent_path()) {
        if (p == from) return "the dense root cannot be inside its source " + source.string();
        // The top folder is its own parent, so without this the loop would not end.
        if (p == p.parent_path()) break;
    }
    // An existing but empty folder is accepted; anything with content is refused before a file is
    // touched.
    if (fs::exists(root, ec) && !fs::is_empty(root, ec))
        return root.string() + " exists and is not empty";
    fs::create_directories(root, ec);
    fs::copy(source, root, fs::copy_options::recursive, ec);
    if (ec) return "cannot copy " + source.string() + ": " + ec.message();
    const fs::path levels = root / "Current Levels";
    // Clears the copied levels so that only the generated ones remain; the source keeps its own.
    fs::remove_all(levels, ec);
    fs::create_directories(levels, ec);
    for (int s = 0; s < kStages; ++s)
        if (!writeJson(levels / (std::string(kLevelNames[s]) + ".json"), denseStage(s, obstaclesPerStage)))
            return "cannot write the level templates in " + levels.string();

    const fs::path gameScene = root / "Scenes" / "Game.json";
    std::ifstream in(gameScene, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON gives a discarded value. A file that could not be
    // opened yields empty text and ends in the same error.
    json scene = json::parse(text.str(), nullptr, false);
    if (scene.is_discarded() || !scene.contains("objects")) return "the game scene " + gameScene.string() + " cannot be read";
    bool pointed = false;
    for (json& object : scene["objects"]) {
        if (!object.contains("components")) continue;
        for (json& c : object["components"]) {
            if (c.value("type", "") != "LevelManager") continue;
            // Both lists, so that the dense level is played whichever list the domain picks.
            const json names = json::array({kLevelNames[0], kLevelNames[1], kLevelNames[2]});
            c["LevelsListA"] = names;
            c["LevelsListB"] = names;
            pointed = true;
        }
    }
    // Without such a component no list names the new stages, so this counts as a failure rather
    // than a finished root.
    if (!pointed) return "the game scene has no LevelManager";
    if (!writeJson(gameScene, scene)) return "cannot write the game scene";
    return {};
}

}  // namespace tq::dense_game
