#include "platform/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/SoundCache.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

namespace tq {
namespace {

// A loop's first sample sits mid-phrase (the loop is seamless), so a fresh start fades in.
constexpr int kLoopFadeInMs = 40;
constexpr int kStopFadeMs = 25;
// Music nobody picked up after a scene change goes away gently.
constexpr int kOrphanFadeMs = 300;

}  // namespace

// A clip, and what the output made of it on first play.
struct AudioSystem::ClipData {
    AudioClip clip;
    std::unique_ptr<OutputClip> onDevice;  // nullptr until prepared, or when empty
    bool prepared = false;

    ClipData(std::string name, std::shared_ptr<const synth::Pcm> pcm) : clip(std::move(name), std::move(pcm)) {}
};

AudioSystem::AudioSystem(Engine& engine, Options options) : engine_(engine), options_(std::move(options)) {
    if (options_.openDevice) {
        std::string whyNot;
        output_ = openMixerOutput(options_.driver, whyNot);
        if (output_)
            driverName_ = output_->driverName();
        else
            engine_.log().error("audio: no sound device (" + whyNot + "); the game plays silently");
    }
    engine_.addModule(this);
}

AudioSystem::~AudioSystem() {
    engine_.removeModule(this);
    clips_.clear();  // silences whatever still plays them, while the output is there
    output_.reset();
}

bool AudioSystem::deviceOpen() const { return output_ != nullptr; }

void AudioSystem::prepare(const ClipData& data) const {
    auto& d = const_cast<ClipData&>(data);
    d.prepared = true;
    d.onDevice = output_->prepare(d.clip.pcm());
}

void AudioSystem::loadSounds() const {
    // On first use, and from the data folder's cache when it holds them. (On this thread: a
    // worker would make the process unsafe to fork while it allocates.)
    if (soundsLoaded_) return;
    soundsLoaded_ = true;
    const auto sounds = synth::loadGameSounds(options_.soundCacheDir, &engine_.log());
    for (const synth::NamedPcm& sound : *sounds) {
        // Converted for the device when first played.
        clips_.push_back(std::make_unique<ClipData>(sound.name, sound.pcm));
    }
}

AudioSystem* AudioSystem::of(Engine& engine) {
    for (EngineModule* m : engine.modules())
        if (auto* audio = dynamic_cast<AudioSystem*>(m)) return audio;
    return nullptr;
}

int AudioSystem::deviceRateHz() const { return output_ ? output_->rateHz() : 0; }
int AudioSystem::deviceChannels() const { return output_ ? output_->channels() : 0; }

const AudioSystem::ClipData* AudioSystem::clipData(std::string_view name) const {
    loadSounds();
    for (const auto& c : clips_)
        if (c->clip.name() == name) return c.get();
    return nullptr;
}

const AudioClip* AudioSystem::clip(std::string_view name) const {
    const ClipData* c = clipData(name);
    return c ? &c->clip : nullptr;
}

void AudioSystem::addClip(std::string name, synth::Pcm pcm) {
    loadSounds();
    auto data = std::make_unique<ClipData>(name, std::make_shared<const synth::Pcm>(std::move(pcm)));
    if (output_) prepare(*data);
    for (auto& c : clips_) {
        if (c->clip.name() == name) {
            c = std::move(data);
            return;
        }
    }
    clips_.push_back(std::move(data));
}

std::vector<std::string> AudioSystem::clipNames() const {
    loadSounds();
    std::vector<std::string> names;
    for (const auto& c : clips_) names.push_back(c->clip.name());
    return names;
}

double AudioSystem::unscaledNow() const { return engine_.clock().unscaledTimeSec; }

AudioVoice AudioSystem::start(const AudioSource& source, const std::string& clipName, float volume,
                              float volumeScale, bool loop, bool oneShot) {
    AudioVoice voice;
    const ClipData* data = clipData(clipName);
    if (!data) {
        if (std::find(missingLogged_.begin(), missingLogged_.end(), clipName) == missingLogged_.end()) {
            missingLogged_.push_back(clipName);
            engine_.log().error("audio: no clip named \"" + clipName + "\" (" + source.object().name() + ")");
        }
        return voice;
    }
    const float startVolume = std::clamp(volume * volumeScale, 0.0f, 1.0f);
    played_.push_back({clipName, source.object().name(), startVolume, engine_.clock().timeSec, oneShot, loop});
    if (played_.size() > keepLimit_) {
        // Drop a tenth at once, so a long run does not shift the list on every sound.
        const size_t keep = keepLimit_ - keepLimit_ / 10;
        played_.erase(played_.begin(), played_.end() - static_cast<std::ptrdiff_t>(keep));
    }

    voice.clip = clipName;
    voice.volumeScale = volumeScale;
    voice.loop = loop;
    voice.oneShot = oneShot;
    voice.endsAtSec = loop ? std::numeric_limits<double>::infinity() : unscaledNow() + data->clip.lengthSec();
    if (output_ && !data->prepared) prepare(*data);
    if (!output_ || !data->onDevice) return voice;

    if (loop) {
        // The same music left behind by the last scene carries on where it is.
        for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
            if (it->voice.clip == clipName && sounding(it->voice)) {
                voice.channel = it->voice.channel;
                voice.serial = it->voice.serial;
                orphans_.erase(it);
                output_->setVolume({voice.channel, voice.serial}, startVolume);
                return voice;
            }
        }
    }
    OutputPlay play;
    const AudioOutput::Start started = output_->start(*data->onDevice, startVolume, loop, kLoopFadeInMs, play);
    if (started == AudioOutput::Start::Busy) {
        if (!busyLogged_) engine_.log().error("audio: every mixer channel holds a loop; \"" + clipName + "\" is not heard");
        busyLogged_ = true;
    }
    if (started != AudioOutput::Start::Started) return voice;
    voice.channel = play.channel;
    voice.serial = play.serial;
    return voice;
}

bool AudioSystem::sounding(const AudioVoice& voice) const {
    return output_ && voice.channel >= 0 && output_->sounding({voice.channel, voice.serial});
}

void AudioSystem::setVolume(const AudioVoice& voice, float volume) const {
    if (sounding(voice)) output_->setVolume({voice.channel, voice.serial}, volume * voice.volumeScale);
}

void AudioSystem::stop(const AudioVoice& voice, int fadeMs) const {
    if (sounding(voice)) output_->stop({voice.channel, voice.serial}, fadeMs);
}

void AudioSystem::release(const AudioVoice& voice) {
    if (voice.loop && sounding(voice)) orphans_.push_back({voice, engine_.clock().frameCount});
}

void AudioSystem::endFrame() {
    const uint64_t frame = engine_.clock().frameCount;
    std::erase_if(orphans_, [&](const Orphan& o) {
        // Released during frame N, a reloaded scene starts its sources in frame N + 1.
        if (frame <= o.frame + 1) return false;
        stop(o.voice, kOrphanFadeMs);
        return true;
    });
}

std::vector<float> AudioSystem::liveVolumes(const AudioSource& source) const {
    std::vector<float> volumes;
    for (const AudioVoice& v : source.voices())
        if (sounding(v)) volumes.push_back(output_->volume({v.channel, v.serial}));
    return volumes;
}

int AudioSystem::liveSoundCount() const {
    if (!output_) return 0;
    int count = 0;
    for (const auto& c : clips_)
        if (c->onDevice) count += output_->soundingCount(*c->onDevice);
    return count;
}

// ---- AudioSource ----------------------------------------------------------------------

void AudioSource::fields(FieldReader& f) {
    f.field("clip", clip);
    f.field("volume", volume_);
    f.field("loop", loop);
    f.field("playOnStart", playOnStart);
    volume_ = std::clamp(volume_, 0.0f, 1.0f);
}

void AudioSource::setVolume(float volume) {
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    AudioSystem* audio = AudioSystem::of(engine());
    if (!audio) return;
    for (const AudioVoice& v : voices_) audio->setVolume(v, volume_);
}

void AudioSource::play() {
    AudioSystem* audio = AudioSystem::of(engine());
    if (!audio) return;
    // The previous play() of this source ends; its one-shots go on.
    std::erase_if(voices_, [&](const AudioVoice& v) {
        if (v.oneShot) return false;
        audio->stop(v, kStopFadeMs);
        return true;
    });
    prune();
    AudioVoice v = audio->start(*this, clip, volume_, 1.0f, loop, false);
    if (!v.clip.empty()) voices_.push_back(std::move(v));
}

void AudioSource::stop() {
    if (AudioSystem* audio = AudioSystem::of(engine()))
        for (const AudioVoice& v : voices_) audio->stop(v, kStopFadeMs);
    voices_.clear();
}

void AudioSource::playOneShot(const std::string& clipName, float volumeScale) {
    AudioSystem* audio = AudioSystem::of(engine());
    if (!audio) return;
    prune();
    const float scale = std::isnan(volumeScale) ? 0.0f : std::clamp(volumeScale, 0.0f, 1.0f);
    AudioVoice v = audio->start(*this, clipName, volume_, scale, false, true);
    if (!v.clip.empty()) voices_.push_back(std::move(v));
}

bool AudioSource::isPlaying() const {
    const double now = engine().clock().unscaledTimeSec;
    return std::any_of(voices_.begin(), voices_.end(), [now](const AudioVoice& v) { return now < v.endsAtSec; });
}

void AudioSource::prune() {
    const double now = engine().clock().unscaledTimeSec;
    std::erase_if(voices_, [now](const AudioVoice& v) { return now >= v.endsAtSec; });
}

void AudioSource::onStart() {
    if (playOnStart) play();
}

void AudioSource::onEnable() {
    if (playOnStart && started()) play();
}

void AudioSource::onDisable() {
    // One-shots finish on their own (a coin chime outlives its coin); music is handed to the
    // system, which keeps it for a source of the next scene or fades it out.
    if (AudioSystem* audio = AudioSystem::of(engine()))
        for (const AudioVoice& v : voices_) audio->release(v);
    voices_.clear();
}

}  // namespace tq
