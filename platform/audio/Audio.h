#pragma once
// Sound: clips by name, audio sources on scene objects, and the device that mixes them.
//
// AudioSystem is an engine module made once by the composition root. It synthesises the
// game's clips when one is first needed (SoundSynth.h; kept in the data folder between runs,
// SoundCache.h) and plays them on its output (AudioOutput.h: SDL_mixer's device). A headless
// game opens no device at all and is silent; tests that listen to the mix ask for SDL's
// "dummy" driver (mixes in real time into nothing, no sound card needed) or its "disk"
// driver. A device that cannot open leaves the game silent after one log line. Either way
// every sound started is recorded in played(), so tests see what the game played.
//
// AudioSource is the component that plays: play() for its own clip (music loops on the
// source of "Main Camera"), playOneShot() for effects, which overlap freely on one source.
// The mix is limited, so overlapping sounds never clip. At most kMaxSounds sound at once;
// past that the oldest one-shot is cut (a loop never is).
//
// Everything here runs on the main thread; only the device's mixing runs on its own.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/SoundSynth.h"
#include "platform/core/Component.h"
#include "platform/core/Engine.h"

namespace tq {

class AudioOutput;
class AudioSource;
class FieldReader;

// A sound resource: mono PCM under a name.
class AudioClip {
public:
    AudioClip(std::string name, std::shared_ptr<const synth::Pcm> pcm) : name_(std::move(name)), pcm_(std::move(pcm)) {}
    const std::string& name() const { return name_; }
    const synth::Pcm& pcm() const { return *pcm_; }
    float lengthSec() const { return pcm_->lengthSec(); }

private:
    std::string name_;
    std::shared_ptr<const synth::Pcm> pcm_;
};

// One sound started, as tests read it.
struct PlayedSound {
    std::string clip;    // clip name
    std::string source;  // name of the source's scene object ("Main Camera")
    float volume = 0;    // 0..1 it started with (source volume x one-shot scale)
    double timeSec = 0;  // game time of the call
    bool oneShot = false;  // playOneShot (true) or play()
    bool loop = false;
};

// A sound an AudioSource started (the source keeps these; the system reads them).
struct AudioVoice {
    std::string clip;        // "" when nothing could start
    int channel = -1;        // mixer channel, -1 when silent
    uint64_t serial = 0;     // tells this play from a later one on the same channel
    float volumeScale = 1;   // one-shot scale, times the source volume
    double endsAtSec = 0;    // unscaled game time it ends (loops: never)
    bool loop = false;
    bool oneShot = false;
};

class AudioSystem : public EngineModule {
public:
    struct Options {
        // Audio driver to ask SDL for ("dummy" mixes into nothing, "disk" writes the mix to a file).
        // A driver named by the environment (SDL_AUDIODRIVER) wins. Empty: SDL's own choice.
        // The mixer is one per process: while one AudioSystem has it open, another shares it
        // as it is, whatever driver that one asks for.
        std::string driver;
        // False: never touch the device (silent; clips and played() work the same).
        bool openDevice = true;
        // Folder where the synthesised sounds are kept between runs ("" renders them anew).
        std::string soundCacheDir = {};
    };

    // Registers itself with the engine. Must be destroyed before the engine.
    AudioSystem(Engine& engine, Options options);
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The engine's audio system, or nullptr when it has none.
    static AudioSystem* of(Engine& engine);

    // Sounds the device mixes at once, from every source.
    static constexpr int kMaxSounds = 32;

    // True when sound reaches a device (a real card, "dummy" or "disk").
    bool deviceOpen() const;
    // SDL's name for the driver in use ("" when silent).
    const std::string& driverName() const { return driverName_; }
    // The device's mix rate in Hz (0 when silent).
    int deviceRateHz() const;
    // Channels of the device's mix (0 when silent).
    int deviceChannels() const;

    // ---- clips
    // nullptr when there is no clip of that name.
    const AudioClip* clip(std::string_view name) const;
    // Adds a clip, or replaces the clip of that name (what is playing it goes silent).
    void addClip(std::string name, synth::Pcm pcm);
    std::vector<std::string> clipNames() const;

    // ---- what tests read
    // Every sound started since the start (or the last clear), oldest first. A long run keeps
    // at most keepLimit entries, the newest.
    const std::vector<PlayedSound>& played() const { return played_; }
    void clearPlayed() { played_.clear(); }
    void setKeepLimit(size_t entries) { keepLimit_ = entries; }
    // The mixer's current volume (0..1) of each sound of this source still sounding on the
    // device, in start order; empty when silent. Sounds being stopped (fading out) are left out.
    std::vector<float> liveVolumes(const AudioSource& source) const;
    // This game's sounds on the device not being stopped: every source's, and music left
    // over from the last scene.
    int liveSoundCount() const;

    // Music left playing by a destroyed or disabled source is picked up by the next source
    // that plays the same clip in a loop within a frame (a scene reload does not restart
    // the music); otherwise it fades out here.
    void endFrame() override;

private:
    friend class AudioSource;
    struct ClipData;
    struct Orphan {
        AudioVoice voice;
        uint64_t frame = 0;
    };

    // Starts a clip for a source; a voice with no clip when the name is unknown (logged).
    AudioVoice start(const AudioSource& source, const std::string& clipName, float volume, float volumeScale,
                     bool loop, bool oneShot);
    void setVolume(const AudioVoice& voice, float volume) const;
    void stop(const AudioVoice& voice, int fadeMs) const;
    void release(const AudioVoice& voice);
    bool sounding(const AudioVoice& voice) const;
    const ClipData* clipData(std::string_view name) const;
    // Makes the game's clips when one is first needed.
    void loadSounds() const;
    // Converts a clip for the output, on its first play.
    void prepare(const ClipData& data) const;
    double unscaledNow() const;

    Engine& engine_;
    Options options_;
    std::unique_ptr<AudioOutput> output_;  // nullptr: silent
    std::string driverName_;
    mutable bool soundsLoaded_ = false;
    mutable std::vector<std::unique_ptr<ClipData>> clips_;
    std::vector<PlayedSound> played_;
    size_t keepLimit_ = 100000;
    std::vector<Orphan> orphans_;
    std::vector<std::string> missingLogged_;
    bool busyLogged_ = false;
};

// Plays sounds from its scene object. Fields: "clip", "volume", "loop", "playOnStart".
class AudioSource : public Component {
public:
    // Clip that play() plays.
    std::string clip;
    // play() repeats the clip seamlessly until stopped.
    bool loop = false;
    // Plays clip when the source starts and whenever it is enabled again.
    bool playOnStart = false;

    // 0..1; a value outside is clamped, and the sounds already playing follow at once.
    float volume() const { return volume_; }
    void setVolume(float volume);

    // Plays clip from its start; the source's previous play() ends (its one-shots go on).
    void play();
    // Ends every sound of this source (a few milliseconds' fade, no click).
    void stop();
    // Plays a clip once at volume() x volumeScale, overlapping whatever the source plays.
    void playOneShot(const std::string& clipName, float volumeScale = 1.0f);
    // A play() or one-shot still running, in unscaled game time (loops: until stopped).
    bool isPlaying() const;

    const std::vector<AudioVoice>& voices() const { return voices_; }

    std::string_view typeName() const override { return "AudioSource"; }
    void fields(FieldReader& f) override;
    void onStart() override;
    void onEnable() override;
    void onDisable() override;

private:
    void prune();

    float volume_ = 1.0f;
    std::vector<AudioVoice> voices_;
};

}  // namespace tq
