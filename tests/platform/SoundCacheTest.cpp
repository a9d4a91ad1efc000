// The sound cache in the data folder: a second start reads exactly what the first rendered;
// a damaged or foreign file is logged, ignored and replaced; a game boots on either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundCache.h"
#include "platform/audio/SoundSynth.h"
#include "platform/core/Log.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

void expectSameSounds(const std::vector<synth::NamedPcm>& got) {
    const auto& rendered = synth::gameSounds();
    ASSERT_EQ(got.size(), rendered.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(rendered[i].name);
        EXPECT_EQ(got[i].name, rendered[i].name);
        EXPECT_EQ(got[i].pcm->sampleRateHz, rendered[i].pcm->sampleRateHz);
        EXPECT_EQ(got[i].pcm->samples, rendered[i].pcm->samples);  // bit for bit
    }
}

TEST(SoundCache, ASecondLoadReadsWhatTheFirstRendered) {
    TempDir dir;
    Log log(false);
    auto first = synth::loadGameSounds(dir.path(), &log);
    ASSERT_TRUE(std::filesystem::exists(dir.file("sounds.cache")));
    expectSameSounds(*first);
    // The file is what the second load returns: mark it and see the mark come back.
    const auto key = synth::soundsKey(synth::gameSoundRecipes(), synth::kSampleRateHz);
    auto marked = *first;
    auto pcm = std::make_shared<synth::Pcm>(*marked[0].pcm);
    pcm->samples[0] = 0.125f;
    marked[0].pcm = pcm;
    ASSERT_TRUE(synth::writeSoundCache(dir.file("sounds.cache"), key, marked));
    auto second = synth::loadGameSounds(dir.path(), &log);
    EXPECT_EQ((*second)[0].pcm->samples[0], 0.125f);
    EXPECT_TRUE(log.lines().empty());
}

struct BadFile {
    const char* what;
    std::string bytes;  // replaces the file; "" cuts the valid file in half
    bool logged;
};

TEST(SoundCache, DamagedOrForeignFilesAreRenderedAnewAndReplaced) {
    const BadFile cases[] = {
        {"not a cache", "hello, world", true},
        {"cut short", "", true},
        {"another build's key", "", false},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Log log(false);
        const std::string file = dir.file("sounds.cache");
        synth::loadGameSounds(dir.path(), &log);
        if (std::string(c.what) == "another build's key") {
            ASSERT_TRUE(synth::writeSoundCache(file, 12345, synth::gameSounds()));
        } else if (c.bytes.empty()) {
            std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        }
        auto sounds = synth::loadGameSounds(dir.path(), &log);
        expectSameSounds(*sounds);
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        // Replaced: the next load reads it without a word.
        log.clear();
        expectSameSounds(*synth::loadGameSounds(dir.path(), &log));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(SoundCache, AGameBootsOnADamagedCacheWithItsMusic) {
    TempDir dir;
    Log log(false);
    synth::loadGameSounds(dir.path(), &log);
    const std::string file = dir.file("sounds.cache");
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 7);
    GameHarness game(dir.path());
    game.bootToGame();
    if (HasFatalFailure()) return;
    AudioSystem* audio = AudioSystem::of(game.engine());
    ASSERT_NE(audio, nullptr);
    const AudioClip* music = audio->clip("music-loop");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->pcm().samples.size(), synth::gameSounds().back().pcm->samples.size());
    EXPECT_TRUE(game.log.contains("sound cache \"" + dir.file("sounds.cache") +
                                  "\" is damaged; the sounds are made anew"));
}

}  // namespace
}  // namespace tq::test
