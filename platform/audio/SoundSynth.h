#pragma once
// The game's sounds, made in code from numbers: a recipe of partials rendered to mono PCM
// by pure functions, so every sound builds from nothing and changes by editing a value.
// Also the limiter that keeps the final mix from clipping when sounds overlap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq::synth {

// Rate of every rendered sound and of the mix the audio device is asked for.
inline constexpr int kSampleRateHz = 48000;

enum class Wave {
    Sine,
    Triangle,
    // White noise through a one-pole low-pass whose cutoff glides like a pitch; its level is
    // evened out so that a gain of 1 is about as loud as a sine of gain 1.
    Noise,
};

// One voice of a sound. Its envelope starts and ends at exactly zero, so a partial never
// clicks: a raised-cosine rise over attackSec, then an exponential decay with time
// constant decaySec (0: holds), then a raised-cosine fall over the last releaseSec.
struct Partial {
    Wave wave = Wave::Sine;
    float startSec = 0.0f;   // from the start of the sound
    float lengthSec = 0.1f;  // whole length, release included
    float startHz = 440.0f;  // pitch (noise: cutoff) at the start,
    float endHz = 440.0f;    // gliding exponentially to this at the end
    float gain = 1.0f;
    float attackSec = 0.005f;
    float decaySec = 0.0f;
    float releaseSec = 0.01f;
    uint32_t seed = 1;  // noise only: the same seed gives the same noise
};

struct Recipe {
    float lengthSec = 0.5f;
    // Loudest sample after normalising (0..1). Effects sit high, the music well below them.
    float peak = 0.9f;
    // A loop is rendered circularly: whatever runs past the end sounds at the start, so the
    // loop point is seamless. A loop also has its mean removed (no DC offset).
    bool loop = false;
    std::vector<Partial> partials;
};

// Mono samples in [-1, 1].
struct Pcm {
    int sampleRateHz = kSampleRateHz;
    std::vector<float> samples;
    float lengthSec() const { return sampleRateHz > 0 ? static_cast<float>(samples.size()) / sampleRateHz : 0.0f; }
};

// Renders a recipe: partials summed (a loop wrapped and centred), then scaled so the
// loudest sample is recipe.peak. A one-off sound is made long enough for its last partial
// to finish, so it always ends on its envelopes' zero. Pure and repeatable.
Pcm render(const Recipe& recipe, int sampleRateHz = kSampleRateHz);

struct NamedRecipe {
    std::string name;
    Recipe recipe;
};
// The game's sounds: "coin", "obstacle-hit", "level-complete-1".."level-complete-3",
// "enemy-hit", "shuffle", "unlock", "shuffle-ball", "unlock-ball", "reward-tap", "bomb",
// "music-loop".
std::vector<NamedRecipe> gameSoundRecipes();

struct NamedPcm {
    std::string name;
    std::shared_ptr<const Pcm> pcm;
};
// gameSoundRecipes() rendered, once per process on first use (rendering is pure, so every
// game in the process shares the same samples). Safe to call from any thread.
const std::vector<NamedPcm>& gameSounds();

// Largest absolute sample (0 for none).
float peakOf(const std::vector<float>& samples);
// Arithmetic mean (0 for none).
float meanOf(const std::vector<float>& samples);

// A stereo-linked peak limiter for the final mix: instant attack, smooth release. Every
// output sample lies within +-ceiling however many sounds were summed into the input;
// input that stays under the ceiling passes unchanged.
class PeakLimiter {
public:
    explicit PeakLimiter(float ceiling = 0.98f, float releaseSec = 0.12f, int sampleRateHz = kSampleRateHz);
    // Limits interleaved frames in place.
    void process(float* samples, size_t frames, int channels);
    // Gain applied to the last frame (1: no limiting).
    float gain() const { return lastGain_; }
    float ceiling() const { return ceiling_; }
    void reset();

private:
    float ceiling_;
    float releasePerSample_;
    float envelope_ = 0.0f;
    float lastGain_ = 1.0f;
};

}  // namespace tq::synth
