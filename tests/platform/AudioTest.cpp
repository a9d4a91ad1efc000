// Sound synthesis, the mix limiter, audio sources on the real mixer (SDL's dummy and disk
// drivers, no sound card needed) and vibration.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundSynth.h"
#include "platform/audio/Vibration.h"
#include "support/EngineFixture.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

using synth::Pcm;
using synth::Recipe;

const Pcm& gameSound(const std::string& name) {
    for (const auto& s : synth::gameSounds())
        if (s.name == name) return *s.pcm;
    static const Pcm kNone;
    ADD_FAILURE() << "no sound " << name;
    return kNone;
}

// A clip of its own for tests that need a sound to last (the device plays in real time):
// a flat plateau at `level` with 10 ms ramps.
Pcm plateau(float lengthSec, float level) {
    Pcm p;
    const size_t n = static_cast<size_t>(lengthSec * p.sampleRateHz);
    const size_t ramp = static_cast<size_t>(0.01f * p.sampleRateHz);
    p.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t edge = std::min(i, n - 1 - i);
        p.samples[i] = level * std::min(1.0f, static_cast<float>(edge) / static_cast<float>(ramp));
    }
    return p;
}

// SDL reads SDL_AUDIODRIVER at open; these tests choose the driver themselves.
class DriverEnv {
public:
    DriverEnv() {
        if (const char* v = std::getenv("SDL_AUDIODRIVER")) saved_ = v;
        unsetenv("SDL_AUDIODRIVER");
    }
    ~DriverEnv() {
        if (saved_) setenv("SDL_AUDIODRIVER", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

// ---- synthesis ------------------------------------------------------------------------

struct SoundCase {
    const char* name;
    float minSec;
    float maxSec;
    bool loop;
};

class SynthesisTable : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SynthesisTable, LengthPeakAndEdges) {
    const SoundCase c = GetParam();
    const Pcm& pcm = gameSound(c.name);
    ASSERT_FALSE(pcm.samples.empty());
    EXPECT_EQ(pcm.sampleRateHz, synth::kSampleRateHz);
    EXPECT_GE(pcm.lengthSec(), c.minSec);
    EXPECT_LE(pcm.lengthSec(), c.maxSec);

    // Peak-normalised to the recipe's level, which is never above full scale.
    float recipePeak = -1;
    for (const auto& r : synth::gameSoundRecipes())
        if (r.name == c.name) recipePeak = r.recipe.peak;
    const float peak = synth::peakOf(pcm.samples);
    EXPECT_LE(peak, 1.0f);
    EXPECT_NEAR(peak, recipePeak, 1e-4f);

    const size_t n = pcm.samples.size();
    if (!c.loop) {
        // Envelopes start and end at zero: no click at either end.
        EXPECT_LT(std::abs(pcm.samples.front()), 1e-3f);
        const size_t tail = static_cast<size_t>(pcm.sampleRateHz / 1000);  // the last millisecond
        float tailPeak = 0;
        for (size_t i = n - tail; i < n; ++i) tailPeak = std::max(tailPeak, std::abs(pcm.samples[i]));
        EXPECT_LT(tailPeak, 0.02f * peak);
        EXPECT_LT(std::abs(pcm.samples.back()), 1e-3f);
    } else {
        // No DC, and the jump from the last sample back to the first is no bigger than the
        // steps around it: the seam cannot be heard.
        EXPECT_LT(std::abs(synth::meanOf(pcm.samples)), 1e-4f);
        const size_t window = 480;
        float localStep = 0;
        for (size_t i = 0; i + 1 < window; ++i) {
            localStep = std::max(localStep, std::abs(pcm.samples[i + 1] - pcm.samples[i]));
            localStep = std::max(localStep, std::abs(pcm.samples[n - 1 - i] - pcm.samples[n - 2 - i]));
        }
        const float seam = std::abs(pcm.samples.front() - pcm.samples.back());
        EXPECT_LE(seam, 1.5f * localStep);
        EXPECT_LT(seam, 0.01f);
    }
}

INSTANTIATE_TEST_SUITE_P(GameSounds, SynthesisTable,
                         ::testing::Values(SoundCase{"coin", 0.2f, 0.5f, false},
                                           SoundCase{"obstacle-hit", 0.1f, 0.4f, false},
                                           SoundCase{"level-complete-1", 0.6f, 2.0f, false},
                                           SoundCase{"level-complete-2", 0.6f, 2.0f, false},
                                           SoundCase{"level-complete-3", 0.6f, 2.0f, false},
                                           SoundCase{"enemy-hit", 0.2f, 1.0f, false},
                                           SoundCase{"shuffle", 0.02f, 0.15f, false},
                                           SoundCase{"unlock", 0.3f, 1.2f, false},
                                           SoundCase{"shuffle-ball", 0.03f, 0.2f, false},
                                           SoundCase{"unlock-ball", 0.3f, 1.2f, false},
                                           SoundCase{"reward-tap", 0.04f, 0.2f, false},
                                           SoundCase{"bomb", 0.4f, 1.5f, false},
                                           SoundCase{"music-loop", 6.0f, 20.0f, true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(SoundSynth, EverySoundIsThereOnceAndTheMusicIsQuietest) {
    const auto& sounds = synth::gameSounds();
    EXPECT_EQ(sounds.size(), 13u);
    for (size_t i = 0; i < sounds.size(); ++i)
        for (size_t j = i + 1; j < sounds.size(); ++j) EXPECT_NE(sounds[i].name, sounds[j].name);
    auto rms = [](const std::vector<float>& x) {
        double sum = 0;
        for (float v : x) sum += static_cast<double>(v) * v;
        return std::sqrt(sum / static_cast<double>(x.size()));
    };
    const std::vector<float>& music = gameSound("music-loop").samples;
    for (const auto& s : sounds) {
        if (s.name == "music-loop") continue;
        SCOPED_TRACE(s.name);
        EXPECT_LT(synth::peakOf(music), 0.6f * synth::peakOf(s.pcm->samples));
        EXPECT_LT(rms(music), rms(s.pcm->samples));
    }
}

TEST(SoundSynth, LevelCompleteVariantsDiffer) {
    const Pcm& a = gameSound("level-complete-1");
    const Pcm& b = gameSound("level-complete-2");
    const Pcm& c = gameSound("level-complete-3");
    EXPECT_NE(a.samples, b.samples);
    EXPECT_NE(b.samples, c.samples);
    EXPECT_NE(a.samples, c.samples);
}

// Zero crossings of a stretch: twice the frequency times its length.
int zeroCrossings(const std::vector<float>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n;
}

TEST(SoundSynth, PitchGlidesFromStartToEnd) {
    Recipe r{1.0f, 0.9f, false, {synth::Partial{synth::Wave::Sine, 0.0f, 1.0f, 200.0f, 800.0f, 1.0f, 0.01f, 0.0f, 0.01f}}};
    const Pcm pcm = synth::render(r);
    const size_t tenth = pcm.samples.size() / 10;
    // Exponential glide: the first tenth runs near 200 * 4^0.05 Hz, the last near 200 * 4^0.95.
    const double first = zeroCrossings(pcm.samples, 0, tenth) / 2.0 / 0.1;
    const double last = zeroCrossings(pcm.samples, pcm.samples.size() - tenth, pcm.samples.size()) / 2.0 / 0.1;
    EXPECT_NEAR(first, 200.0 * std::pow(4.0, 0.05), 15.0);
    EXPECT_NEAR(last, 200.0 * std::pow(4.0, 0.95), 15.0);
}

TEST(SoundSynth, LoopWrapsWhatRunsPastTheEndAndOneOffGrowsToFit) {
    // A note starting 0.05 s before the end of a 0.5 s sound and lasting 0.2 s.
    const synth::Partial late{synth::Wave::Triangle, 0.45f, 0.2f, 300.0f, 300.0f, 1.0f, 0.01f, 0.0f, 0.05f};
    const Pcm looped = synth::render(Recipe{0.5f, 0.5f, true, {late}});
    const Pcm once = synth::render(Recipe{0.5f, 0.5f, false, {late}});
    const size_t rate = synth::kSampleRateHz;
    EXPECT_EQ(looped.samples.size(), rate / 2);
    // The loop's start holds the note's tail ...
    std::vector<float> head(looped.samples.begin(), looped.samples.begin() + static_cast<long>(rate / 10));
    EXPECT_GT(synth::peakOf(head), 0.2f);
    // ... the one-off sound is long enough for the whole note and ends on silence.
    EXPECT_EQ(once.samples.size(), static_cast<size_t>(0.65 * rate));
    EXPECT_LT(std::abs(once.samples.back()), 1e-4f);
}

TEST(SoundSynth, ShortPartialStillStartsAndEndsAtZeroAndNoiseRepeats) {
    // Attack and release longer than the partial itself.
    const synth::Partial shortNoise{synth::Wave::Noise, 0.0f, 0.004f, 4000.0f, 4000.0f, 1.0f, 0.01f, 0.0f, 0.01f, 9};
    const Pcm a = synth::render(Recipe{0.004f, 0.8f, false, {shortNoise}});
    const Pcm b = synth::render(Recipe{0.004f, 0.8f, false, {shortNoise}});
    ASSERT_GT(a.samples.size(), 100u);
    EXPECT_EQ(a.samples.front(), 0.0f);
    EXPECT_LT(std::abs(a.samples.back()), 1e-3f);
    EXPECT_NEAR(synth::peakOf(a.samples), 0.8f, 1e-5f);
    EXPECT_EQ(a.samples, b.samples);
    synth::Partial otherSeed = shortNoise;
    otherSeed.seed = 10;
    EXPECT_NE(synth::render(Recipe{0.004f, 0.8f, false, {otherSeed}}).samples, a.samples);
}

// ---- limiter ----------------------------------------------------------------------------

struct LimiterCase {
    const char* what;
    float left;
    float right;
};

TEST(PeakLimiter, NeverAboveCeilingAndTransparentBelow) {
    const LimiterCase cases[] = {{"quiet", 0.5f, -0.3f},
                                 {"at the ceiling", 0.98f, 0.98f},
                                 {"two sounds summed", 1.8f, 1.6f},
                                 {"many summed", -4.0f, 3.0f},
                                 {"one side loud", 2.0f, 0.1f}};
    for (const LimiterCase& c : cases) {
        SCOPED_TRACE(c.what);
        synth::PeakLimiter limiter(0.98f, 0.1f, 48000);
        std::vector<float> frames;
        for (int i = 0; i < 4800; ++i) {
            // A slow sine-ish swell so the level changes over the block.
            const float g = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.01f);
            frames.push_back(c.left * g);
            frames.push_back(c.right * g);
        }
        std::vector<float> in = frames;
        limiter.process(frames.data(), frames.size() / 2, 2);
        const bool loud = std::max(std::abs(c.left), std::abs(c.right)) > 0.98f;
        EXPECT_LE(synth::peakOf(frames), 0.98f);
        if (!loud) {
            EXPECT_EQ(frames, in);
        } else {
            // Stereo-linked: both sides get the same gain, so the balance holds.
            for (size_t i = 0; i < frames.size(); i += 2) {
                if (std::abs(in[i]) > 1e-3f && std::abs(in[i + 1]) > 1e-3f) {
                    ASSERT_NEAR(frames[i] / in[i], frames[i + 1] / in[i + 1], 1e-4f);
                }
            }
            EXPECT_GT(synth::peakOf(frames), 0.9f);  // limited, not crushed
        }
    }
}

TEST(PeakLimiter, GainRecoversAfterABurst) {
    synth::PeakLimiter limiter(0.98f, 0.1f, 48000);
    std::vector<float> burst(200, 3.0f);
    limiter.process(burst.data(), burst.size(), 1);
    EXPECT_NEAR(limiter.gain(), 0.98f / 3.0f, 1e-4f);
    std::vector<float> quiet(48000, 0.5f);  // one second
    limiter.process(quiet.data(), quiet.size(), 1);
    EXPECT_LT(quiet.front(), 0.5f);             // still held down right after the burst
    EXPECT_FLOAT_EQ(quiet.back(), 0.5f);        // and back to unity a second later
    EXPECT_FLOAT_EQ(limiter.gain(), 1.0f);
}

// ---- audio sources on the mixer ---------------------------------------------------------

class AudioFixture : public EngineFixture {
protected:
    void SetUp() override { audio = std::make_unique<AudioSystem>(*engine, AudioSystem::Options{"dummy", true}); }
    void TearDown() override { audio.reset(); }

    AudioSource* source(const std::string& objectName, float volume = 1.0f) {
        auto* s = scene().createObject(objectName)->addComponent<AudioSource>();
        s->setVolume(volume);
        return s;
    }

    DriverEnv env;
    std::unique_ptr<AudioSystem> audio;
};

TEST_F(AudioFixture, DummyDriverPlaysWithNoSoundCard) {
    ASSERT_TRUE(audio->deviceOpen());
    EXPECT_EQ(audio->driverName(), "dummy");
    EXPECT_EQ(audio->deviceRateHz(), synth::kSampleRateHz);
    EXPECT_EQ(audio->deviceChannels(), 2);
    EXPECT_EQ(AudioSystem::of(*engine), audio.get());
    EXPECT_TRUE(log.lines().empty());
    for (const auto& s : synth::gameSounds()) {
        SCOPED_TRACE(s.name);
        const AudioClip* c = audio->clip(s.name);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->lengthSec(), s.pcm->lengthSec());
    }
    // The music really sounds on the device, looping.
    AudioSource* music = source("Main Camera", 0.5f);
    music->clip = "music-loop";
    music->loop = true;
    music->play();
    EXPECT_EQ(audio->liveVolumes(*music).size(), 1u);
    ASSERT_EQ(audio->played().size(), 1u);
    EXPECT_EQ(audio->played()[0].source, "Main Camera");
    EXPECT_TRUE(audio->played()[0].loop);
    EXPECT_FALSE(audio->played()[0].oneShot);
}

TEST_F(AudioFixture, OneShotsOverlapOnOneSourceWithTheirVolumes) {
    audio->addClip("long-a", plateau(5.0f, 0.5f));
    audio->addClip("long-b", plateau(5.0f, 0.5f));
    AudioSource* sfx = source("Sound Manager", 0.8f);
    frames(3);
    const double now = engine->clock().timeSec;
    sfx->playOneShot("long-a");
    sfx->playOneShot("long-b", 0.5f);
    sfx->playOneShot("long-a");  // the same clip again: a third sound, not a restart

    const auto& played = audio->played();
    ASSERT_EQ(played.size(), 3u);
    const std::pair<const char*, float> expected[] = {{"long-a", 0.8f}, {"long-b", 0.4f}, {"long-a", 0.8f}};
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(played[i].clip, expected[i].first);
        EXPECT_EQ(played[i].source, "Sound Manager");
        EXPECT_FLOAT_EQ(played[i].volume, expected[i].second);
        EXPECT_DOUBLE_EQ(played[i].timeSec, now);
        EXPECT_TRUE(played[i].oneShot);
        EXPECT_FALSE(played[i].loop);
    }
    // All three sound on the device at once, each at its own volume.
    const auto live = audio->liveVolumes(*sfx);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_NEAR(live[0], 0.8f, 1.0f / 128);
    EXPECT_NEAR(live[1], 0.4f, 1.0f / 128);
    EXPECT_NEAR(live[2], 0.8f, 1.0f / 128);
    EXPECT_EQ(audio->liveSoundCount(), 3);
}

TEST_F(AudioFixture, TooManySoundsCutTheOldestOneShotNeverTheMusic) {
    audio->addClip("long", plateau(5.0f, 0.1f));
    AudioSource* music = source("Main Camera", 0.5f);
    music->clip = "music-loop";
    music->loop = true;
    music->play();
    AudioSource* sfx = source("Sound Manager");
    const int extra = 8;
    for (int i = 0; i < AudioSystem::kMaxSounds + extra; ++i) sfx->playOneShot("long", static_cast<float>(i + 1) / 64.0f);
    EXPECT_EQ(audio->played().size(), static_cast<size_t>(AudioSystem::kMaxSounds + extra + 1));
    EXPECT_EQ(audio->liveSoundCount(), AudioSystem::kMaxSounds);
    EXPECT_EQ(audio->liveVolumes(*music).size(), 1u);
    // The newest one-shots are the ones still heard, each at the volume it started with.
    const auto live = audio->liveVolumes(*sfx);
    ASSERT_EQ(live.size(), static_cast<size_t>(AudioSystem::kMaxSounds - 1));
    EXPECT_NEAR(live.back(), static_cast<float>(AudioSystem::kMaxSounds + extra) / 64.0f, 1.0f / 128);
    EXPECT_NEAR(live.front(), static_cast<float>(extra + 2) / 64.0f, 1.0f / 128);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AudioFixture, VolumeChangesReachWhatIsPlayingAndWhatComesNext) {
    audio->addClip("long", plateau(5.0f, 0.5f));
    AudioSource* music = source("Main Camera", 1.0f);
    music->clip = "music-loop";
    music->loop = true;
    music->play();
    music->playOneShot("long", 0.5f);

    music->setVolume(0.3f);
    EXPECT_FLOAT_EQ(music->volume(), 0.3f);
    auto live = audio->liveVolumes(*music);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NEAR(live[0], 0.3f, 1.0f / 128);
    EXPECT_NEAR(live[1], 0.15f, 1.0f / 128);

    // Sources keep their volume in [0, 1].
    const std::pair<float, float> clamps[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {NAN, 0.0f}, {0.6f, 0.6f}};
    for (auto [asked, kept] : clamps) {
        SCOPED_TRACE(asked);
        music->setVolume(asked);
        EXPECT_FLOAT_EQ(music->volume(), kept);
        EXPECT_NEAR(audio->liveVolumes(*music).at(0), kept, 1.0f / 128);
    }
    // The played list keeps the volume each sound started with.
    music->playOneShot("long");
    ASSERT_EQ(audio->played().size(), 3u);
    EXPECT_FLOAT_EQ(audio->played()[0].volume, 1.0f);
    EXPECT_FLOAT_EQ(audio->played()[1].volume, 0.5f);
    EXPECT_FLOAT_EQ(audio->played()[2].volume, 0.6f);
}

TEST_F(AudioFixture, PlayRestartsTheSourcesClipButLeavesItsOneShots) {
    audio->addClip("long", plateau(5.0f, 0.5f));
    AudioSource* s = source("Player");
    s->clip = "long";
    s->play();
    s->playOneShot("long");
    s->play();
    EXPECT_EQ(audio->played().size(), 3u);
    EXPECT_EQ(audio->liveVolumes(*s).size(), 2u);  // the one-shot and the new play()
    EXPECT_EQ(audio->liveSoundCount(), 2);         // the first play() is on its way out
}

TEST_F(AudioFixture, StopEndsEverythingEvenAtVolumeZero) {
    struct Case {
        const char* what;
        float volume;
    };
    for (const Case c : {Case{"audible", 0.7f}, Case{"muted", 0.0f}}) {
        SCOPED_TRACE(c.what);
        AudioSource* music = source(std::string("Music ") + c.what, c.volume);
        music->clip = "music-loop";
        music->loop = true;
        music->play();
        music->playOneShot("bomb");
        EXPECT_TRUE(music->isPlaying());
        music->stop();
        EXPECT_FALSE(music->isPlaying());
        EXPECT_TRUE(audio->liveVolumes(*music).empty());
        // A muted loop must not go on unheard for ever.
        EXPECT_EQ(audio->liveSoundCount(), 0);
    }
}

TEST_F(AudioFixture, IsPlayingFollowsTheClipLengthInGameTime) {
    AudioSource* s = source("Coin");
    s->playOneShot("coin");  // about 0.32 s
    EXPECT_TRUE(s->isPlaying());
    frames(12);  // 0.2 s
    EXPECT_TRUE(s->isPlaying());
    frames(12);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(AudioFixture, MissingClipIsLoggedOnceAndSilent) {
    AudioSource* s = source("Enemy");
    s->playOneShot("no-such-clip");
    s->playOneShot("no-such-clip");
    s->clip = "";
    s->play();
    EXPECT_TRUE(audio->played().empty());
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->voices().empty());
    EXPECT_EQ(audio->liveSoundCount(), 0);
    EXPECT_EQ(log.count("audio: no clip named \"no-such-clip\" (Enemy)"), 1u);
    EXPECT_EQ(log.count("audio: no clip named \"\" (Enemy)"), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
    // The source still works for real clips.
    s->playOneShot("coin");
    EXPECT_EQ(audio->played().size(), 1u);
}

TEST_F(AudioFixture, MusicCarriesOverASceneChangeAndFadesWhenNotPickedUp) {
    auto musicObject = [&] {
        AudioSource* m = source("Main Camera", 0.5f);
        m->clip = "music-loop";
        m->loop = true;
        m->playOnStart = true;
        return m;
    };
    musicObject();
    frames(1);  // onStart plays
    ASSERT_EQ(audio->liveSoundCount(), 1);

    // As a scene reload does: the old camera goes at the end of a frame, a new one starts
    // in the next.
    scene().destroy(scene().find("Main Camera"));
    frames(1);
    AudioSource* next = musicObject();
    next->setVolume(0.25f);
    frames(1);
    ASSERT_EQ(audio->played().size(), 2u);
    // The same music goes on, now at the new source's volume, not a second copy.
    EXPECT_EQ(audio->liveSoundCount(), 1);
    const auto live = audio->liveVolumes(*next);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NEAR(live[0], 0.25f, 1.0f / 128);

    // Nobody takes it this time: it fades away.
    scene().destroy(scene().find("Main Camera"));
    frames(1);
    EXPECT_EQ(audio->liveSoundCount(), 1);  // waits one frame for a new source
    frames(2);
    EXPECT_EQ(audio->liveSoundCount(), 0);
}

TEST_F(AudioFixture, PlayedListKeepsTheNewestInALongRun) {
    audio->setKeepLimit(10);
    AudioSource* s = source("Sound Manager");
    for (int i = 0; i < 25; ++i) {
        s->setVolume(static_cast<float>(i) / 100.0f);
        s->playOneShot("shuffle");
    }
    ASSERT_LE(audio->played().size(), 10u);
    ASSERT_FALSE(audio->played().empty());
    EXPECT_FLOAT_EQ(audio->played().back().volume, 0.24f);
}

TEST_F(AudioFixture, TwoGamesShareTheDevice) {
    // A second engine in the same process.
    Log otherLog(false);
    Random otherRandom(3);
    auto otherPrefs = Preferences::inMemory(otherLog);
    Engine other(Engine::Services{otherLog, otherRandom, *otherPrefs}, fixturePath("engine"), {"Two"});
    {
        AudioSystem second(other, AudioSystem::Options{"dummy", true});
        ASSERT_TRUE(second.deviceOpen());
        AudioSource* s = other.scene().createObject("Main Camera")->addComponent<AudioSource>();
        s->clip = "music-loop";
        s->loop = true;
        s->play();
        EXPECT_EQ(second.liveSoundCount(), 1);
        EXPECT_TRUE(audio->played().empty());  // each game keeps its own list
    }
    // The second game's end closes nothing under the first.
    ASSERT_TRUE(audio->deviceOpen());
    AudioSource* mine = source("Main Camera");
    mine->clip = "music-loop";
    mine->loop = true;
    mine->play();
    EXPECT_EQ(audio->liveVolumes(*mine).size(), 1u);
}

class SilentAudio : public EngineFixture {
protected:
    DriverEnv env;
};

TEST_F(SilentAudio, DeviceThatCannotOpenLeavesTheGameSilentWithOneLine) {
    AudioSystem audio(*engine, AudioSystem::Options{"no-such-driver", true});
    EXPECT_FALSE(audio.deviceOpen());
    EXPECT_EQ(audio.driverName(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].isError);
    EXPECT_EQ(log.lines()[0].text.rfind("audio: no sound device (", 0), 0u) << log.lines()[0].text;

    // Everything else works the same: clips, the played list, game-time playing state.
    auto* s = scene().createObject("Sound Manager")->addComponent<AudioSource>();
    s->setVolume(0.5f);
    s->playOneShot("coin");
    s->clip = "music-loop";
    s->loop = true;
    s->play();
    s->setVolume(0.2f);
    EXPECT_NE(audio.clip("bomb"), nullptr);
    ASSERT_EQ(audio.played().size(), 2u);
    EXPECT_FLOAT_EQ(audio.played()[0].volume, 0.5f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_TRUE(audio.liveVolumes(*s).empty());
    EXPECT_EQ(audio.liveSoundCount(), 0);
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SilentAudio, SourceWithoutAnAudioSystemDoesNothing) {
    auto* s = scene().createObject("Main Camera")->addComponent<AudioSource>();
    s->clip = "music-loop";
    s->play();
    s->playOneShot("coin");
    s->setVolume(0.4f);
    EXPECT_FLOAT_EQ(s->volume(), 0.4f);
    EXPECT_FALSE(s->isPlaying());
    frames(2);
}

// A device that failed to open leaves the sound subsystem up (closing it would wait for SDL's
// device watcher); the next try still gets the driver it asks for, and the same driver
// opens once its device can.
TEST_F(SilentAudio, AfterAFailedDeviceTheNextGetsTheDriverItAsksFor) {
    TempDir dir;
    setenv("SDL_DISKAUDIOFILE", dir.file("no-such-folder/mix.raw").c_str(), 1);
    {
        AudioSystem failed(*engine, AudioSystem::Options{"disk", true});
        EXPECT_FALSE(failed.deviceOpen());
    }
    setenv("SDL_DISKAUDIOFILE", dir.file("mix.raw").c_str(), 1);
    {
        AudioSystem again(*engine, AudioSystem::Options{"disk", true});
        EXPECT_TRUE(again.deviceOpen());
        EXPECT_EQ(again.driverName(), "disk");
    }
    setenv("SDL_DISKAUDIOFILE", dir.file("no-such-folder/mix.raw").c_str(), 1);
    {
        AudioSystem failed(*engine, AudioSystem::Options{"disk", true});
        EXPECT_FALSE(failed.deviceOpen());
    }
    unsetenv("SDL_DISKAUDIOFILE");
    {
        AudioSystem other(*engine, AudioSystem::Options{"dummy", true});
        EXPECT_TRUE(other.deviceOpen());
        EXPECT_EQ(other.driverName(), "dummy");
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a device that opened closes the subsystem with it";
}

// The real mix, written to a file by SDL's disk driver: two loud one-shots overlapping on
// one source would sum to 1.8; the limiter holds the output under full scale.
TEST_F(SilentAudio, OverlappingOneShotsDoNotClipInTheRealMix) {
    TempDir dir;
    const std::string file = dir.file("mix.raw");
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    auto audio = std::make_unique<AudioSystem>(*engine, AudioSystem::Options{"disk", true});
    ASSERT_TRUE(audio->deviceOpen());
    ASSERT_EQ(audio->driverName(), "disk");
    const int rate = audio->deviceRateHz();
    const int channels = audio->deviceChannels();
    audio->addClip("loud", plateau(0.5f, 0.9f));
    auto* s = scene().createObject("Sound Manager")->addComponent<AudioSource>();
    std::error_code ec;
    std::uintmax_t before = std::filesystem::file_size(file, ec);
    if (ec) before = 0;
    s->playOneShot("loud");
    s->playOneShot("loud");
    ASSERT_EQ(audio->liveVolumes(*s).size(), 2u);

    // The disk driver writes in real time: wait until the mix has passed both sounds.
    const auto needBytes =
        before + static_cast<std::uintmax_t>(0.8 * rate) * static_cast<std::uintmax_t>(channels) * sizeof(float);
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::file_size(file, ec) >= needBytes && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    audio.reset();
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream in(file, std::ios::binary);
    std::vector<float> mix;
    float v = 0;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) mix.push_back(v);
    ASSERT_GE(mix.size(), needBytes / sizeof(float));
    const float peak = synth::peakOf(mix);
    EXPECT_LE(peak, 0.98f);
    // Louder than one sound alone (0.9): both were mixed, then limited.
    EXPECT_GT(peak, 0.95f);
    size_t overlapping = 0;
    for (float x : mix)
        if (x > 0.95f) ++overlapping;
    EXPECT_GT(overlapping, static_cast<size_t>(0.3 * rate * channels));
}

// ---- vibration ----------------------------------------------------------------------------

class VibrationTest : public EngineFixture {};

TEST_F(VibrationTest, HeadlessRecordsEachVibrationWithItsLength) {
    Vibration vibration(*engine, Vibration::Options{});
    EXPECT_EQ(Vibration::of(*engine), &vibration);
    frames(6);
    vibration.vibrate(100);
    const double first = engine->clock().timeSec;
    frames(30);
    vibration.vibrate(250);
    vibration.vibrate(0);       // nothing
    vibration.vibrate(-40);     // nothing, and never an endless rumble
    vibration.vibrate(100000);  // as long as a gamepad takes
    const auto& v = vibration.vibrations();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].milliseconds, 100);
    EXPECT_DOUBLE_EQ(v[0].timeSec, first);
    EXPECT_EQ(v[1].milliseconds, 250);
    EXPECT_NEAR(v[1].timeSec - v[0].timeSec, 0.5, 1e-9);
    EXPECT_EQ(v[2].milliseconds, Vibration::kMaxMilliseconds);
    for (const auto& r : v) EXPECT_FALSE(r.rumbled);
    EXPECT_EQ(vibration.gamepadName(), "");
}

TEST_F(VibrationTest, DesktopWithOrWithoutAGamepadStillRecords) {
    Vibration vibration(*engine, Vibration::Options{true});
    frames(2);  // lets SDL look for gamepads
    vibration.vibrate(100);
    ASSERT_EQ(vibration.vibrations().size(), 1u);
    EXPECT_EQ(vibration.vibrations()[0].milliseconds, 100);
    // Only a connected gamepad can have taken it.
    if (vibration.gamepadName().empty()) {
        EXPECT_FALSE(vibration.vibrations()[0].rumbled);
    }
}

TEST_F(VibrationTest, EngineWithoutVibrationHasNone) { EXPECT_EQ(Vibration::of(*engine), nullptr); }

// ---- the game ------------------------------------------------------------------------------

TEST(GameAudio, GameScenePlaysTheMusicLoopOnMainCameraHeadless) {
    DriverEnv env;
    TempDir dir;
    GameHarness game(dir.path(), [](RunOptions& o) { o.audioDriver = "dummy"; });
    game.bootToGame();
    if (HasFatalFailure()) return;
    AudioSystem* audio = AudioSystem::of(game.engine());
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->deviceOpen());
    EXPECT_EQ(audio->driverName(), "dummy");
    ASSERT_NE(Vibration::of(game.engine()), nullptr);

    SceneObject* camera = game.find("Main Camera");
    ASSERT_NE(camera, nullptr);
    auto* music = camera->getComponent<AudioSource>();
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->loop);
    EXPECT_TRUE(music->isPlaying());
    const auto& played = audio->played();
    auto it = std::find_if(played.begin(), played.end(), [](const PlayedSound& p) { return p.clip == "music-loop"; });
    ASSERT_NE(it, played.end());
    EXPECT_EQ(it->source, "Main Camera");
    EXPECT_TRUE(it->loop);
    EXPECT_EQ(audio->liveSoundCount(), 1);

    // A reload keeps one music going, not two.
    game.reloadGame();
    EXPECT_EQ(std::count_if(played.begin(), played.end(), [](const PlayedSound& p) { return p.clip == "music-loop"; }), 2);
    auto* again = game.find("Main Camera")->getComponent<AudioSource>();
    EXPECT_EQ(audio->liveVolumes(*again).size(), 1u);
    EXPECT_EQ(audio->liveSoundCount(), 1);
}

// Nobody hears a headless game: it opens no device at all (not even SDL's dummy one), and
// records the same sounds, at the same times, as a game that does.
TEST(GameAudio, HeadlessGameOpensNoDeviceAndRecordsTheSameSounds) {
    DriverEnv env;
    struct Run {
        std::vector<PlayedSound> played;
        bool deviceOpen = false;
        bool sdlAudio = false;
    };
    auto play = [](const std::string& driver) {
        Run run;
        TempDir dir;
        GameHarness game(dir.path(), [&](RunOptions& o) {
            o.audioDriver = driver;
            o.autoplay = true;
        });
        game.bootToGame();
        if (::testing::Test::HasFatalFailure()) return run;
        game.step(600);  // ten seconds of play: coins, hits
        game.reloadGame();
        game.step(30);
        AudioSystem* audio = AudioSystem::of(game.engine());
        run.played = audio->played();
        run.deviceOpen = audio->deviceOpen();
        run.sdlAudio = SDL_WasInit(SDL_INIT_AUDIO) != 0;
        return run;
    };
    const Run silent = play("");
    const Run heard = play("dummy");
    EXPECT_FALSE(silent.deviceOpen);
    EXPECT_FALSE(silent.sdlAudio);
    EXPECT_TRUE(heard.deviceOpen);
    EXPECT_TRUE(heard.sdlAudio);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the device closes with the game that opened it";
    ASSERT_GT(silent.played.size(), 3u);
    ASSERT_EQ(silent.played.size(), heard.played.size());
    for (size_t i = 0; i < silent.played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(silent.played[i].clip, heard.played[i].clip);
        EXPECT_EQ(silent.played[i].source, heard.played[i].source);
        EXPECT_FLOAT_EQ(silent.played[i].volume, heard.played[i].volume);
        EXPECT_DOUBLE_EQ(silent.played[i].timeSec, heard.played[i].timeSec);
        EXPECT_EQ(silent.played[i].loop, heard.played[i].loop);
    }
}

}  // namespace
}  // namespace tq::test
