#pragma once
// The game's synthesised sounds kept in one file of the data folder, under a key made from
// every recipe, the sample rate and the synthesiser's build: a later start reads the
// samples instead of rendering them again. A file that is missing, stale or damaged is
// ignored (and written anew); the sounds are the same either way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/SoundSynth.h"

namespace tq {

class Log;

namespace synth {

// The key of a set of recipes rendered at sampleRateHz by this build.
uint64_t soundsKey(const std::vector<NamedRecipe>& recipes, int sampleRateHz);

// The sounds stored under key in file; nullopt when there are none (damage is logged).
std::optional<std::vector<NamedPcm>> readSoundCache(const std::string& file, uint64_t key, Log* log);
// Writes the sounds under key (through a temporary file, so a reader never sees half of it).
bool writeSoundCache(const std::string& file, uint64_t key, const std::vector<NamedPcm>& sounds);

// The game's sounds: from the cache file in folder when it holds them, else rendered (and
// then stored there). An empty folder: rendered, nothing stored.
std::shared_ptr<const std::vector<NamedPcm>> loadGameSounds(const std::string& folder, Log* log);

}  // namespace synth
}  // namespace tq
