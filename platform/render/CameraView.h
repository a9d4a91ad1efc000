#pragma once
// Where the world lands on the screen: the lens the renderer draws through, as plain
// math, so the pointer's rays and the dump's screen rectangles match the picture exactly.
//
// The lens is the first active Camera's object, else the object named "Main Camera" with
// the default lens. It looks along its object's +z with y up, onto the portrait reference
// screen (1080x1920 pixels, origin at the bottom left).
#include <array>
#include <optional>

#include "platform/core/Math.h"

namespace tq {

class Scene;
class SceneObject;
class MeshRenderer;

struct CameraView {
    Vec3 eye{0, 10, -10};
    Quat rotation = Quat::fromEuler({45, 0, 0});
    float fovDeg = 60.0f;  // vertical
    float nearClip = 0.3f;
    float farClip = 1000.0f;

    // The scene's lens (see above); walks the scene's component list.
    static CameraView of(Scene& scene);

    // A world point on the reference screen; nothing when it lies behind the near plane.
    std::optional<Vec2> toScreen(Vec3 world) const;
    // Unit direction of the ray from the eye through a reference-screen point.
    Vec3 rayThrough(Vec2 screenPx) const;
};

// Corners of the box a mesh is drawn in, in world space (through its object's transform).
std::array<Vec3, 8> meshCorners(const MeshRenderer& mesh);

// Bounds on the reference screen of a drawn mesh: min and max corner. Nothing when any
// part of it is behind the near plane (it has no sensible rectangle then).
struct ScreenBounds {
    Vec2 min, max;
};
std::optional<ScreenBounds> screenBounds(const CameraView& view, const MeshRenderer& mesh);

}  // namespace tq
