#pragma once
// Screen points of UI objects, for effects that fly one UI picture to another. A point is in
// pixels of the reference screen (origin bottom left), the same pixels the pointer uses; z is
// carried along and ignored. Moves are made on local positions, which the layout adds to an
// object's laid-out place, so a local move of d is a screen move of d times the canvas scale.
#include "platform/core/Math.h"

namespace tq {

class SceneObject;

// Where the object's pivot shows on the screen; (0, 0, 0) when it is not under a canvas.
Vec3 uiScreenPoint(const SceneObject& object);
// The local position that puts the object's pivot on screenPoint (its other coordinates kept).
Vec3 uiLocalPositionFor(const SceneObject& object, Vec3 screenPoint);
// Moves the object's pivot onto screenPoint now.
void placeAtScreenPoint(SceneObject& object, Vec3 screenPoint);

}  // namespace tq
