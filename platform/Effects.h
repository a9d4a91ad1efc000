#pragma once
// Particle effects: the state the game drives (play, stop, playback speed). The renderer
// draws a playing effect; headless the state alone is kept, and a dump shows it.
#include "platform/Component.h"
#include "platform/Fields.h"

namespace tq {

class ParticleEffect : public Component {
public:
    float playbackSpeed = 1.0f;
    bool playOnStart = false;

    void play() {
        playing_ = true;
        ++playCount_;
    }
    void stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    // Times play() was called (tests read it).
    int playCount() const { return playCount_; }

    std::string_view typeName() const override { return "ParticleEffect"; }
    void fields(FieldReader& f) override {
        f.field("playbackSpeed", playbackSpeed);
        f.field("playOnStart", playOnStart);
    }
    void onStart() override {
        if (playOnStart) play();
    }

private:
    bool playing_ = false;
    int playCount_ = 0;
};

}  // namespace tq
