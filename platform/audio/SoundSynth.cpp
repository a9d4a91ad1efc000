#include "platform/audio/SoundSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tq::synth {
namespace {

constexpr double kPi = std::numbers::pi;

// A sine table with linear interpolation: a music loop sums tens of partials over
// half a million samples, and this keeps start-up quick even in sanitizer builds.
constexpr int kTableSize = 4096;
const std::array<float, kTableSize + 1>& sineTable() {
    static const auto table = [] {
        std::array<float, kTableSize + 1> t{};
        for (int i = 0; i <= kTableSize; ++i) t[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * kPi * i / kTableSize));
        return t;
    }();
    return table;
}

// phase in cycles, [0, 1)
float sineAt(double phase) {
    const auto& t = sineTable();
    const double x = phase * kTableSize;
    const int i = static_cast<int>(x);
    const float f = static_cast<float>(x - i);
    return t[static_cast<size_t>(i)] + (t[static_cast<size_t>(i) + 1] - t[static_cast<size_t>(i)]) * f;
}

// Raised cosine 0 -> 1 over x in [0, 1]: 0.5 - 0.5 cos(pi x) = sin^2(pi x / 2).
double riseAt(double x) {
    const double v = sineAt(x * 0.25);
    return v * v;
}

// xorshift32: small, fast and the same everywhere.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;  // [-1, 1)
    }
};

int toSamples(float sec, int rate) { return static_cast<int>(std::lround(static_cast<double>(sec) * rate)); }

// Oscillators, one type per wave so the sample loop has no branch on the wave.
struct Phase {
    double phase = 0.0;
    double step;      // cycles per sample
    double stepGlide; // step multiplier per sample (exponential glide)
    double advance() {
        const double p = phase;
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
        step *= stepGlide;
        return p;
    }
};
struct SineOsc {
    Phase ph;
    float next() { return sineAt(ph.advance()); }
};
// A band-limited triangle: its first odd harmonics (1/k^2, alternating), each only while it
// stays under the Nyquist limit, so high notes do not alias into a metallic haze.
struct TriangleOsc {
    Phase ph;
    float next() {
        const double step = ph.step;
        const double p = ph.advance();
        constexpr double kNorm = 8.0 / (kPi * kPi);
        double v = sineAt(p);
        double sign = -1.0;
        for (int k = 3; k <= 9 && k * step < 0.45; k += 2, sign = -sign) {
            double hp = p * k;
            hp -= static_cast<int>(hp);
            v += sign * sineAt(hp) / (k * k);
        }
        return static_cast<float>(kNorm * v);
    }
};
struct NoiseOsc {
    Phase ph;  // only its step is used: cutoff / rate
    Noise noise;
    float lowpass = 0.0f;
    float next() {
        const double a = 1.0 - std::exp(-2.0 * kPi * ph.step);
        ph.step *= ph.stepGlide;
        lowpass += static_cast<float>(a) * (noise.next() - lowpass);
        // Filtered uniform noise has variance a/(2-a)/3; scale it to a sine's 1/2.
        return lowpass * static_cast<float>(std::sqrt(1.5 * (2.0 - a) / a));
    }
};

struct Shape {
    int length, attack, release;
    double decayStep;
    float gain;
};

// Attack, body and release as three runs; attack + release never exceed the length.
template <typename Osc>
void renderShape(Osc osc, const Shape& s, std::vector<float>& out, size_t at) {
    const size_t n = out.size();
    float* data = out.data();
    auto emit = [&](double env) {
        data[at] += static_cast<float>(s.gain * env) * osc.next();
        // Wraps a loop; a one-off sound is long enough never to get here before its end.
        if (++at == n) at = 0;
    };
    const double invAttack = 1.0 / s.attack;
    for (int i = 0; i < s.attack; ++i) emit(riseAt(i * invAttack));
    double level = 1.0;
    const int releaseFrom = s.length - s.release;
    for (int i = s.attack; i < releaseFrom; ++i) {
        emit(level);
        level *= s.decayStep;
    }
    const double invRelease = 1.0 / s.release;
    for (int i = releaseFrom; i < s.length; ++i) {
        emit(level * riseAt((s.length - 1 - i) * invRelease));
        level *= s.decayStep;
    }
}

void renderPartial(const Partial& p, std::vector<float>& out, bool loop, int rate) {
    const int length = toSamples(p.lengthSec, rate);
    if (length < 2 || out.empty() || p.gain == 0.0f) return;
    int attack = std::max(1, toSamples(p.attackSec, rate));
    int release = std::max(1, toSamples(p.releaseSec, rate));
    if (attack + release > length) {
        // Too short for its envelope: share the length out in proportion.
        const double k = static_cast<double>(length) / (attack + release);
        attack = std::max(1, static_cast<int>(attack * k));
        release = std::max(1, length - attack);
    }
    const double nyquist = 0.45 * rate;
    const double startHz = std::clamp(static_cast<double>(p.startHz), 1.0, nyquist);
    const double endHz = std::clamp(static_cast<double>(p.endHz), 1.0, nyquist);
    const Phase phase{0.0, startHz / rate, std::pow(endHz / startHz, 1.0 / (length - 1))};
    const double decayStep = p.decaySec > 0.0f ? std::exp(-1.0 / (static_cast<double>(p.decaySec) * rate)) : 1.0;
    const Shape shape{length, attack, release, decayStep, p.gain};
    size_t at = static_cast<size_t>(std::max(0, toSamples(p.startSec, rate)));
    if (loop) at %= out.size();
    switch (p.wave) {
        case Wave::Sine:
            renderShape(SineOsc{phase}, shape, out, at);
            break;
        case Wave::Triangle:
            renderShape(TriangleOsc{phase}, shape, out, at);
            break;
        case Wave::Noise:
            renderShape(NoiseOsc{phase, Noise(p.seed)}, shape, out, at);
            break;
    }
}

// ---- the game's sounds ---------------------------------------------------------------

Partial sine(float startSec, float lengthSec, float startHz, float endHz, float gain, float attackSec,
             float decaySec, float releaseSec) {
    return Partial{Wave::Sine, startSec, lengthSec, startHz, endHz, gain, attackSec, decaySec, releaseSec, 1};
}
Partial triangle(float startSec, float lengthSec, float hz, float gain, float attackSec, float decaySec,
                 float releaseSec) {
    return Partial{Wave::Triangle, startSec, lengthSec, hz, hz, gain, attackSec, decaySec, releaseSec, 1};
}
Partial noise(float startSec, float lengthSec, float startCutHz, float endCutHz, float gain, float attackSec,
              float decaySec, float releaseSec, uint32_t seed) {
    return Partial{Wave::Noise, startSec, lengthSec, startCutHz, endCutHz, gain, attackSec, decaySec, releaseSec, seed};
}

// Two sine blips, the second a fourth higher: the classic bright pickup.
Recipe coin() {
    Recipe r{0.32f, 0.85f, false, {}};
    for (auto [at, len, hz, decay] : {std::array<float, 4>{0.0f, 0.09f, 987.77f, 0.05f},
                                      std::array<float, 4>{0.075f, 0.24f, 1318.51f, 0.09f}}) {
        r.partials.push_back(sine(at, len, hz, hz * 1.03f, 1.0f, 0.002f, decay, 0.03f));
        r.partials.push_back(sine(at, len, hz * 2, hz * 2.06f, 0.18f, 0.002f, decay * 0.6f, 0.03f));
    }
    return r;
}

// A pitch-dropping sine body with a short bright noise click on top.
Recipe obstacleHit() {
    return Recipe{0.2f,
                  0.85f,
                  false,
                  {sine(0.0f, 0.18f, 170.0f, 55.0f, 1.0f, 0.002f, 0.05f, 0.04f),
                   noise(0.0f, 0.025f, 7000.0f, 3000.0f, 0.35f, 0.0006f, 0.005f, 0.008f, 11)}};
}

// Rising major arpeggio: triangle notes with a soft octave, the top note held.
Recipe arpeggio(std::initializer_list<float> notesHz, float stepSec) {
    Recipe r{0.0f, 0.8f, false, {}};
    const size_t count = notesHz.size();
    size_t i = 0;
    for (float hz : notesHz) {
        const bool last = ++i == count;
        const float at = stepSec * static_cast<float>(i - 1);
        const float len = last ? 0.75f : 0.35f;
        const float decay = last ? 0.35f : 0.16f;
        r.partials.push_back(triangle(at, len, hz, 0.7f, 0.004f, decay, last ? 0.25f : 0.08f));
        r.partials.push_back(sine(at, len, hz * 2, hz * 2, 0.25f, 0.004f, decay * 0.7f, last ? 0.25f : 0.08f));
        r.lengthSec = std::max(r.lengthSec, at + len);
    }
    return r;
}

// Low filtered noise falling in cutoff, under a sine that drops away.
Recipe enemyHit() {
    return Recipe{0.5f,
                  0.9f,
                  false,
                  {noise(0.0f, 0.45f, 1500.0f, 150.0f, 1.0f, 0.003f, 0.12f, 0.12f, 23),
                   sine(0.0f, 0.4f, 220.0f, 50.0f, 0.8f, 0.003f, 0.12f, 0.1f)}};
}

Recipe shuffle() {
    return Recipe{0.05f,
                  0.7f,
                  false,
                  {noise(0.0f, 0.03f, 9000.0f, 5000.0f, 0.6f, 0.0008f, 0.006f, 0.012f, 5),
                   sine(0.0f, 0.04f, 2400.0f, 2000.0f, 0.5f, 0.0008f, 0.008f, 0.015f)}};
}

// Quick high ascending notes with a detuned twin each (shimmer) and a breath of air.
Recipe unlock() {
    Recipe r{0.0f, 0.85f, false, {}};
    const std::array<float, 4> notes{1318.51f, 1661.22f, 1975.53f, 2637.02f};
    for (size_t i = 0; i < notes.size(); ++i) {
        const float at = 0.06f * static_cast<float>(i);
        r.partials.push_back(sine(at, 0.5f, notes[i], notes[i], 0.8f, 0.002f, 0.18f, 0.15f));
        r.partials.push_back(sine(at, 0.5f, notes[i] * 1.004f, notes[i] * 1.004f, 0.4f, 0.002f, 0.18f, 0.15f));
        r.lengthSec = at + 0.5f;
    }
    r.partials.push_back(noise(0.0f, 0.4f, 9000.0f, 7000.0f, 0.06f, 0.01f, 0.15f, 0.15f, 31));
    return r;
}

// The ball shop's shuffle step: a rounder, lower wooden knock than the item shop's tick,
// so the two shops sound apart.
Recipe shuffleBall() {
    return Recipe{0.08f,
                  0.75f,
                  false,
                  {sine(0.0f, 0.07f, 900.0f, 620.0f, 0.8f, 0.0008f, 0.02f, 0.03f),
                   sine(0.0f, 0.05f, 1800.0f, 1240.0f, 0.25f, 0.0008f, 0.012f, 0.02f),
                   noise(0.0f, 0.02f, 5000.0f, 2500.0f, 0.3f, 0.0008f, 0.004f, 0.01f, 17)}};
}

// A ball coming out of the shuffle: a bright rising fifth with a bell-like overtone.
Recipe unlockBall() {
    Recipe r{0.0f, 0.85f, false, {}};
    const std::array<float, 3> notes{987.77f, 1479.98f, 1975.53f};
    for (size_t i = 0; i < notes.size(); ++i) {
        const float at = 0.08f * static_cast<float>(i);
        r.partials.push_back(sine(at, 0.6f, notes[i], notes[i], 0.8f, 0.002f, 0.22f, 0.18f));
        r.partials.push_back(sine(at, 0.6f, notes[i] * 2.76f, notes[i] * 2.76f, 0.12f, 0.002f, 0.08f, 0.1f));
        r.lengthSec = at + 0.6f;
    }
    return r;
}

// A quick upward sweep: a pop.
Recipe rewardTap() {
    return Recipe{0.09f,
                  0.85f,
                  false,
                  {sine(0.0f, 0.08f, 320.0f, 880.0f, 1.0f, 0.001f, 0.025f, 0.025f),
                   sine(0.0f, 0.08f, 640.0f, 1760.0f, 0.15f, 0.001f, 0.02f, 0.025f)}};
}

Recipe bomb() {
    return Recipe{0.9f,
                  0.9f,
                  false,
                  {noise(0.0f, 0.85f, 2500.0f, 120.0f, 1.0f, 0.002f, 0.2f, 0.3f, 41),
                   sine(0.0f, 0.7f, 120.0f, 32.0f, 1.0f, 0.002f, 0.25f, 0.25f),
                   noise(0.0f, 0.12f, 6000.0f, 4000.0f, 0.3f, 0.001f, 0.02f, 0.05f, 43)}};
}

// Four bars at 96 beats a minute (10 s): pads of detuned sine pairs over a sine bass, and a light
// triangle pluck on the eighths. Pads overlap into the next bar and the last bar wraps
// into the first, so the loop point cannot be heard.
Recipe musicLoop() {
    constexpr float kBeatSec = 60.0f / 96.0f;
    constexpr float kBarSec = 4 * kBeatSec;
    Recipe r{4 * kBarSec, 0.25f, true, {}};
    // Cmaj7, Am7, Fmaj7, G6: roots for the bass, then four pad notes.
    const std::array<std::array<float, 5>, 4> chords{{
        {130.81f, 261.63f, 329.63f, 392.00f, 493.88f},
        {110.00f, 220.00f, 261.63f, 329.63f, 392.00f},
        {87.31f, 174.61f, 220.00f, 261.63f, 329.63f},
        {98.00f, 196.00f, 246.94f, 293.66f, 329.63f},
    }};
    // Eighth-note positions that sound, and which pad note each plays (an octave up).
    const std::array<std::pair<int, int>, 6> pluck{{{0, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 3}, {7, 2}}};
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const float at = kBarSec * static_cast<float>(bar);
        const auto& c = chords[bar];
        r.partials.push_back(sine(at, kBarSec + 0.4f, c[0], c[0], 0.55f, 0.25f, 0.0f, 0.6f));
        for (size_t k = 1; k < c.size(); ++k) {
            const float hz = c[k];
            r.partials.push_back(sine(at, kBarSec + 0.8f, hz * 0.9985f, hz * 0.9985f, 0.22f, 0.7f, 0.0f, 1.0f));
            r.partials.push_back(sine(at, kBarSec + 0.8f, hz * 1.0015f, hz * 1.0015f, 0.22f, 0.7f, 0.0f, 1.0f));
        }
        for (auto [eighth, note] : pluck) {
            const float t = at + 0.5f * kBeatSec * static_cast<float>(eighth);
            const float hz = c[static_cast<size_t>(note)] * 2;
            r.partials.push_back(triangle(t, 0.6f, hz, 0.3f, 0.003f, 0.16f, 0.12f));
            r.partials.push_back(sine(t, 0.4f, hz * 2, hz * 2, 0.08f, 0.003f, 0.08f, 0.1f));
        }
    }
    return r;
}

}  // namespace

Pcm render(const Recipe& recipe, int sampleRateHz) {
    Pcm pcm;
    pcm.sampleRateHz = sampleRateHz > 0 ? sampleRateHz : kSampleRateHz;
    const int rate = pcm.sampleRateHz;
    size_t length = static_cast<size_t>(std::max(0, toSamples(recipe.lengthSec, rate)));
    if (!recipe.loop) {
        for (const Partial& p : recipe.partials)
            length = std::max(length, static_cast<size_t>(std::max(0, toSamples(p.startSec, rate) + toSamples(p.lengthSec, rate))));
    }
    pcm.samples.assign(length, 0.0f);
    for (const Partial& p : recipe.partials) renderPartial(p, pcm.samples, recipe.loop, rate);

    if (recipe.loop) {
        // A constant shift keeps the wrapped signal continuous at the seam.
        const float mean = meanOf(pcm.samples);
        for (float& s : pcm.samples) s -= mean;
    }
    const float peak = peakOf(pcm.samples);
    if (peak > 0.0f) {
        const float scale = std::clamp(recipe.peak, 0.0f, 1.0f) / peak;
        for (float& s : pcm.samples) s *= scale;
    }
    return pcm;
}

std::vector<NamedRecipe> gameSoundRecipes() {
    return {
        {"coin", coin()},
        {"obstacle-hit", obstacleHit()},
        {"level-complete-1", arpeggio({523.25f, 659.25f, 783.99f, 1046.50f}, 0.09f)},
        {"level-complete-2", arpeggio({587.33f, 739.99f, 880.00f, 1174.66f}, 0.075f)},
        {"level-complete-3", arpeggio({349.23f, 440.00f, 523.25f, 698.46f, 880.00f}, 0.08f)},
        {"enemy-hit", enemyHit()},
        {"shuffle", shuffle()},
        {"unlock", unlock()},
        {"shuffle-ball", shuffleBall()},
        {"unlock-ball", unlockBall()},
        {"reward-tap", rewardTap()},
        {"bomb", bomb()},
        {"music-loop", musicLoop()},
    };
}

const std::vector<NamedPcm>& gameSounds() {
    static const std::vector<NamedPcm> sounds = [] {
        std::vector<NamedPcm> out;
        for (const NamedRecipe& r : gameSoundRecipes())
            out.push_back({r.name, std::make_shared<const Pcm>(render(r.recipe))});
        return out;
    }();
    return sounds;
}

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

float meanOf(const std::vector<float>& samples) {
    if (samples.empty()) return 0.0f;
    double sum = 0.0;
    for (float s : samples) sum += s;
    return static_cast<float>(sum / static_cast<double>(samples.size()));
}

PeakLimiter::PeakLimiter(float ceiling, float releaseSec, int sampleRateHz)
    : ceiling_(ceiling > 0.0f ? ceiling : 1.0f),
      releasePerSample_(static_cast<float>(
          std::exp(-1.0 / (std::max(1e-4, static_cast<double>(releaseSec)) * std::max(1, sampleRateHz))))) {}

void PeakLimiter::reset() {
    envelope_ = 0.0f;
    lastGain_ = 1.0f;
}

void PeakLimiter::process(float* samples, size_t frames, int channels) {
    if (!samples || channels <= 0) return;
    const size_t step = static_cast<size_t>(channels);
    for (size_t f = 0; f < frames; ++f) {
        float* frame = samples + f * step;
        float peak = 0.0f;
        for (size_t c = 0; c < step; ++c) peak = std::max(peak, std::abs(frame[c]));
        // The envelope never sits below this frame's peak, so gain * peak <= ceiling.
        envelope_ = std::max(peak, envelope_ * releasePerSample_);
        lastGain_ = envelope_ > ceiling_ ? ceiling_ / envelope_ : 1.0f;
        if (lastGain_ < 1.0f)  // the clamp only catches rounding in the last bit
            for (size_t c = 0; c < step; ++c) frame[c] = std::clamp(frame[c] * lastGain_, -ceiling_, ceiling_);
    }
}

}  // namespace tq::synth
