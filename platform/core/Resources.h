#pragma once
// Resources by path, read from the assets folder. Paths have no extension:
//   templates  "<path>.json"     sprites "<path>.png"     text "<path>.xml|.txt|.json"
// A missing or broken resource is an empty result (logged once), never a crash.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/SceneFile.h"

namespace tq {

class Log;

class Resources {
public:
    Resources(std::string assetsRoot, Log& log) : root_(std::move(assetsRoot)), log_(log) {}

    const std::string& root() const { return root_; }
    // Full file path of a resource file (with extension) inside the assets folder.
    std::string filePath(const std::string& relative) const;

    // Cached after the first load; nullptr when missing or broken.
    TemplateRef loadTemplate(const std::string& path);
    // Every template directly in a folder, sorted by file name.
    std::vector<TemplateRef> loadAllTemplates(const std::string& folder);
    // Raw bytes of a text resource; nothing when missing.
    std::optional<std::string> loadText(const std::string& path);
    // Scene files live under "Scenes/".
    std::string sceneFilePath(const std::string& sceneName) const;
    std::shared_ptr<const SceneDesc> loadScene(const std::string& name);
    bool hasSprite(const std::string& path) const;

    Log& log() { return log_; }

private:
    std::string root_;
    Log& log_;
    std::map<std::string, TemplateRef> templates_;
};

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> readFileText(const std::string& path);

}  // namespace tq
