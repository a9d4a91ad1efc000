/*
 * Reacts to what enters a trigger volume by its tag: a "Player" object is switched off and
 * counted, an "Enemy" one only logged.
 */
#include "world/ObstacleDeactivator.h"

#include <string>

#include "platform/audio/Vibration.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics.h"

namespace tq {

void ObstacleDeactivator::fields(FieldReader& f) { f.field("obstacleCount", obstacleCount); }

void ObstacleDeactivator::onTriggerEnter(Collider& other) {
    SceneObject& o = other.object();
    if (o.compareTag("Player")) {
        if (Vibration* v = Vibration::of(engine())) v->vibrate(kVibrationMs);
        o.setActive(false);
        // With a scene value of 3, the first ball to fall in logs "Deactivating 4".
        obstacleCount += 1;
        engine().log().info("Deactivating " + std::to_string(obstacleCount));
    }
    if (o.compareTag("Enemy")) engine().log().info("GameOver");
}

}  // namespace tq
