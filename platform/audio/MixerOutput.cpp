// Today's sound output: SDL_mixer's device, mixing in float through a peak limiter.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/SoundSynth.h"

namespace tq {
namespace {

constexpr int kMixChannels = 2;
// About 11 ms at 48 kHz: effects answer a touch at once, and closing the device (every
// test game does) waits for no more than a couple of buffers.
constexpr int kMixBufferFrames = 512;
// The dummy driver (no sound card) mixes into nothing: a short buffer costs nothing there, and
// closing the device waits two buffers for the mix to drain.
constexpr int kDummyMixBufferFrames = 128;
// Sounds at once. A fast run piles up sounds that the device plays in real time, so the set
// is fixed and the oldest one-shot gives way (loops never do): mixing stays cheap.
constexpr int kChannelCount = AudioSystem::kMaxSounds;
constexpr float kLimiterCeiling = 0.98f;
constexpr float kLimiterReleaseSec = 0.12f;

int toMixVolume(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); }

// The mixer is one per process (SDL_mixer keeps global state), so the device is shared by
// every AudioSystem alive, opened by the first and closed by the last.
struct SharedDevice {
    std::mutex mutex;
    int users = 0;
    bool open = false;
    // The sound subsystem left up after a device failed to open, and the driver it was asked
    // for. Closing it then waits for SDL's device-watching thread (up to 100 ms on a machine
    // with no sound card), so it stays up for a later try with the same driver.
    bool parked = false;
    std::string parkedFor;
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
    // SDL_AUDIODRIVER in the environment wins over ours, so it is part of what was asked for.
    const char* fromEnv = std::getenv("SDL_AUDIODRIVER");
    const std::string asked = driver + '\n' + (fromEnv ? fromEnv : "");
    if (d.parked && d.parkedFor != asked) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        d.parked = false;
    }
    if (!d.parked) {
        // At default priority, so SDL_AUDIODRIVER in the environment still wins.
        if (driver.empty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        else
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_DEFAULT);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            whyNot = SDL_GetError();
            return false;
        }
    }
    d.parked = false;
    // No changes allowed: SDL converts to the hardware for us, and the mix stays in float,
    // which is what lets the limiter see (and tame) sums above full scale.
    const char* wanted = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const int bufferFrames = wanted && std::string_view(wanted) == "dummy" ? kDummyMixBufferFrames : kMixBufferFrames;
    if (Mix_OpenAudioDevice(synth::kSampleRateHz, AUDIO_F32SYS, kMixChannels, bufferFrames, nullptr, 0) != 0) {
        whyNot = Mix_GetError();
        d.parked = true;
        d.parkedFor = asked;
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

// A clip as the mixer plays it: the device's bytes and the chunk over them.
class MixerClip final : public OutputClip {
public:
    explicit MixerClip(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        chunk_ = Mix_QuickLoad_RAW(bytes_.data(), static_cast<Uint32>(bytes_.size()));
    }
    // Freeing a chunk silences every channel that still plays it.
    ~MixerClip() override {
        if (chunk_) Mix_FreeChunk(chunk_);
    }
    MixerClip(const MixerClip&) = delete;
    MixerClip& operator=(const MixerClip&) = delete;

    Mix_Chunk* chunk() const { return chunk_; }

private:
    std::vector<uint8_t> bytes_;
    Mix_Chunk* chunk_ = nullptr;
};

class MixerOutput final : public AudioOutput {
public:
    MixerOutput() : driver_(SharedDevice::get().driver) {}
    ~MixerOutput() override { releaseDevice(); }
    MixerOutput(const MixerOutput&) = delete;
    MixerOutput& operator=(const MixerOutput&) = delete;

    const std::string& driverName() const override { return driver_; }
    int rateHz() const override { return SharedDevice::get().rateHz; }
    int channels() const override { return SharedDevice::get().channels; }

    std::unique_ptr<OutputClip> prepare(const synth::Pcm& pcm) override {
        const SharedDevice& d = SharedDevice::get();
        if (pcm.samples.empty()) return nullptr;
        std::vector<uint8_t> bytes;
        if (d.format == AUDIO_F32SYS && d.rateHz == pcm.sampleRateHz) {
            // The usual case: mono to interleaved float, sample for sample.
            const size_t channels = static_cast<size_t>(d.channels);
            bytes.resize(pcm.samples.size() * channels * sizeof(float));
            uint8_t* out = bytes.data();
            for (float sample : pcm.samples)
                for (size_t c = 0; c < channels; ++c, out += sizeof(float)) std::memcpy(out, &sample, sizeof(float));
        } else {
            SDL_AudioStream* stream =
                SDL_NewAudioStream(AUDIO_F32SYS, 1, pcm.sampleRateHz, d.format, static_cast<Uint8>(d.channels), d.rateHz);
            if (!stream) return nullptr;
            SDL_AudioStreamPut(stream, pcm.samples.data(), static_cast<int>(pcm.samples.size() * sizeof(float)));
            SDL_AudioStreamFlush(stream);
            bytes.resize(static_cast<size_t>(std::max(0, SDL_AudioStreamAvailable(stream))));
            const int got = SDL_AudioStreamGet(stream, bytes.data(), static_cast<int>(bytes.size()));
            bytes.resize(static_cast<size_t>(std::max(0, got)));
            SDL_FreeAudioStream(stream);
        }
        if (bytes.empty()) return nullptr;
        auto clip = std::make_unique<MixerClip>(std::move(bytes));
        if (!clip->chunk()) return nullptr;
        return clip;
    }

    Start start(const OutputClip& clip, float volume, bool loop, int fadeInMs, OutputPlay& play) override {
        SharedDevice& d = SharedDevice::get();
        const int ch = takeChannel();
        if (ch < 0) return Start::Busy;
        auto& ramp = d.ramps[static_cast<size_t>(ch)];
        ramp = {0, loop ? d.rateHz * fadeInMs / 1000 : 0};
        Mix_Volume(ch, toMixVolume(volume));
        if (loop) Mix_RegisterEffect(ch, fadeInEffect, nullptr, &d);
        if (Mix_PlayChannel(ch, static_cast<const MixerClip&>(clip).chunk(), loop ? -1 : 0) < 0) return Start::Failed;
        play.channel = ch;
        play.serial = d.nextSerial++;
        d.serials[static_cast<size_t>(ch)] = play.serial;
        d.loops[static_cast<size_t>(ch)] = loop;
        return Start::Started;
    }

    bool sounding(const OutputPlay& play) const override {
        if (play.channel < 0 || play.channel >= kChannelCount) return false;
        const SharedDevice& d = SharedDevice::get();
        return d.serials[static_cast<size_t>(play.channel)] == play.serial && Mix_Playing(play.channel) &&
               Mix_FadingChannel(play.channel) != MIX_FADING_OUT;
    }

    float volume(const OutputPlay& play) const override {
        return static_cast<float>(Mix_Volume(play.channel, -1)) / MIX_MAX_VOLUME;
    }

    void setVolume(const OutputPlay& play, float volume) override { Mix_Volume(play.channel, toMixVolume(volume)); }

    void stop(const OutputPlay& play, int fadeMs) override {
        // The mixer does not fade a channel at volume 0 (it would loop on, unheard): halt it.
        if (fadeMs <= 0 || Mix_Volume(play.channel, -1) == 0)
            Mix_HaltChannel(play.channel);
        else
            Mix_FadeOutChannel(play.channel, fadeMs);
    }

    int soundingCount(const OutputClip& clip) const override {
        const Mix_Chunk* chunk = static_cast<const MixerClip&>(clip).chunk();
        int count = 0;
        for (int ch = 0; ch < kChannelCount; ++ch)
            if (Mix_Playing(ch) && Mix_FadingChannel(ch) != MIX_FADING_OUT && Mix_GetChunk(ch) == chunk) ++count;
        return count;
    }

private:
    std::string driver_;
};

}  // namespace

std::unique_ptr<AudioOutput> openMixerOutput(const std::string& driver, std::string& whyNot) {
    if (!acquireDevice(driver, whyNot)) return nullptr;
    return std::make_unique<MixerOutput>();
}

}  // namespace tq
