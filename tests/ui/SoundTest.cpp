// The sound manager on the shipped scene: effects through its own source, the volume sliders
// and what they store, and the random clip choices.
#include <set>
#include <stdexcept>

#include "platform/audio/Audio.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"
#include "ui/SoundManager.h"
#include "ui/UiFixture.h"

namespace tq::test {
namespace {

class Sound : public UiTest {
protected:
    SoundManager& sound() { return *SoundManager::Instance; }
    AudioSystem& audio() {
        AudioSystem* a = AudioSystem::of(game->engine());
        if (!a) throw std::runtime_error("the game has no audio system");
        return *a;
    }
    Slider& slider(const char* name) { return *object(name)->getComponent<Slider>(); }
    AudioSource& music() { return *object("Main Camera")->getComponent<AudioSource>(); }
    AudioSource& effects() { return *object("Sound Manager")->getComponent<AudioSource>(); }
};

TEST_F(Sound, SourcesAreTheOwnObjectsAndTheMainCameras) {
    start();
    EXPECT_EQ(sound().audioSource.get(), &effects());
    EXPECT_EQ(sound().bgAudioSource.get(), &music());
    EXPECT_NE(sound().audioSource.get(), sound().bgAudioSource.get());
}

TEST_F(Sound, EveryClipTheManagerNamesExists) {
    start();
    std::vector<std::string> names = sound().HitSFX;
    names.insert(names.end(), sound().LevelCompleteSFX.begin(), sound().LevelCompleteSFX.end());
    for (const std::string* n : {&sound().RandomUnlock, &sound().shuffleSound, &sound().tapReward, &sound().BombSFX,
                                 &sound().CoinSFX})
        names.push_back(*n);
    EXPECT_EQ(names.size(), 9u);
    for (const std::string& n : names) EXPECT_NE(audio().clip(n), nullptr) << "no clip \"" << n << "\"";
}

TEST_F(Sound, SlidersSetTheSourcesAndStoreWhatTheyAccepted) {
    start();
    // The binding in the scene, as a finger on the slider would do it.
    slider("Music Slider").setValue(0.3f);
    EXPECT_FLOAT_EQ(music().volume(), 0.3f);
    EXPECT_FLOAT_EQ(game->prefs().getFloat(keys::kVolume, -1), 0.3f);
    EXPECT_FALSE(game->prefs().hasKey(keys::kSoundEffectVolume)) << "the effects volume is left alone";
    EXPECT_FLOAT_EQ(effects().volume(), 1.0f);

    slider("Effects Slider").setValue(0.45f);
    EXPECT_FLOAT_EQ(effects().volume(), 0.45f);
    EXPECT_FLOAT_EQ(game->prefs().getFloat(keys::kSoundEffectVolume, -1), 0.45f);
    EXPECT_FLOAT_EQ(music().volume(), 0.3f);

    // Effects play at the effects volume.
    audio().clearPlayed();
    sound().PlaySFX(sound().CoinSFX);
    ASSERT_EQ(audio().played().size(), 1u);
    EXPECT_FLOAT_EQ(audio().played()[0].volume, 0.45f);

    // A slider pushed past its range: the source and the store hold the clamped value.
    slider("Music Slider").setValue(7.0f);
    EXPECT_FLOAT_EQ(game->prefs().getFloat(keys::kVolume, -1), 1.0f);
}

TEST_F(Sound, NextStartPutsTheStoredVolumesIntoTheSlidersAndThroughThemIntoTheSources) {
    start();
    slider("Music Slider").setValue(0.25f);
    slider("Effects Slider").setValue(0.75f);
    game->reloadGame();
    EXPECT_FLOAT_EQ(slider("Music Slider").value(), 0.25f);
    EXPECT_FLOAT_EQ(slider("Effects Slider").value(), 0.75f);
    EXPECT_FLOAT_EQ(music().volume(), 0.25f);
    EXPECT_FLOAT_EQ(effects().volume(), 0.75f);
    EXPECT_FLOAT_EQ(game->prefs().getFloat(keys::kVolume, -1), 0.25f);
    EXPECT_FLOAT_EQ(game->prefs().getFloat(keys::kSoundEffectVolume, -1), 0.75f);
}

TEST_F(Sound, FirstStartKeepsTheSceneVolumesAndStoresNothing) {
    // A missing key leaves the slider at its scene value, which matches its source: a first
    // start is neither silent nor shows a slider at 0 over playing music.
    start();
    EXPECT_FALSE(game->prefs().hasKey(keys::kVolume));
    EXPECT_FALSE(game->prefs().hasKey(keys::kSoundEffectVolume));
    EXPECT_GT(music().volume(), 0.0f) << "a first start is not silent";
    EXPECT_GT(effects().volume(), 0.0f);
    EXPECT_FLOAT_EQ(slider("Music Slider").value(), music().volume()) << "the slider shows what plays";
    EXPECT_FLOAT_EQ(slider("Effects Slider").value(), effects().volume());
}

TEST_F(Sound, StoredZeroIsRestoredAsSilence) {
    start({{keys::kDomainId, 3}});
    game->prefs().setFloat(keys::kVolume, 0.0f);
    game->prefs().setFloat(keys::kSoundEffectVolume, 0.0f);
    game->reloadGame();
    EXPECT_FLOAT_EQ(music().volume(), 0.0f);
    EXPECT_FLOAT_EQ(effects().volume(), 0.0f);
}

TEST_F(Sound, StoredVolumesAreTheOnesTheMusicStartsWith) {
    // The music's first sound is at the stored volume, not at the scene's for a frame.
    dir = std::make_unique<TempDir>();
    // On a device (a headless game opens none), so that the mixer's own volume can be read.
    game = std::make_unique<GameHarness>(dir->path(), [](RunOptions& o) { o.audioDriver = "dummy"; });
    game->prefs().setInt(keys::kDomainId, 3);
    game->prefs().setFloat(keys::kVolume, 0.2f);
    game->prefs().commit();
    game->bootToGame();
    const PlayedSound* first = nullptr;
    for (const PlayedSound& p : audio().played())
        if (p.source == "Main Camera" && !first) first = &p;
    ASSERT_NE(first, nullptr) << "no music";
    EXPECT_EQ(first->clip, "music-loop");
    EXPECT_FLOAT_EQ(first->volume, 0.2f);
    EXPECT_FLOAT_EQ(music().volume(), 0.2f);
    // The mixer keeps volumes in 128 steps.
    const std::vector<float> live = audio().liveVolumes(music());
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NEAR(live[0], 0.2f, 1.0f / 128);
}

TEST_F(Sound, TwoEffectsInOneFrameBothPlayOnTheEffectsSource) {
    start();
    audio().clearPlayed();
    sound().PlaySFX(sound().CoinSFX);
    sound().PlaySFX(sound().BombSFX);
    ASSERT_EQ(audio().played().size(), 2u);
    for (const PlayedSound& p : audio().played()) {
        EXPECT_EQ(p.source, "Sound Manager");
        EXPECT_TRUE(p.oneShot);
    }
    EXPECT_EQ(audio().played()[0].clip, "coin");
    EXPECT_EQ(audio().played()[1].clip, "bomb");
    EXPECT_EQ(audio().played()[0].timeSec, audio().played()[1].timeSec);
}

TEST_F(Sound, WinsDrawEveryLevelCompleteClipAndHitsTheOneHitClip) {
    start();
    audio().clearPlayed();
    std::set<std::string> drawn;
    for (int i = 0; i < 40; ++i) {
        gm().GameOver_Passed();
        ASSERT_FALSE(audio().played().empty());
        drawn.insert(audio().played().back().clip);
        EXPECT_EQ(audio().played().back().source, "Sound Manager");
    }
    EXPECT_EQ(drawn, (std::set<std::string>{"level-complete-1", "level-complete-2", "level-complete-3"}));
    EXPECT_EQ(sound().HitSFX.size(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sound().GetRandomHitSFX(), "obstacle-hit");
}

TEST_F(Sound, EmptyClipListsGiveNoClipAndPlayNothing) {
    start();
    sound().LevelCompleteSFX.clear();
    audio().clearPlayed();
    EXPECT_EQ(sound().GetRandomLevelCompleteSFX(), "");
    sound().PlaySFX(sound().GetRandomLevelCompleteSFX());
    EXPECT_TRUE(audio().played().empty());
}

}  // namespace
}  // namespace tq::test
