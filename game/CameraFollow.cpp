/*
 * Moves its object part of the way along z, then turns it from there towards the target.
 */
#include "game/CameraFollow.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace tq {

void CameraFollow::onPhysicsStep() {
    if (!target) return;
    SceneObject& self = object();
    const Vec3 p = self.position();
    const Vec3 goal = target->position();
    // From z 0 towards 8 at 0.125, the first steps reach 1 and 1.875.
    const float z = p.z + (goal.z + offset.z - p.z) * clamp01(smoothSpeed);
    self.setPosition({p.x, p.y, z});
    self.lookAt(goal);
    engine().log().info("Nothing");
}

}  // namespace tq
