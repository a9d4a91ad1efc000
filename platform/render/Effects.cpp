/*
 * Simulates particles on the CPU in world space, driven by playback state and a private random
 * sequence. play() resets the emission counters and releases the burst, while onFrame() scales the
 * frame time and hands it to simulate(), which moves and expires particles before emitting new
 * ones. Both routes create particles through emit(), which enforces the shared cap.
 */
#include "platform/render/Effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"

namespace tq {

namespace {

constexpr std::array<Color, 8> kConfettiColors{{
    {0.94f, 0.28f, 0.33f, 1},
    {1.00f, 0.57f, 0.19f, 1},
    {1.00f, 0.83f, 0.25f, 1},
    {0.38f, 0.79f, 0.38f, 1},
    {0.19f, 0.77f, 0.71f, 1},
    {0.25f, 0.57f, 0.94f, 1},
    {0.59f, 0.38f, 0.90f, 1},
    {1.00f, 0.44f, 0.70f, 1},
}};

// Indexed by the ParticleStyle value, so the order must match the enum.
constexpr std::array<std::string_view, 6> kStyleWords{"burst", "confetti", "stars",
                                                      "dark",  "aura",     "sparkle"};

}  // namespace

void ParticleEffect::fields(FieldReader& f) {
    f.field("playbackSpeed", playbackSpeed);
    f.field("playOnStart", playOnStart);
    std::string word(kStyleWords[static_cast<size_t>(style)]);
    f.field("style", word);
    // An unrecognised word matches nothing and leaves the style as it was.
    for (size_t i = 0; i < kStyleWords.size(); ++i)
        if (word == kStyleWords[i]) style = static_cast<ParticleStyle>(i);
    f.field("burstCount", burstCount);
    f.field("ratePerSec", ratePerSec);
    f.field("durationSec", durationSec);
    f.field("loop", loop);
    f.field("lifetimeSec", lifetimeSec);
    f.field("speed", speed);
    f.field("spreadDeg", spreadDeg);
    f.field("gravity", gravity);
    f.field("drag", drag);
    f.field("sizeWorld", sizeWorld);
    f.field("emitRadius", emitRadius);
    f.field("color", color);
    f.field("secondColor", secondColor);
}

float ParticleEffect::random01() {
    // xorshift32: the effect's own sequence, the same on every run.
    rng_ ^= rng_ << 13;
    // A xorshift state of zero would stay zero for good; the seed is nonzero and these steps never
    // turn a nonzero state into zero.
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // Dropping 8 bits leaves 24, which a float holds exactly, so the result stays below 1.
    return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleEffect::play() {
    // Room for as many particles as can be alive at once, so that a running effect does not
    // grow its buffer frame by frame.
    const float alive = static_cast<float>(std::max(0, burstCount)) + std::max(0.0f, ratePerSec) * std::max(0.0f, lifetimeSec);
    if (std::isfinite(alive))
        particles_.reserve(std::min(kMaxParticles, static_cast<size_t>(alive) + 2));
    playing_ = true;
    ++playCount_;
    emittedSec_ = 0.0f;
    emitCarry_ = 0.0f;
    // Particles from an earlier play() are kept and count towards the cap.
    emit(std::max(0, burstCount));
}

void ParticleEffect::emit(int count) {
    const Vec3 origin = object().position();
    const float spread = std::clamp(spreadDeg, 0.0f, 180.0f) * kDegToRad;
    for (int i = 0; i < count && particles_.size() < kMaxParticles; ++i) {
        Particle p;
        // A direction inside the cone about +y, uniform over the cap.
        const float cosMin = std::cos(spread);
        // Equal height steps on a sphere cover equal areas, so a uniform height gives a uniform
        // direction. A 60 degree spread has cosMin 0.5 and heights from 0.5 to 1.
        const float cz = 1.0f - random01() * (1.0f - cosMin);
        const float sz = std::sqrt(std::max(0.0f, 1.0f - cz * cz));
        const float az = random01() * 2.0f * kPi;
        const Vec3 dir{sz * std::cos(az), cz, sz * std::sin(az)};
        // The cube root spreads particles evenly through the volume instead of crowding the
        // centre: a draw of 0.125 lands at half the radius.
        const float r = emitRadius * std::cbrt(random01());
        p.position = origin + dir * r;
        p.velocity = dir * (speed * (0.6f + 0.4f * random01()));
        p.lifeSec = std::max(0.05f, lifetimeSec * (0.7f + 0.3f * random01()));
        p.sizeWorld = sizeWorld * (0.7f + 0.6f * random01());
        p.spinDeg = random01() * 360.0f;
        p.spinRateDegPerSec = (random01() - 0.5f) * 720.0f;
        // Both branches draw one random number, so the style does not shift the sequence for later
        // particles.
        if (style == ParticleStyle::Confetti)
            p.color = kConfettiColors[static_cast<size_t>(random01() * kConfettiColors.size()) %
                                      kConfettiColors.size()];
        else
            p.color = Color::lerp(color, secondColor, random01());
        particles_.push_back(p);
    }
}

void ParticleEffect::simulate(float dtSec) {
    // Written as a negation so that NaN is rejected along with zero and negative steps.
    if (!(dtSec > 0.0f)) return;
    for (Particle& p : particles_) {
        p.ageSec += dtSec;
        float fall = gravity;
        // Paper flutters: it falls slowly and sways.
        if (style == ParticleStyle::Confetti && p.velocity.y < 0) {
            fall *= 0.25f;
            p.velocity.x += std::sin(p.ageSec * 7.0f + p.spinDeg) * 2.0f * dtSec;
        }
        p.velocity.y += fall * dtSec;
        // The floor at zero stops a long step from reversing the motion. With drag 0.5 and a 0.1 s
        // step, 95% of the velocity remains.
        p.velocity = p.velocity * std::max(0.0f, 1.0f - drag * dtSec);
        p.position += p.velocity * dtSec;
        p.spinDeg += p.spinRateDegPerSec * dtSec;
    }
    // Runs before emission, so expired particles free room under the cap and new ones begin at age
    // zero.
    std::erase_if(particles_, [](const Particle& p) { return p.ageSec >= p.lifeSec; });
    if (!playing_) return;
    if (!loop && emittedSec_ >= durationSec) return;
    emittedSec_ += dtSec;
    if (ratePerSec > 0.0f) {
        // Carries the fraction between steps. At 6 per second and 0.25 s steps, the first adds
        // 1.5, emits 1 and keeps 0.5; the next reaches 2 and emits 2.
        emitCarry_ += ratePerSec * dtSec;
        const int n = static_cast<int>(emitCarry_);
        emitCarry_ -= static_cast<float>(n);
        emit(n);
    }
}

void ParticleEffect::onFrame() {
    // NaN and negative speeds become zero, which makes simulate() return at once and freezes the
    // effect.
    const float speedNow = std::isnan(playbackSpeed) ? 0.0f : std::max(0.0f, playbackSpeed);
    simulate(engine().clock().deltaTimeSec * speedNow);
}

}  // namespace tq
