/*
 * Turns a screen target into a local position by measuring where the pivot shows now and adding
 * the remaining pixel distance, converted to local units.
 */
#include "services/UiPoint.h"

#include <cmath>

#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiLayout.h"

namespace tq {

Vec3 uiScreenPoint(const SceneObject& object) {
    auto placed = placeObject(object);
    if (!placed) return {};
    const Rect* rect = object.getComponent<Rect>();
    const Vec2 p = placed->pivotOnScreen(rect ? rect->pivot : Vec2{0.5f, 0.5f});
    return {p.x, p.y, 0.0f};
}

Vec3 uiLocalPositionFor(const SceneObject& object, Vec3 screenPoint) {
    const Vec3 now = uiScreenPoint(object);
    Vec3 local = object.localPosition();
    // Screen pixels per local unit: the canvas scale times every parent's own scale.
    Vec2 scale{1, 1};
    if (auto placed = placeObject(object)) {
        // The placed scale includes the object's own, which does not affect its local position, so
        // it is divided out: placed 3 with own 1.5 gives 2, and a 100-pixel move becomes 50 units.
        const Vec3 own = object.localScale();
        scale = {placed->scale.x / (std::fabs(own.x) > 1e-6f ? own.x : 1.0f),
                 placed->scale.y / (std::fabs(own.y) > 1e-6f ? own.y : 1.0f)};
    }
    // A collapsed scale on either axis leaves both coordinates unchanged, avoiding a division by
    // nearly zero.
    if (std::fabs(scale.x) < 1e-6f || std::fabs(scale.y) < 1e-6f) return local;
    local.x += (screenPoint.x - now.x) / scale.x;
    local.y += (screenPoint.y - now.y) / scale.y;
    return local;
}

void placeAtScreenPoint(SceneObject& object, Vec3 screenPoint) {
    object.setLocalPosition(uiLocalPositionFor(object, screenPoint));
}

}  // namespace tq
