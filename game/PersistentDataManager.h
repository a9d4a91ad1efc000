#pragma once
// Keeps the level data document and every obstacle template for the whole run: its scene
// object survives scene loads, and the copy each reload brings removes itself.
#include <optional>
#include <string>
#include <vector>

#include "game/LevelData.h"
#include "platform/core/Component.h"
#include "platform/core/SceneFile.h"

namespace tq {

class PersistentDataManager : public Component {
public:
    static inline Ref<PersistentDataManager> Instance;
    static constexpr const char* kLevelDataResource = "LevelData";
    static constexpr const char* kObstacleFolder = "Obstacles";

    // The document as last read; nullopt when it could not be read.
    std::optional<LevelDataContainer> levelDataContainer;
    std::vector<TemplateRef> obstaclesList;

    std::optional<LevelDataContainer> LoadData();
    // Writes the document to GetFilePath("LevelData.xml"); when that folder cannot be
    // written (an installed, read-only game) the file goes to the data folder instead.
    // Returns the path written, "" on failure (logged).
    std::string SaveData();
    // The path of filename in the folder of raw files shipped with the game.
    std::string GetFilePath(const std::string& filename) const;

    std::string_view typeName() const override { return "PersistentDataManager"; }
    void onCreate() override;
    void onDestroy() override;

private:
    static constexpr const char* PATH = "LevelData.xml";
};

}  // namespace tq
