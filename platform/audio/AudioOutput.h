#pragma once
// Where the game's sounds are heard: a device that mixes clips on a fixed set of channels
// (AudioSystem::kMaxSounds). AudioSystem (Audio.h) holds one, or none in a silent run (a
// headless game opens no device). Today's output is SDL_mixer's device (MixerOutput.cpp), the
// same on the desktop and in a browser: a sound card, SDL's "dummy" driver (mixes in real time
// into nothing) or its "disk" driver (writes the mix to a file).
//
// The mix is float and limited, so overlapping sounds never clip. Everything here is called
// on the main thread; only the device's mixing runs on its own.
#include <cstdint>
#include <memory>
#include <string>

namespace tq {

namespace synth {
struct Pcm;
}

// A clip in the output's own format, ready to play. Destroying it silences every channel
// that still plays it.
class OutputClip {
public:
    virtual ~OutputClip() = default;
};

// One play on one channel: the serial tells it from a later play on the same channel.
struct OutputPlay {
    int channel = -1;
    uint64_t serial = 0;
};

class AudioOutput {
public:
    enum class Start {
        Started,
        Busy,    // every channel holds a loop: the clip is not heard
        Failed,  // the device refused the play
    };

    virtual ~AudioOutput() = default;

    // The driver's name ("pulseaudio", "dummy", "disk", ...), the mix rate in Hz and its
    // channels (2: stereo).
    virtual const std::string& driverName() const = 0;
    virtual int rateHz() const = 0;
    virtual int channels() const = 0;

    // Converts mono PCM for the device; nullptr when there is nothing to play.
    virtual std::unique_ptr<OutputClip> prepare(const synth::Pcm& pcm) = 0;

    // Starts clip at volume (0..1) on an idle channel, else on the channel of the oldest
    // one-shot, which is cut (a loop never is). A loop repeats seamlessly until stopped and
    // fades in over fadeInMs. On Started, play says where.
    virtual Start start(const OutputClip& clip, float volume, bool loop, int fadeInMs, OutputPlay& play) = 0;
    // The play still sounds and is not being stopped (fading out).
    virtual bool sounding(const OutputPlay& play) const = 0;
    // The play's channel volume, 0..1 (in the mixer's 128 steps).
    virtual float volume(const OutputPlay& play) const = 0;
    virtual void setVolume(const OutputPlay& play, float volume) = 0;
    // Fades the play out over fadeMs (at once when 0, or when its volume is 0).
    virtual void stop(const OutputPlay& play, int fadeMs) = 0;
    // Plays of clip that sound and are not being stopped.
    virtual int soundingCount(const OutputClip& clip) const = 0;
};

// Opens SDL_mixer's device on driver ("" for SDL's own choice; SDL_AUDIODRIVER in the
// environment wins). The mixer is one per process: while one output has it open, another
// shares it as it is, whatever driver it asks for. nullptr, with whyNot set, when no device
// opens.
std::unique_ptr<AudioOutput> openMixerOutput(const std::string& driver, std::string& whyNot);

}  // namespace tq
