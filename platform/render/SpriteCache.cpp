/*
 * Keeps drawn pictures on disk so that a later request can read them instead of drawing them
 * again. get() turns the name into a file path and has readPicture() check the file; anything but
 * a full match is drawn afresh and passed to keep(), which stores it within a byte budget.
 * readPicture() and pictureFile() must agree on field order and widths, since the file is raw
 * bytes with no field tags.
 */
#include "platform/render/SpriteCache.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/core/FileWrite.h"
#include "platform/core/Log.h"

namespace tq {

namespace {

constexpr char kMagic[8] = {'T', 'Q', 'S', 'P', 'R', '0', '0', '1'};
// No picture of the game is near this size; a larger one is damage.
constexpr int kMaxSidePx = 4096;

// Changing this hash strands the kept files: they are no longer found by name, yet still count
// towards the budget.
uint64_t fnv(std::string_view s, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Copies the value's bytes in the machine's own order, so T must be trivially copyable and its
// size is part of the format.
template <typename T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Other is a readable file for another build or name; unlike Damaged, it is replaced without a log
// line.
enum class Found { Picture, Missing, Other, Damaged };

struct ReadResult {
    Found found = Found::Missing;
    SpriteBitmap bitmap;
};

ReadResult readPicture(const std::string& file, std::string_view name) {
    ReadResult r;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return r;
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // A failed tellg() gives -1, which counts as an empty file here.
    uint64_t left = size > 0 ? static_cast<uint64_t>(size) : 0;
    auto read = [&](void* to, uint64_t n) {
        if (n > left || !in.read(static_cast<char*>(to), static_cast<std::streamsize>(n))) return false;
        left -= n;
        return true;
    };
    // From here on, every early return means damage unless the result is set otherwise.
    r.found = Found::Damaged;
    char magic[sizeof kMagic];
    uint64_t build = 0;
    uint32_t nameLength = 0;
    // The length is checked against the bytes left before a string of that size is allocated.
    if (!read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !read(&build, sizeof build) ||
        !read(&nameLength, sizeof nameLength) || nameLength > left)
        return r;
    std::string stored(nameLength, '\0');
    if (!read(stored.data(), nameLength)) return r;
    // The stored name tells apart two names whose hashes collide.
    if (build != fnv(spriteArtBuild()) || stored != name) {
        r.found = Found::Other;
        return r;
    }
    int32_t w = 0, h = 0, border = 0;
    if (!read(&w, sizeof w) || !read(&h, sizeof h) || !read(&border, sizeof border)) return r;
    if (w <= 0 || h <= 0 || w > kMaxSidePx || h > kMaxSidePx || border < 0 || border > std::min(w, h)) return r;
    // The rest must match exactly: 64 x 64 needs 16384 bytes, so a cut or overlong file fails
    // before the buffer is allocated.
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    if (left != bytes) return r;
    r.bitmap.width = w;
    r.bitmap.height = h;
    r.bitmap.borderPx = border;
    r.bitmap.rgba.resize(bytes);
    if (!read(r.bitmap.rgba.data(), bytes)) return r;
    r.found = Found::Picture;
    return r;
}

std::string pictureFile(std::string_view name, const SpriteBitmap& b) {
    std::string out(kMagic, sizeof kMagic);
    put(out, fnv(spriteArtBuild()));
    put(out, static_cast<uint32_t>(name.size()));
    out += name;
    put(out, static_cast<int32_t>(b.width));
    put(out, static_cast<int32_t>(b.height));
    put(out, static_cast<int32_t>(b.borderPx));
    out.append(reinterpret_cast<const char*>(b.rgba.data()), b.rgba.size());
    return out;
}

bool writeFile(const std::string& file, const std::string& out) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    return replaceFile(file, out);
}

}  // namespace

SpriteCache::SpriteCache(std::string folder, Log* log, uint64_t budgetBytes)
    : folder_(std::move(folder)), log_(log), budgetBytes_(budgetBytes) {}

// An empty path means caching is off, and get() then only draws.
std::string SpriteCache::fileFor(std::string_view name) const {
    if (folder_.empty()) return "";
    // The name's hash, not the name: names come from scene files and hold slashes.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv(name)));
    return (std::filesystem::path(folder_) / (std::string(hex) + ".sprite")).string();
}

SpriteBitmap SpriteCache::get(std::string_view name) {
    const std::string file = fileFor(name);
    if (file.empty()) return drawSprite(name);
    ReadResult kept = readPicture(file, name);
    if (kept.found == Found::Picture) return std::move(kept.bitmap);
    if (kept.found == Found::Damaged && log_)
        log_->error("sprite cache \"" + file + "\" is damaged; the picture is drawn anew");
    SpriteBitmap drawn = drawSprite(name);
    if (drawn.known) keep(file, name, drawn);
    return drawn;
}

void SpriteCache::keep(const std::string& file, std::string_view name, const SpriteBitmap& drawn) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The folder is summed once, on the first call; later calls adjust the running total.
    if (!keptBytes_) {
        keptBytes_ = 0;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".sprite") *keptBytes_ += it->file_size(ec);
    }
    // A file being replaced gives its room back.
    const uintmax_t old = fs::file_size(file, ec);
    const uint64_t replaced = ec ? 0 : std::min<uint64_t>(old, *keptBytes_);
    const std::string bytes = pictureFile(name, drawn);
    // With 900 bytes kept, 100 replaced, 250 new and a budget of 1000, 1050 is too much: the old
    // file goes and 800 remain.
    if (*keptBytes_ - replaced + bytes.size() > budgetBytes_) {
        // Not kept: a stale or damaged file of it goes, rather than being read again.
        if (replaced > 0 && fs::remove(file, ec)) *keptBytes_ -= replaced;
        return;
    }
    if (!writeFile(file, bytes)) {
        // Only the first failure is logged, but later pictures still try to write.
        if (!writeFailed_ && log_)
            log_->info("sprite cache \"" + folder_ + "\" cannot be written; pictures are drawn anew next time");
        writeFailed_ = true;
        return;
    }
    *keptBytes_ = *keptBytes_ - replaced + bytes.size();
}

}  // namespace tq
