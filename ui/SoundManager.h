#pragma once
// Plays the game's sound effects.
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/Fields.h"
#include "platform/Random.h"

namespace tq {

class SoundManager : public Component {
public:
    static inline Ref<SoundManager> Instance;

    // Clip names.
    std::vector<std::string> LevelCompleteSFX;

    std::string GetRandomLevelCompleteSFX() {
        if (LevelCompleteSFX.empty()) return {};
        int i = engine().random().range(0, static_cast<int>(LevelCompleteSFX.size()));
        return LevelCompleteSFX[static_cast<size_t>(i)];
    }
    // Sound output comes with the audio facility; until then a clip is only counted.
    void PlaySFX(const std::string& clip) { playedSFX.push_back(clip); }
    std::vector<std::string> playedSFX;

    std::string_view typeName() const override { return "SoundManager"; }
    void fields(FieldReader& f) override { f.field("LevelCompleteSFX", LevelCompleteSFX); }
    void onCreate() override {
        if (!Instance) Instance = this;
    }
};

}  // namespace tq
