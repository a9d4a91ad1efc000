/*
 * Loads the obstacle templates and the level document once, holds them across scene loads and
 * writes the document back on request. onCreate lets the first instance register and load, while
 * later ones destroy their own object. SaveData tries the shipped folder first and the data folder
 * second, both through writeWhole.
 */
#include "game/PersistentDataManager.h"

#include <filesystem>
#include <fstream>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace tq {

void PersistentDataManager::onCreate() {
    if (Instance) {
        // The keeper of an earlier load is still there: this copy goes.
        scene().destroy(&object());
        return;
    }
    Instance = this;
    object().keepAcrossLoads();
    LoadData();
}

void PersistentDataManager::onDestroy() {
    // A surplus copy fails this test, so its removal does not unregister the keeper.
    if (Instance == this) {
        Instance.reset();
        scene().destroy(&object());
    }
}

std::optional<LevelDataContainer> PersistentDataManager::LoadData() {
    Resources& res = engine().resources();
    obstaclesList = res.loadAllTemplates(kObstacleFolder);
    auto bytes = res.loadText(kLevelDataResource);
    if (!bytes) {
        engine().log().error("PersistentDataManager : no text resource \"LevelData\"; no level data");
        // Drops any document from an earlier load, so a failed read is not mistaken for current
        // data. The obstacle templates have already been replaced by then.
        levelDataContainer.reset();
        return levelDataContainer;
    }
    auto parsed = readLevelDataContainer(*bytes, res.filePath(std::string(kLevelDataResource) + ".xml"));
    if (!parsed) {
        engine().log().error("PersistentDataManager : level data cannot be read: " + parsed.error().describe());
        levelDataContainer.reset();
        return levelDataContainer;
    }
    levelDataContainer = parsed.value();
    // The parsed value is itself optional: readable text with a different root is no parse error
    // but still gives no document.
    if (!levelDataContainer)
        engine().log().error("PersistentDataManager : the level data's root is not a LevelDataContainer");
    return levelDataContainer;
}

std::string PersistentDataManager::GetFilePath(const std::string& filename) const {
    return engine().resources().filePath("Raw/" + filename);
}

namespace {
bool writeWhole(const std::string& path, const std::string& text) {
    std::error_code ec;
    // The result is not checked here; if the folder is missing, opening the file below fails
    // instead.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Into a side file first, so a failed write never leaves half a document behind.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        // Closing flushes the buffer, so a full disk shows up in the test below rather than going
        // unnoticed in the destructor.
        out.close();
        if (!out) return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}
}  // namespace

std::string PersistentDataManager::SaveData() {
    // With no document loaded, an empty container is written.
    const std::string text = writeLevelDataContainer(levelDataContainer.value_or(LevelDataContainer{}));
    const std::string shipped = GetFilePath(PATH);
    if (writeWhole(shipped, text)) return shipped;
    const std::string& dataDir = engine().dataDir();
    // An empty data folder would turn the path into "/LevelData.xml" at the root, so the second
    // attempt is skipped.
    if (!dataDir.empty()) {
        const std::string local = dataDir + "/" + PATH;
        if (writeWhole(local, text)) {
            engine().log().info("PersistentDataManager : " + shipped + " is not writable, saved " + local);
            return local;
        }
    }
    engine().log().error("PersistentDataManager : level data cannot be written to " + shipped);
    return {};
}

}  // namespace tq
