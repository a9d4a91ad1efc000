#include "platform/audio/Audio.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/audio/SoundCache.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

namespace tq {
namespace {

constexpr int kMixChannels = 2;
// About 11 ms at 48 kHz: effects answer a touch at once, and closing the device (every
// test game does) waits for no more than a couple of buffers.
constexpr int kMixBufferFrames = 512;
// The dummy driver (no sound card) mixes into nothing: a short buffer costs nothing there, and
// closing the device waits two buffers for the mix to drain.
constexpr int kDummyMixBufferFrames = 128;
// Sounds at once. A fast headless run piles up sounds that the device plays in real time,
// so the set is fixed and the oldest one-shot gives way (loops never do): mixing stays cheap.
constexpr int kChannelCount = AudioSystem::kMaxSounds;
constexpr float kLimiterCeiling = 0.98f;
constexpr float kLimiterReleaseSec = 0.12f;
// A loop's first sample sits mid-phrase (the loop is seamless), so a fresh start fades in.
constexpr int kLoopFadeInMs = 40;
constexpr int kStopFadeMs = 25;
// Music nobody picked up after a scene change goes away gently.
constexpr int kOrphanFadeMs = 300;

int toMixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

// The mixer is one per process (SDL_mixer keeps global state), so the device is shared by
// every AudioSystem alive, opened by the first and closed by the last.
struct SharedDevice {
    std::mutex mutex;
    int users = 0;
    bool open = false;
    std::string driver;
    int rateHz = 0;
    int channels = 0;
    Uint16 format = 0;
    uint64_t nextSerial = 1;
    // Which play last started on each mixer channel, and whether it loops (main thread only).
    std::array<uint64_t, kChannelCount> serials{};
    std::array<bool, kChannelCount> loops{};
    // Fade-in ramps, read by the mixing thread. Written only while the channel is idle,
    // before the play that the mixer's lock publishes.
    struct Ramp {
        int doneFrames = 0;
        int totalFrames = 0;
    };
    std::array<Ramp, kChannelCount> ramps{};
    synth::PeakLimiter limiter;

    static SharedDevice& get() {
        static SharedDevice device;
        return device;
    }
};

void SDLCALL limitMix(void* udata, Uint8* stream, int len) {
    auto* d = static_cast<SharedDevice*>(udata);
    if (d->format != AUDIO_F32SYS || d->channels <= 0 || len <= 0) return;
    const size_t frames = static_cast<size_t>(len) / (sizeof(float) * static_cast<size_t>(d->channels));
    d->limiter.process(reinterpret_cast<float*>(stream), frames, d->channels);
}

void SDLCALL fadeInEffect(int chan, void* stream, int len, void* udata) {
    auto* d = static_cast<SharedDevice*>(udata);
    if (chan < 0 || chan >= kChannelCount || d->format != AUDIO_F32SYS || d->channels <= 0) return;
    SharedDevice::Ramp& r = d->ramps[static_cast<size_t>(chan)];
    if (r.doneFrames >= r.totalFrames) return;
    auto* samples = static_cast<float*>(stream);
    const int frames = len / static_cast<int>(sizeof(float)) / d->channels;
    for (int f = 0; f < frames && r.doneFrames < r.totalFrames; ++f, ++r.doneFrames) {
        const float g = static_cast<float>(r.doneFrames) / static_cast<float>(r.totalFrames);
        for (int c = 0; c < d->channels; ++c) samples[f * d->channels + c] *= g;
    }
}

// Opens the shared device for one more user; on failure says why.
bool acquireDevice(const std::string& driver, std::string& whyNot) {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard lock(d.mutex);
    if (d.open) {
        ++d.users;
        return true;
    }
    // At default priority, so SDL_AUDIODRIVER in the environment still wins.
    if (driver.empty())
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    else
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        whyNot = SDL_GetError();
        return false;
    }
    // No changes allowed: SDL converts to the hardware for us, and the mix stays in float,
    // which is what lets the limiter see (and tame) sums above full scale.
    const char* wanted = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const int bufferFrames = wanted && std::string_view(wanted) == "dummy" ? kDummyMixBufferFrames : kMixBufferFrames;
    if (Mix_OpenAudioDevice(synth::kSampleRateHz, AUDIO_F32SYS, kMixChannels, bufferFrames, nullptr, 0) != 0) {
        whyNot = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    d.rateHz = rate;
    d.channels = channels;
    d.format = format;
    const char* name = SDL_GetCurrentAudioDriver();
    d.driver = name ? name : "";
    Mix_AllocateChannels(kChannelCount);
    d.serials.fill(0);
    d.loops.fill(false);
    d.ramps.fill({});
    d.limiter = synth::PeakLimiter(kLimiterCeiling, kLimiterReleaseSec, rate);
    Mix_SetPostMix(limitMix, &d);
    d.open = true;
    d.users = 1;
    return true;
}

void releaseDevice() {
    SharedDevice& d = SharedDevice::get();
    std::lock_guard lock(d.mutex);
    if (!d.open || --d.users > 0) return;
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    d.open = false;
}

// A mixer channel for a new sound: an idle one, else the one of the oldest one-shot, which
// is cut; -1 when every channel holds a loop.
int takeChannel() {
    SharedDevice& d = SharedDevice::get();
    int oldest = -1;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (!Mix_Playing(ch)) return ch;
        const size_t i = static_cast<size_t>(ch);
        if (!d.loops[i] && (oldest < 0 || d.serials[i] < d.serials[static_cast<size_t>(oldest)])) oldest = ch;
    }
    if (oldest >= 0) Mix_HaltChannel(oldest);
    return oldest;
}

}  // namespace

// A clip with its samples in the device's format.
struct AudioSystem::ClipData {
    AudioClip clip;
    std::vector<uint8_t> deviceBytes;
    Mix_Chunk* chunk = nullptr;

    ClipData(std::string name, std::shared_ptr<const synth::Pcm> pcm) : clip(std::move(name), std::move(pcm)) {}
    ~ClipData() {
        // Freeing a chunk silences every channel that still plays it.
        if (chunk) Mix_FreeChunk(chunk);
    }
    ClipData(const ClipData&) = delete;
    ClipData& operator=(const ClipData&) = delete;

    bool prepared = false;

    void prepareForDevice() {
        prepared = true;
        const SharedDevice& d = SharedDevice::get();
        const synth::Pcm& pcm = clip.pcm();
        if (pcm.samples.empty()) return;
        if (d.format == AUDIO_F32SYS && d.rateHz == pcm.sampleRateHz) {
            // The usual case: mono to interleaved float, sample for sample.
            const size_t channels = static_cast<size_t>(d.channels);
            deviceBytes.resize(pcm.samples.size() * channels * sizeof(float));
            uint8_t* out = deviceBytes.data();
            for (float sample : pcm.samples)
                for (size_t c = 0; c < channels; ++c, out += sizeof(float)) std::memcpy(out, &sample, sizeof(float));
        } else {
            SDL_AudioStream* stream =
                SDL_NewAudioStream(AUDIO_F32SYS, 1, pcm.sampleRateHz, d.format, static_cast<Uint8>(d.channels), d.rateHz);
            if (!stream) return;
            SDL_AudioStreamPut(stream, pcm.samples.data(), static_cast<int>(pcm.samples.size() * sizeof(float)));
            SDL_AudioStreamFlush(stream);
            deviceBytes.resize(static_cast<size_t>(std::max(0, SDL_AudioStreamAvailable(stream))));
            const int got = SDL_AudioStreamGet(stream, deviceBytes.data(), static_cast<int>(deviceBytes.size()));
            deviceBytes.resize(static_cast<size_t>(std::max(0, got)));
            SDL_FreeAudioStream(stream);
        }
        if (!deviceBytes.empty()) chunk = Mix_QuickLoad_RAW(deviceBytes.data(), static_cast<Uint32>(deviceBytes.size()));
    }
};

AudioSystem::AudioSystem(Engine& engine, Options options) : engine_(engine), options_(std::move(options)) {
    if (options_.openDevice) {
        std::string whyNot;
        deviceOpen_ = acquireDevice(options_.driver, whyNot);
        if (deviceOpen_)
            driverName_ = SharedDevice::get().driver;
        else
            engine_.log().error("audio: no sound device (" + whyNot + "); the game plays silently");
    }
    engine_.addModule(this);
}

AudioSystem::~AudioSystem() {
    engine_.removeModule(this);
    clips_.clear();  // silences whatever still plays them
    if (deviceOpen_) releaseDevice();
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

int AudioSystem::deviceRateHz() const { return deviceOpen_ ? SharedDevice::get().rateHz : 0; }
int AudioSystem::deviceChannels() const { return deviceOpen_ ? SharedDevice::get().channels : 0; }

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
    if (deviceOpen_) data->prepareForDevice();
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
    if (deviceOpen_ && !data->prepared) const_cast<ClipData*>(data)->prepareForDevice();
    if (!deviceOpen_ || !data->chunk) return voice;

    if (loop) {
        // The same music left behind by the last scene carries on where it is.
        for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
            if (it->voice.clip == clipName && sounding(it->voice)) {
                voice.channel = it->voice.channel;
                voice.serial = it->voice.serial;
                orphans_.erase(it);
                Mix_Volume(voice.channel, toMixVolume(startVolume));
                return voice;
            }
        }
    }
    SharedDevice& d = SharedDevice::get();
    const int ch = takeChannel();
    if (ch < 0) {
        if (!busyLogged_) engine_.log().error("audio: every mixer channel holds a loop; \"" + clipName + "\" is not heard");
        busyLogged_ = true;
        return voice;
    }
    auto& ramp = d.ramps[static_cast<size_t>(ch)];
    ramp = {0, loop ? d.rateHz * kLoopFadeInMs / 1000 : 0};
    Mix_Volume(ch, toMixVolume(startVolume));
    if (loop) Mix_RegisterEffect(ch, fadeInEffect, nullptr, &d);
    if (Mix_PlayChannel(ch, data->chunk, loop ? -1 : 0) < 0) return voice;
    voice.channel = ch;
    voice.serial = d.nextSerial++;
    d.serials[static_cast<size_t>(ch)] = voice.serial;
    d.loops[static_cast<size_t>(ch)] = loop;
    return voice;
}

bool AudioSystem::sounding(const AudioVoice& voice) const {
    if (!deviceOpen_ || voice.channel < 0 || voice.channel >= kChannelCount) return false;
    const SharedDevice& d = SharedDevice::get();
    return d.serials[static_cast<size_t>(voice.channel)] == voice.serial && Mix_Playing(voice.channel) &&
           Mix_FadingChannel(voice.channel) != MIX_FADING_OUT;
}

void AudioSystem::setVolume(const AudioVoice& voice, float volume) const {
    if (sounding(voice)) Mix_Volume(voice.channel, toMixVolume(volume * voice.volumeScale));
}

void AudioSystem::stop(const AudioVoice& voice, int fadeMs) const {
    if (!sounding(voice)) return;
    // The mixer does not fade a channel at volume 0 (it would loop on, unheard): halt it.
    if (fadeMs <= 0 || Mix_Volume(voice.channel, -1) == 0)
        Mix_HaltChannel(voice.channel);
    else
        Mix_FadeOutChannel(voice.channel, fadeMs);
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
        if (sounding(v)) volumes.push_back(static_cast<float>(Mix_Volume(v.channel, -1)) / MIX_MAX_VOLUME);
    return volumes;
}

int AudioSystem::liveSoundCount() const {
    if (!deviceOpen_) return 0;
    int count = 0;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        if (!Mix_Playing(ch) || Mix_FadingChannel(ch) == MIX_FADING_OUT) continue;
        const Mix_Chunk* chunk = Mix_GetChunk(ch);
        for (const auto& c : clips_)
            if (c->chunk && c->chunk == chunk) {
                ++count;
                break;
            }
    }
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
