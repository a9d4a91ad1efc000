/*
 * Turns the scene's camera into plain projection math. A CameraView is taken once from the scene;
 * toScreen then projects world points to reference pixels and rayThrough undoes that for a pixel,
 * both sharing one focal factor and aspect. screenBounds pushes the eight corners of a mesh's box
 * through toScreen and gives up as soon as one has no screen position.
 */
#include "platform/render/CameraView.h"

#include <algorithm>
#include <cmath>

#include "platform/render/Graphics.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiLayout.h"

namespace tq {

namespace {
constexpr float kAspect = kReferenceScreenWidthPx / kReferenceScreenHeightPx;

// At 60 degrees this is 1 / tan(30) = 1.732. The clamp keeps the tangent away from zero and from
// its pole at 180 degrees; the renderer's perspective() clamps alike, so both agree.
float focal(float fovDeg) { return 1.0f / std::tan(std::clamp(fovDeg, 1.0f, 179.0f) * kDegToRad * 0.5f); }
}  // namespace

CameraView CameraView::of(Scene& scene) {
    CameraView v;
    const Camera* camera = nullptr;
    scene.forEachActiveComponent([&camera](Component* c) {
        if (auto* cam = SceneObject::componentAs<Camera>(c); cam && !camera && cam->enabled()) camera = cam;
    });
    if (camera) {
        v.fovDeg = camera->fovDeg;
        // A near distance above zero keeps the division by depth in toScreen finite, and a far one
        // beyond it keeps the projection matrix's near - far from being zero.
        v.nearClip = std::max(0.01f, camera->nearClip);
        v.farClip = std::max(v.nearClip + 0.1f, camera->farClip);
    }
    const SceneObject* eye = camera ? &camera->object() : scene.find("Main Camera");
    if (eye) {
        v.eye = eye->position();
        v.rotation = eye->rotation();
    }
    return v;
}

std::optional<Vec2> CameraView::toScreen(Vec3 world) const {
    const Vec3 d = world - eye;
    const Vec3 x = rotation * Vec3{1, 0, 0}, y = rotation * Vec3{0, 1, 0}, z = rotation * Vec3{0, 0, 1};
    const float depth = z.dot(d);
    if (depth < nearClip) return std::nullopt;
    const float f = focal(fovDeg);
    // With a 60 degree lens, a point 10 ahead and 1 to the right gives 1.732 / 0.5625 * 1 / 10 =
    // 0.308, so x = 1.308 * 540 = 706.
    const float ndcX = f / kAspect * x.dot(d) / depth, ndcY = f * y.dot(d) / depth;
    return Vec2{(ndcX + 1) * 0.5f * kReferenceScreenWidthPx, (ndcY + 1) * 0.5f * kReferenceScreenHeightPx};
}

Vec3 CameraView::rayThrough(Vec2 p) const {
    const float f = focal(fovDeg);
    const float ndcX = p.x / kReferenceScreenWidthPx * 2 - 1, ndcY = p.y / kReferenceScreenHeightPx * 2 - 1;
    const Vec3 x = rotation * Vec3{1, 0, 0}, y = rotation * Vec3{0, 1, 0}, z = rotation * Vec3{0, 0, 1};
    return (z + x * (ndcX * kAspect / f) + y * (ndcY / f)).normalized();
}

std::array<Vec3, 8> meshCorners(const MeshRenderer& mesh) {
    const SceneObject& o = mesh.object();
    const Vec3 p = o.position(), s = o.lossyScale();
    const Quat q = o.rotation();
    // The renderer's meshes span -0.5..0.5 on each axis; a capsule twice that in y, a
    // plane nothing in y.
    const float hy = mesh.shape == MeshShape::Capsule ? 1.0f : mesh.shape == MeshShape::Plane ? 0.0f : 0.5f;
    std::array<Vec3, 8> out;
    int i = 0;
    for (float sx : {-0.5f, 0.5f})
        for (float sy : {-hy, hy})
            for (float sz : {-0.5f, 0.5f}) out[static_cast<size_t>(i++)] = p + q * Vec3{sx * s.x, sy * s.y, sz * s.z};
    return out;
}

std::optional<ScreenBounds> screenBounds(const CameraView& view, const MeshRenderer& mesh) {
    // Starts inside out, so the first corner replaces both ends.
    ScreenBounds b{{1e30f, 1e30f}, {-1e30f, -1e30f}};
    for (const Vec3& c : meshCorners(mesh)) {
        auto s = view.toScreen(c);
        if (!s) return std::nullopt;
        b.min = {std::min(b.min.x, s->x), std::min(b.min.y, s->y)};
        b.max = {std::max(b.max.x, s->x), std::max(b.max.y, s->y)};
    }
    return b;
}

}  // namespace tq
