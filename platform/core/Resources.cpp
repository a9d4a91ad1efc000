/*
 * Turns resource paths into files under the assets root and gives back their text, templates or
 * parsed scenes. Templates and scenes are cached differently: a template path is looked up on disk
 * once and its outcome stands from then on, while a scene's file is read on every load and only
 * the parse is skipped when its bytes are unchanged. Failures come back as empty results, so
 * callers must test what they get. The scene cache takes a lock around its map; the template map
 * has none.
 */
#include "platform/core/Resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"

namespace tq {

namespace fs = std::filesystem;

std::optional<std::string> readFileText(const std::string& path) {
    // A folder opens as a stream that reads as empty: it is no file to read.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Read straight into the result at the size the file has now (a scene is read again on
    // every load); a file that grows meanwhile is read on to its end.
    std::string out;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        out.resize(static_cast<size_t>(size));
        in.read(out.data(), size);
        // Fewer bytes than asked for may arrive, so the length is cut to what was really read.
        out.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    // Reading exactly size bytes does not set eof: for a 10-byte file the loop below runs once,
    // gets 0 bytes and ends. Where seeking failed, clear() drops the fail state so that the loop
    // can read everything from there.
    if (!in.eof()) {
        in.clear();
        char chunk[4096];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) out.append(chunk, static_cast<size_t>(in.gcount()));
        if (in.bad()) return std::nullopt;
    }
    return out;
}

std::string Resources::filePath(const std::string& relative) const { return root_ + "/" + relative; }

std::string Resources::sceneFilePath(const std::string& sceneName) const {
    return filePath("Scenes/" + sceneName + ".json");
}

const TemplateRef& Resources::cachedTemplate(const std::string& path) {
    auto it = templates_.find(path);
    if (it != templates_.end()) return it->second;
    // An empty result is stored too, so a path that failed once is not tried or logged again.
    TemplateRef result;
    const std::string file = filePath(path + ".json");
    // A path must stay inside the assets folder.
    if (path.empty() || path.find("..") != std::string::npos) {
        log_.error("no template \"" + path + "\": not a resource path");
    } else if (auto text = readFileText(file)) {
        auto parsed = parseTemplateFile(*text, file, path);
        if (parsed)
            result = std::make_shared<const Template>(std::move(parsed).value());
        else
            log_.error("template \"" + path + "\" is broken: " + parsed.error().describe());
    }
    // Entries stay where they are put (the map's nodes never move) and are never replaced.
    return templates_.emplace(path, std::move(result)).first->second;
}

std::vector<TemplateRef> Resources::loadAllTemplates(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(filePath(folder), ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting gives the same list on every machine. A folder that
    // can't be opened gives an empty list.
    std::sort(names.begin(), names.end());
    std::vector<TemplateRef> out;
    for (const auto& n : names)
        if (TemplateRef t = loadTemplate(folder + "/" + n)) out.push_back(std::move(t));
    return out;
}

std::optional<std::string> Resources::loadText(const std::string& path) {
    if (path.empty() || path.find("..") != std::string::npos) return std::nullopt;
    // The first file that exists wins: "a/b" tries a/b.xml, a/b.txt, a/b.json, then a/b itself.
    for (const char* ext : {".xml", ".txt", ".json", ""})
        if (auto text = readFileText(filePath(path + ext))) return text;
    return std::nullopt;
}

std::shared_ptr<const SceneDesc> Resources::loadScene(const std::string& name) {
    const std::string file = sceneFilePath(name);
    auto text = readFileText(file);
    if (!text) {
        log_.error("scene \"" + name + "\" is missing: " + file);
        return nullptr;
    }
    Error why;
    auto desc = parsedScenes_->parse(file, name, std::move(*text), &why);
    if (!desc) log_.error("scene \"" + name + "\" is broken: " + why.describe());
    return desc;
}

std::shared_ptr<const SceneDesc> ParsedScenes::parse(const std::string& file, const std::string& sceneName,
                                                     std::string text, Error* error) {
    {
        // The lock is not held while parsing. Two threads may therefore parse the same text at
        // once; the later one replaces the entry, and both descriptions stay valid through their
        // shared pointers.
        std::lock_guard lock(mutex_);
        auto it = byFile_.find(file);
        // The name must match as well, because a description without its own name takes sceneName
        // below.
        if (it != byFile_.end() && it->second.sceneName == sceneName && it->second.text == text)
            return it->second.desc;
    }
    auto parsed = parseSceneFile(text, file);
    if (!parsed) {
        if (error) *error = parsed.error();
        return nullptr;
    }
    SceneDesc desc = std::move(parsed).value();
    if (desc.name.empty()) desc.name = sceneName;
    auto shared = std::make_shared<const SceneDesc>(std::move(desc));
    std::lock_guard lock(mutex_);
    byFile_[file] = Entry{sceneName, std::move(text), shared};
    return shared;
}

bool Resources::hasSprite(const std::string& path) const {
    std::error_code ec;
    return fs::is_regular_file(filePath(path + ".png"), ec);
}

}  // namespace tq
