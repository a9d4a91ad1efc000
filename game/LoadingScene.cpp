#include "game/LoadingScene.h"

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"

namespace tq {

void LoadingScene::fields(FieldReader& f) { f.field("loadingImageGO", loadingImageGO); }

void LoadingScene::onStart() {
    const auto& scenes = engine().buildScenes();
    if (scenes.size() <= static_cast<size_t>(kGameSceneBuildIndex)) {
        engine().log().error("LoadingScene : no game scene at build position 1");
        return;
    }
    scene().requestLoadInBackground(scenes[kGameSceneBuildIndex]);
}

void LoadingScene::onFrame() {
    // Per frame time, so the spin speed does not depend on the frame rate.
    if (loadingImageGO) loadingImageGO->rotateLocal({0, 0, kSpinDegPerSec * engine().clock().deltaTimeSec});
}

}  // namespace tq
