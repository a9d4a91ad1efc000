/*
 * Links one stage's obstacles to the shared counters and sets them free on demand. Enabling the
 * group supplies the total that Obstacles compares with its cleared count, and an Obstacles still
 * held when the hole reaches it calls EnableObstacles.
 */
#include "game/ObstacleHolders.h"

#include <algorithm>

#include "game/ObstacleManager.h"
#include "game/Obstacles.h"
#include "platform/core/Animator.h"
#include "platform/core/SceneObject.h"
#include "platform/physics/Physics.h"

namespace tq {

void ObstacleHolders::onEnable() {
    // Starts afresh, so enabling the group again does not list an obstacle twice.
    Obstacles.clear();
    for (tq::Obstacles* o : object().getComponentsInChildren<tq::Obstacles>()) Obstacles.emplace_back(o);
    ObstaclesCount = static_cast<int32_t>(Obstacles.size());
    if (ObstacleManager* om = ObstacleManager::Instance.get()) {
        om->CurrentObstacleHolder = this;
        om->TotalObstaclesToBeCleared = ObstaclesCount;
    }
}

bool ObstacleHolders::callAction(std::string_view operation, float) {
    if (operation != "EnableObstacles") return false;
    EnableObstacles();
    return true;
}

void ObstacleHolders::EnableObstacles() {
    for (Animator* a : object().getComponentsInChildren<Animator>()) a->speed = 0.0f;
    // ObstaclesCount is public and may differ from the list: 5 with 3 gathered gives 3, and a
    // negative count gives 0.
    const size_t n = std::min(Obstacles.size(), static_cast<size_t>(std::max(ObstaclesCount, 0)));
    for (size_t i = 0; i < n; ++i) {
        tq::Obstacles* o = Obstacles[i].get();
        // Gone (cleared from the ball) or already stuck to the ball: a collected obstacle
        // stays held so it keeps riding along.
        if (!o || o->isCollected()) continue;
        if (RigidBody* body = o->object().getComponent<RigidBody>()) body->setKinematic(false);
    }
}

}  // namespace tq
