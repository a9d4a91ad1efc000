#include "ui/SoundManager.h"

#include "game/PrefKeys.h"
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/storage/Preferences.h"
#include "platform/ui/Ui.h"

namespace tq {

void SoundManager::fields(FieldReader& f) {
    f.field("HitSFX", HitSFX);
    f.field("LevelCompleteSFX", LevelCompleteSFX);
    f.field("RandomUnlock", RandomUnlock);
    f.field("shuffleSound", shuffleSound);
    f.field("tapReward", tapReward);
    f.field("BombSFX", BombSFX);
    f.field("CoinSFX", CoinSFX);
    f.field("volumeSlider", volumeSlider);
    f.field("soundEffectVolumeSlider", soundEffectVolumeSlider);
}

bool SoundManager::callAction(std::string_view op, float) {
    if (op == "SetVolume") SetVolume();
    else if (op == "SetSoundEffectVolume") SetSoundEffectVolume();
    else return false;
    return true;
}

void SoundManager::onCreate() {
    if (!Instance) Instance = this;
}

void SoundManager::onStart() {
    audioSource = object().getComponent<AudioSource>();
    // The effects need a source of their own; a scene that forgot it still gets one.
    if (!audioSource) audioSource = object().addComponent<AudioSource>();
    SceneObject* camera = scene().find(kMusicObjectName);
    bgAudioSource = camera ? camera->getComponent<AudioSource>() : nullptr;
    if (!bgAudioSource)
        engine().log().error(std::string("SoundManager: no audio source on \"") + kMusicObjectName +
                             "\"; the music volume cannot be set");
    // The sliders get the stored values; the sources follow through the sliders' change
    // notification. Before anything was stored a slider keeps its scene value rather than
    // dropping to 0, which would mute a first start.
    Preferences& prefs = engine().prefs();
    if (volumeSlider) volumeSlider->setValue(prefs.getFloat(keys::kVolume, volumeSlider->value()));
    if (soundEffectVolumeSlider)
        soundEffectVolumeSlider->setValue(prefs.getFloat(keys::kSoundEffectVolume, soundEffectVolumeSlider->value()));
    // A stored value equal to the slider's scene value sends no change notification, and the
    // source would keep its own scene volume: the sources take the sliders' values here, before
    // the music starts (this component starts before any audio source).
    if (volumeSlider && bgAudioSource) bgAudioSource->setVolume(volumeSlider->value());
    if (soundEffectVolumeSlider && audioSource) audioSource->setVolume(soundEffectVolumeSlider->value());
}

void SoundManager::PlaySFX(const std::string& audioClip) {
    if (audioClip.empty()) return;
    playedSFX.push_back(audioClip);
    // A sound asked for before the first frame still finds the object's source.
    if (!audioSource) audioSource = object().getComponent<AudioSource>();
    if (audioSource) audioSource->playOneShot(audioClip);
}

std::string SoundManager::randomOf(const std::vector<std::string>& clips) {
    if (clips.empty()) return {};
    const int i = engine().random().range(0, static_cast<int>(clips.size()));
    return clips[static_cast<size_t>(i)];
}

std::string SoundManager::GetRandomHitSFX() { return randomOf(HitSFX); }

std::string SoundManager::GetRandomLevelCompleteSFX() { return randomOf(LevelCompleteSFX); }

void SoundManager::SetVolume() {
    if (!volumeSlider || !bgAudioSource) return;
    bgAudioSource->setVolume(volumeSlider->value());
    // What the source accepted, not what the slider asked for.
    engine().prefs().setFloat(keys::kVolume, bgAudioSource->volume());
}

void SoundManager::SetSoundEffectVolume() {
    if (!soundEffectVolumeSlider || !audioSource) return;
    audioSource->setVolume(soundEffectVolumeSlider->value());
    engine().prefs().setFloat(keys::kSoundEffectVolume, audioSource->volume());
}

}  // namespace tq
