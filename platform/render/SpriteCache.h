#pragma once
// The generated pictures kept in the data folder between runs, one file each, so that a
// later start reads the pictures of its first frames instead of drawing them again. A file
// names its picture and the generator's build; one that is stale or belongs to another name
// is drawn anew, one that is damaged is logged too, and either is replaced. Only pictures
// the generator knows are kept (names from scene files are not a reason to make files).
#include <string>
#include <string_view>

#include "platform/render/SpriteArt.h"

namespace tq {

class Log;

class SpriteCache {
public:
    // folder "" keeps nothing: every picture is drawn.
    SpriteCache(std::string folder, Log* log);

    // The picture for name, as drawSprite(name) draws it.
    SpriteBitmap get(std::string_view name);

    // The file the picture of name is kept in ("" without a folder).
    std::string fileFor(std::string_view name) const;

private:
    std::string folder_;
    Log* log_;
    bool writeFailed_ = false;
};

}  // namespace tq
