#include "world/ObstacleDeactivator.h"

#include <string>

#include "platform/Engine.h"
#include "platform/Fields.h"
#include "platform/Log.h"
#include "platform/Physics.h"
#include "platform/Vibration.h"

namespace tq {

void ObstacleDeactivator::fields(FieldReader& f) { f.field("obstacleCount", obstacleCount); }

void ObstacleDeactivator::onTriggerEnter(Collider& other) {
    SceneObject& o = other.object();
    if (o.compareTag("Player")) {
        if (Vibration* v = Vibration::of(engine())) v->vibrate(kVibrationMs);
        o.setActive(false);
        obstacleCount += 1;
        engine().log().info("Deactivating " + std::to_string(obstacleCount));
    }
    if (o.compareTag("Enemy")) engine().log().info("GameOver");
}

}  // namespace tq
