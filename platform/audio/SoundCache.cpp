/*
 * Keeps a set of rendered sounds in one binary file so that a later start can skip the synthesis.
 * loadGameSounds hashes the recipes into a key, asks readSoundCache for sounds stored under it,
 * and renders and writes anew when none come back or their names do not match. Writer and reader
 * share one layout, to be changed together: magic, key, sound count, then for each sound its name
 * length, name, rate, sample count and samples. Numbers are stored as they lie in memory, with no
 * conversion of byte order.
 */
#include "platform/audio/SoundCache.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/FileWrite.h"
#include "platform/core/Log.h"

namespace tq::synth {

namespace {

// Eight characters with no closing zero, so sizeof is the exact length written and compared.
constexpr char kMagic[8] = {'T', 'Q', 'S', 'N', 'D', '0', '0', '1'};
// Any rebuild of the synthesiser may change what a recipe sounds like.
constexpr const char* kSynthBuild = __DATE__ " " __TIME__;
// No sound of the game is anywhere near this long; a larger count is damage.
constexpr uint64_t kMaxSamples = 64ull << 20;

struct Hasher {
    uint64_t h = 1469598103934665603ull;  // FNV-1a 64
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T>
    void value(const T& v) {
        // Hashes the object's raw bytes, so pass plain values without padding: padding bytes may
        // differ between equal structs.
        bytes(&v, sizeof v);
    }
};

template <typename T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}


}  // namespace

uint64_t soundsKey(const std::vector<NamedRecipe>& recipes, int sampleRateHz) {
    Hasher h;
    h.bytes(kSynthBuild, std::strlen(kSynthBuild));
    h.value(sampleRateHz);
    // Fields go in one by one, and their order counts. A Recipe or Partial field left out here
    // could change without changing the key.
    for (const NamedRecipe& r : recipes) {
        h.bytes(r.name.data(), r.name.size());
        h.value(r.recipe.lengthSec);
        h.value(r.recipe.peak);
        h.value(r.recipe.loop);
        for (const Partial& p : r.recipe.partials) {
            h.value(p.wave);
            h.value(p.startSec);
            h.value(p.lengthSec);
            h.value(p.startHz);
            h.value(p.endHz);
            h.value(p.gain);
            h.value(p.attackSec);
            h.value(p.decaySec);
            h.value(p.releaseSec);
            h.value(p.seed);
        }
    }
    return h.h;
}

std::optional<std::vector<NamedPcm>> readSoundCache(const std::string& file, uint64_t key, Log* log) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    // An empty file, or a size that cannot be told (-1), counts as missing and is not logged as
    // damage.
    if (size <= 0) return std::nullopt;
    in.seekg(0);
    // Read piece by piece, the samples straight into their buffers; every length is checked
    // against what the file still holds before anything is allocated for it.
    uint64_t left = static_cast<uint64_t>(size);
    auto read = [&](void* to, uint64_t n) {
        if (n > left || !in.read(static_cast<char*>(to), static_cast<std::streamsize>(n))) return false;
        left -= n;
        return true;
    };
    auto damaged = [&](const char* what) -> std::optional<std::vector<NamedPcm>> {
        if (log) log->error("sound cache \"" + file + "\" " + what + "; the sounds are made anew");
        return std::nullopt;
    };
    char magic[sizeof kMagic];
    uint64_t storedKey = 0;
    if (!read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !read(&storedKey, sizeof storedKey))
        return damaged("is not a sound cache");
    // A stale key is normal after a change, so this returns without logging an error.
    if (storedKey != key) return std::nullopt;  // another build or other recipes
    uint32_t count = 0;
    if (!read(&count, sizeof count)) return damaged("is damaged");
    std::vector<NamedPcm> sounds;
    // The count itself is not checked, so nothing is reserved from it. Each sound takes at least
    // 16 bytes (4 + 4 + 8), so a false count soon fails a read.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        int32_t rate = 0;
        uint64_t samples = 0;
        if (!read(&nameLength, sizeof nameLength) || nameLength > left) return damaged("is damaged");
        std::string name(nameLength, '\0');
        // The kMaxSamples test must come before the multiplication: 2^62 samples times 4 bytes
        // would wrap to 0 and pass as fitting.
        if (!read(name.data(), nameLength) || !read(&rate, sizeof rate) || !read(&samples, sizeof samples) ||
            rate <= 0 || samples > kMaxSamples || samples * sizeof(float) > left)
            return damaged("is damaged");
        auto pcm = std::make_shared<Pcm>();
        pcm->sampleRateHz = rate;
        pcm->samples.resize(samples);
        if (!read(pcm->samples.data(), samples * sizeof(float))) return damaged("is damaged");
        sounds.push_back({std::move(name), std::move(pcm)});
    }
    // Bytes left after the last sound mean the count and the contents disagree.
    if (left != 0) return damaged("is damaged");
    return sounds;
}

bool writeSoundCache(const std::string& file, uint64_t key, const std::vector<NamedPcm>& sounds) {
    std::string out(kMagic, sizeof kMagic);
    put(out, key);
    put(out, static_cast<uint32_t>(sounds.size()));
    // Every pcm must be non-null. A sound "coin" with 3 samples takes 4 + 4 + 4 + 8 + 12 = 32
    // bytes.
    for (const NamedPcm& s : sounds) {
        put(out, static_cast<uint32_t>(s.name.size()));
        out += s.name;
        put(out, static_cast<int32_t>(s.pcm->sampleRateHz));
        put(out, static_cast<uint64_t>(s.pcm->samples.size()));
        out.append(reinterpret_cast<const char*>(s.pcm->samples.data()), s.pcm->samples.size() * sizeof(float));
    }
    return replaceFile(file, out);
}

std::shared_ptr<const std::vector<NamedPcm>> loadGameSounds(const std::string& folder, Log* log) {
    // The deleter does nothing because gameSounds() returns a static vector, which the pointer
    // must not free.
    if (folder.empty())
        return std::shared_ptr<const std::vector<NamedPcm>>(&gameSounds(), [](const std::vector<NamedPcm>*) {});
    const std::vector<NamedRecipe> recipes = gameSoundRecipes();
    const uint64_t key = soundsKey(recipes, kSampleRateHz);
    const std::string file = (std::filesystem::path(folder) / "sounds.cache").string();
    if (auto cached = readSoundCache(file, key, log)) {
        bool complete = cached->size() == recipes.size();
        // Sounds must match the recipes in number, names and order; otherwise they are rendered
        // again.
        for (size_t i = 0; complete && i < recipes.size(); ++i) complete = (*cached)[i].name == recipes[i].name;
        if (complete) return std::make_shared<const std::vector<NamedPcm>>(std::move(*cached));
    }
    auto sounds = std::make_shared<std::vector<NamedPcm>>();
    for (const NamedRecipe& r : recipes) sounds->push_back({r.name, std::make_shared<const Pcm>(render(r.recipe))});
    // A failed write only costs the next start its shortcut; the rendered sounds are still
    // returned.
    if (!writeSoundCache(file, key, *sounds) && log)
        log->info("sound cache \"" + file + "\" cannot be written; the sounds are made anew next time");
    return sounds;
}

}  // namespace tq::synth
