#pragma once
// Resources by path, read from the assets folder. Paths have no extension:
//   templates  "<path>.json"     sprites "<path>.png"     text "<path>.xml|.txt|.json"
// A missing or broken resource is an empty result (logged once), never a crash.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/SceneFile.h"

namespace tq {

class Log;

// The last parse of each scene file with the text it came from: a scene loaded again from
// the same bytes shares that description instead of parsing them anew. Safe to use from the
// background parse.
class ParsedScenes {
public:
    // The description of text, from the cache when file last held the same bytes; nullptr
    // when text does not parse (why in *error when given). Nothing is kept of a failure.
    std::shared_ptr<const SceneDesc> parse(const std::string& file, const std::string& sceneName, std::string text,
                                           Error* error = nullptr);

private:
    struct Entry {
        std::string sceneName;
        std::string text;
        std::shared_ptr<const SceneDesc> desc;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> byFile_;
};

class Resources {
public:
    Resources(std::string assetsRoot, Log& log) : root_(std::move(assetsRoot)), log_(log) {}

    const std::string& root() const { return root_; }
    // Full file path of a resource file (with extension) inside the assets folder.
    std::string filePath(const std::string& relative) const;

    // Cached after the first load; nullptr when missing or broken.
    TemplateRef loadTemplate(const std::string& path) { return cachedTemplate(path); }
    // The cache's own entry, kept as long as these resources: a build copying a template by
    // the hundred takes no share of it for each copy.
    const TemplateRef& cachedTemplate(const std::string& path);
    // Every template directly in a folder, sorted by file name.
    std::vector<TemplateRef> loadAllTemplates(const std::string& folder);
    // Raw bytes of a text resource; nothing when missing.
    std::optional<std::string> loadText(const std::string& path);
    // Scene files live under "Scenes/".
    std::string sceneFilePath(const std::string& sceneName) const;
    std::shared_ptr<const SceneDesc> loadScene(const std::string& name);
    // Shared with background parses, which may outlive a load request.
    const std::shared_ptr<ParsedScenes>& parsedScenes() const { return parsedScenes_; }
    bool hasSprite(const std::string& path) const;

    Log& log() { return log_; }

private:
    std::string root_;
    Log& log_;
    // Asked once for every template copy a load makes: by hash, not by a walk of string
    // comparisons.
    std::unordered_map<std::string, TemplateRef> templates_;
    std::shared_ptr<ParsedScenes> parsedScenes_ = std::make_shared<ParsedScenes>();
};

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> readFileText(const std::string& path);

}  // namespace tq
