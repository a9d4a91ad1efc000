#pragma once
// The scene's one sound-effect player and volume keeper. Every effect goes through its own
// audio source; the music plays on the source of the object named "Main Camera". Two
// sliders set the music and the effects volume, and both are stored as preference floats:
// slider -> audio source -> preference, and back into the sliders on the next scene start.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class AudioSource;
class Slider;

class SoundManager : public Component {
public:
    // The scene's sound manager; the first one created wins.
    static inline Ref<SoundManager> Instance;
    // The object whose audio source plays the music.
    static constexpr const char* kMusicObjectName = "Main Camera";

    // Effects source: the one on this object (added when the scene gave none).
    Ref<AudioSource> audioSource;
    // Music source: the one on "Main Camera".
    Ref<AudioSource> bgAudioSource;
    // Clip names. One of each list is drawn at random per use.
    std::vector<std::string> HitSFX;
    std::vector<std::string> LevelCompleteSFX;
    std::string RandomUnlock;
    std::string shuffleSound;
    std::string tapReward;
    std::string BombSFX;
    std::string CoinSFX;
    // Values 0..1.
    Ref<Slider> volumeSlider;
    Ref<Slider> soundEffectVolumeSlider;

    // Plays a clip once on the effects source at its volume, over whatever it already plays.
    void PlaySFX(const std::string& audioClip);
    // "" for an empty list.
    std::string GetRandomHitSFX();
    std::string GetRandomLevelCompleteSFX();
    // Slider -> source -> "volume".
    void SetVolume();
    // Slider -> source -> "soundEffectVolume".
    void SetSoundEffectVolume();

    // Clips PlaySFX was asked for in this scene, oldest first.
    std::vector<std::string> playedSFX;

    std::string_view typeName() const override { return "SoundManager"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onCreate() override;
    void onStart() override;

private:
    std::string randomOf(const std::vector<std::string>& clips);
};

}  // namespace tq
