#include "platform/audio/SoundCache.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/core/Log.h"

namespace tq::synth {

namespace {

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
        bytes(&v, sizeof v);
    }
};

template <typename T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

struct Reader {
    const std::string& data;
    size_t at = 0;
    template <typename T>
    bool get(T& v) {
        if (data.size() - at < sizeof v) return false;
        std::memcpy(&v, data.data() + at, sizeof v);
        at += sizeof v;
        return true;
    }
    bool take(size_t n, const char*& p) {
        if (data.size() - at < n) return false;
        p = data.data() + at;
        at += n;
        return true;
    }
};

}  // namespace

uint64_t soundsKey(const std::vector<NamedRecipe>& recipes, int sampleRateHz) {
    Hasher h;
    h.bytes(kSynthBuild, std::strlen(kSynthBuild));
    h.value(sampleRateHz);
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
    if (size <= 0) return std::nullopt;
    std::string data(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(data.data(), size)) return std::nullopt;
    Reader r{data};
    const char* magic = nullptr;
    uint64_t storedKey = 0;
    if (!r.take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !r.get(storedKey)) {
        if (log) log->error("sound cache \"" + file + "\" is not a sound cache; the sounds are made anew");
        return std::nullopt;
    }
    if (storedKey != key) return std::nullopt;  // another build or other recipes
    uint32_t count = 0;
    std::vector<NamedPcm> sounds;
    bool ok = r.get(count);
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t nameLength = 0;
        const char* name = nullptr;
        int32_t rate = 0;
        uint64_t samples = 0;
        const char* body = nullptr;
        ok = r.get(nameLength) && r.take(nameLength, name) && r.get(rate) && r.get(samples) &&
             samples <= kMaxSamples && rate > 0 && r.take(samples * sizeof(float), body);
        if (!ok) break;
        auto pcm = std::make_shared<Pcm>();
        pcm->sampleRateHz = rate;
        pcm->samples.resize(samples);
        std::memcpy(pcm->samples.data(), body, samples * sizeof(float));
        sounds.push_back({std::string(name, nameLength), std::move(pcm)});
    }
    if (!ok || r.at != data.size()) {
        if (log) log->error("sound cache \"" + file + "\" is damaged; the sounds are made anew");
        return std::nullopt;
    }
    return sounds;
}

bool writeSoundCache(const std::string& file, uint64_t key, const std::vector<NamedPcm>& sounds) {
    std::string out(kMagic, sizeof kMagic);
    put(out, key);
    put(out, static_cast<uint32_t>(sounds.size()));
    for (const NamedPcm& s : sounds) {
        put(out, static_cast<uint32_t>(s.name.size()));
        out += s.name;
        put(out, static_cast<int32_t>(s.pcm->sampleRateHz));
        put(out, static_cast<uint64_t>(s.pcm->samples.size()));
        out.append(reinterpret_cast<const char*>(s.pcm->samples.data()), s.pcm->samples.size() * sizeof(float));
    }
    const std::string temp = file + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        if (!o) return false;
        o.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!o) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

std::shared_ptr<const std::vector<NamedPcm>> loadGameSounds(const std::string& folder, Log* log) {
    if (folder.empty())
        return std::shared_ptr<const std::vector<NamedPcm>>(&gameSounds(), [](const std::vector<NamedPcm>*) {});
    const std::vector<NamedRecipe> recipes = gameSoundRecipes();
    const uint64_t key = soundsKey(recipes, kSampleRateHz);
    const std::string file = (std::filesystem::path(folder) / "sounds.cache").string();
    if (auto cached = readSoundCache(file, key, log)) {
        bool complete = cached->size() == recipes.size();
        for (size_t i = 0; complete && i < recipes.size(); ++i) complete = (*cached)[i].name == recipes[i].name;
        if (complete) return std::make_shared<const std::vector<NamedPcm>>(std::move(*cached));
    }
    auto sounds = std::make_shared<std::vector<NamedPcm>>();
    for (const NamedRecipe& r : recipes) sounds->push_back({r.name, std::make_shared<const Pcm>(render(r.recipe))});
    if (!writeSoundCache(file, key, *sounds) && log)
        log->info("sound cache \"" + file + "\" cannot be written; the sounds are made anew next time");
    return sounds;
}

}  // namespace tq::synth
