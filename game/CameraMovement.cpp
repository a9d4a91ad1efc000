/*
 * Finds the main camera by name at start; each MoveCamera call then tweens it along z, and the
 * tween's completion passes control to the level manager. An existing environment manager's
 * spacing replaces the offsetZ read from the scene.
 */
#include "game/CameraMovement.h"

#include "game/EnvironmentManager.h"
#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Tween.h"

namespace tq {

void CameraMovement::onStart() {
    mainCamera = scene().find(kMainCameraName);
    if (!mainCamera) engine().log().error("CameraMovement : the scene has no \"Main Camera\"");
    if (EnvironmentManager::Instance) offsetZ = EnvironmentManager::Instance->offsetZ;
}

void CameraMovement::MoveCamera() {
    if (!mainCamera) {
        // Nothing to carry; the hand-over must still finish or the ball never takes input again.
        OnCameraMoved();
        return;
    }
    const float targetZ = mainCamera->position().z + offsetZ;
    // Linked to this component because the completion callback captures this.
    engine().tweens().moveAxisTo(mainCamera, Axis::Z, targetZ, kMoveSec).linkTo(*this).onComplete([this] {
        OnCameraMoved();
    });
}

void CameraMovement::OnCameraMoved() {
    if (LevelManager::Instance) LevelManager::Instance->OnNewLevelLoaded();
}

}  // namespace tq
