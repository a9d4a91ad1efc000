#pragma once
// The boot scene's script: loads the game scene in the background and spins the loading
// image meanwhile.
#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class LoadingScene : public Component {
public:
    static constexpr float kSpinDegPerSec = -200.0f;
    static constexpr int kGameSceneBuildIndex = 1;

    Ref<SceneObject> loadingImageGO;

    std::string_view typeName() const override { return "LoadingScene"; }
    void fields(FieldReader& f) override;
    void onStart() override;
    void onFrame() override;
};

// Marks the start panel; no fields, no behaviour.
class StartPanelManager : public Component {
public:
    std::string_view typeName() const override { return "StartPanelManager"; }
};

}  // namespace tq
