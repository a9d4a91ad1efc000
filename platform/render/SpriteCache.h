#pragma once
// The generated pictures kept in the data folder between runs, one file each, so that a
// later start reads the pictures of its first frames instead of drawing them again. A file
// names its picture and the generator's build; one that is stale or belongs to another name
// is drawn anew, one that is damaged is logged too, and either is replaced. Only pictures
// the generator knows are kept (names from scene files are not a reason to make files), and
// only up to a budget: the first frames' pictures fit, and the data folder (which a browser
// loads whole at start) does not grow with every panel the player opens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/render/SpriteArt.h"

namespace tq {

class Log;

class SpriteCache {
public:
    static constexpr uint64_t kDefaultBudgetBytes = 4u << 20;

    // folder "" keeps nothing: every picture is drawn. The files kept there, from this run
    // and earlier ones, stay within budgetBytes.
    SpriteCache(std::string folder, Log* log, uint64_t budgetBytes = kDefaultBudgetBytes);

    // The picture for name, as drawSprite(name) draws it.
    SpriteBitmap get(std::string_view name);

    // The file the picture of name is kept in ("" without a folder).
    std::string fileFor(std::string_view name) const;

private:
    void keep(const std::string& file, std::string_view name, const SpriteBitmap& drawn);

    std::string folder_;
    Log* log_;
    uint64_t budgetBytes_;
    // Bytes of the files in the folder, counted on first use (nullopt until then).
    std::optional<uint64_t> keptBytes_;
    bool writeFailed_ = false;
};

}  // namespace tq
