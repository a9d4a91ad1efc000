/*
 * Turns anchors, pivots and object transforms into affine maps from each rectangle's own space to
 * screen pixels. A canvas supplies the root map, and each child's map is multiplied onto its
 * parent's, so parents must be placed first. Single-object placement climbs to the canvas and
 * composes back down, while whole-canvas layout recurses from the top; both use the same child
 * step. Nothing is cached between calls, so each one reads the scene as it stands.
 */
#include "platform/ui/UiLayout.h"

#include <cmath>

#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"

namespace tq {

Affine2 Affine2::operator*(const Affine2& o) const {
    return {m00 * o.m00 + m01 * o.m10, m00 * o.m01 + m01 * o.m11,    m10 * o.m00 + m11 * o.m10,
            m10 * o.m01 + m11 * o.m11, m00 * o.tx + m01 * o.ty + tx, m10 * o.tx + m11 * o.ty + ty};
}

// Inverts the 2x2 part, then picks the translation that sends the old one back to the origin. With
// scale 2 and tx 10, det is 4, the inverse scale 0.5 and its tx -5, so screen x 10 maps to 0.
std::optional<Affine2> Affine2::inverse() const {
    const float det = m00 * m11 - m01 * m10;
    if (std::fabs(det) < 1e-12f) return std::nullopt;
    const float inv = 1.0f / det;
    Affine2 r{m11 * inv, -m01 * inv, -m10 * inv, m00 * inv, 0, 0};
    r.tx = -(r.m00 * tx + r.m01 * ty);
    r.ty = -(r.m10 * tx + r.m11 * ty);
    return r;
}

// For a parent 1000 wide, anchors 0 and 1, sizeDelta -100, pivot 0.5 and position 0, the span is
// 1000, the size 900 and the pivot point 500, so the left edge lands at 50.
UiBox layoutInParent(const Rect& rect, Vec2 parentSize) {
    const Vec2 aMin{parentSize.x * rect.anchorMin.x, parentSize.y * rect.anchorMin.y};
    const Vec2 aMax{parentSize.x * rect.anchorMax.x, parentSize.y * rect.anchorMax.y};
    const Vec2 span = aMax - aMin;
    UiBox box;
    box.size = span + rect.sizeDelta;
    // The anchored position is measured from the point between the anchors that the pivot
    // picks, so a stretched rect with a zero position sits centred on its anchors.
    const Vec2 anchorRef{aMin.x + span.x * rect.pivot.x, aMin.y + span.y * rect.pivot.y};
    box.pivotPoint = anchorRef + rect.anchoredPosition;
    box.min = {box.pivotPoint.x - box.size.x * rect.pivot.x, box.pivotPoint.y - box.size.y * rect.pivot.y};
    return box;
}

std::array<Vec2, 4> UiPlacement::corners() const {
    return {toScreen.apply({0, 0}), toScreen.apply({size.x, 0}), toScreen.apply({size.x, size.y}),
            toScreen.apply({0, size.y})};
}

bool UiPlacement::contains(Vec2 screenPx) const {
    if (!(size.x > 0 && size.y > 0)) return false;
    // A cheap rejection before the inverse. The bounds of a turned rectangle are larger than the
    // rectangle itself, so passing here is not yet a hit.
    if (screenPx.x < boundsMin.x || screenPx.x > boundsMax.x || screenPx.y < boundsMin.y ||
        screenPx.y > boundsMax.y)
        return false;
    auto inv = toScreen.inverse();
    if (!inv) return false;
    // Back in own space the rectangle is axis-aligned whatever its turn, so plain range checks
    // suffice. Points exactly on an edge count as inside.
    const Vec2 p = inv->apply(screenPx);
    return p.x >= 0 && p.x <= size.x && p.y >= 0 && p.y <= size.y;
}

namespace {

// Needs size and toScreen already set, since the bounds come from the mapped corners. A turn or a
// negative scale can make any corner the extreme one, so all four are compared.
void finish(UiPlacement& p) {
    auto c = p.corners();
    p.boundsMin = p.boundsMax = c[0];
    for (const Vec2& v : c) {
        p.boundsMin = {std::min(p.boundsMin.x, v.x), std::min(p.boundsMin.y, v.y)};
        p.boundsMax = {std::max(p.boundsMax.x, v.x), std::max(p.boundsMax.y, v.y)};
    }
}

// A reference width of 540 on a 1080 x 1920 screen gives s = 2 and a canvas of 540 x 960 units:
// the width is fixed and the height follows the screen's shape. Without a positive reference
// width, one unit is one pixel.
UiPlacement placeCanvas(const Canvas& canvas, Vec2 screenPx) {
    const float s = canvas.referenceWidth > 0 ? screenPx.x / canvas.referenceWidth : 1.0f;
    UiPlacement p;
    p.size = {screenPx.x / s, screenPx.y / s};
    p.toScreen = {s, 0, 0, s, 0, 0};
    p.scale = {s, s};
    finish(p);
    return p;
}

// The object's own z turn in degrees, read off its local rotation.
float zRotationDeg(const SceneObject& o) {
    const Quat q = o.localRotation();
    if (q.x == 0 && q.y == 0 && q.z == 0) return 0.0f;
    const Vec3 r = q * Vec3{1, 0, 0};
    return std::atan2(r.y, r.x) * kRadToDeg;
}

// Places a child inside its parent's placement.
UiPlacement placeChild(const SceneObject& o, const Rect* rect, const UiPlacement& parent) {
    Vec2 pivot{0.5f, 0.5f};
    UiPlacement p;
    Vec2 pivotPoint;
    if (rect) {
        const UiBox box = layoutInParent(*rect, parent.size);
        p.size = box.size;
        pivot = rect->pivot;
        pivotPoint = box.pivotPoint;
    } else {
        // Taking the parent's size and centring the pivot makes the child coincide with its parent
        // until its own transform moves it.
        p.size = parent.size;
        pivotPoint = {parent.size.x * 0.5f, parent.size.y * 0.5f};
    }
    const Vec3 pos = o.localPosition();
    const Vec3 scale = o.localScale();
    const float rotDeg = zRotationDeg(o);
    // The turned x and y axes seen straight on: a z turn rotates, an x or y turn foreshortens
    // (a coin spinning about its vertical axis narrows to its edge and widens again).
    const Quat q = o.localRotation();
    const Vec3 ax = q * Vec3{1, 0, 0}, ay = q * Vec3{0, 1, 0};
    // parent <- T(pivot place + position) * R * S * T(-pivot within own size)
    Affine2 rs{ax.x * scale.x, ay.x * scale.y, ax.y * scale.x, ay.y * scale.y, 0, 0};
    const Vec2 own{p.size.x * pivot.x, p.size.y * pivot.y};
    // The translation is whatever is left after turning and scaling the pivot. With size 100 x 40,
    // a centred pivot and scale 2, own is (50, 20) and turned (100, 40); for a pivot point of
    // (300, 200), tx is 200 and ty 160, so the pivot stays put while the rectangle grows around
    // it.
    const Vec2 turned = rs.apply(own);
    rs.tx = pivotPoint.x + pos.x - turned.x;
    rs.ty = pivotPoint.y + pos.y - turned.y;
    // The parent's map goes on the left because it is applied last: own space to parent space,
    // then to the screen.
    p.toScreen = parent.toScreen * rs;
    p.rotationDeg = parent.rotationDeg + rotDeg;
    p.scale = {parent.scale.x * scale.x, parent.scale.y * scale.y};
    finish(p);
    return p;
}

void layoutChildren(const SceneObject& o, const UiPlacement& placement, int depth, std::vector<UiNode>& out,
                    bool includeInactive) {
    for (const auto& child : o.children()) {
        // Skipping a child skips its whole subtree, so checking activeSelf at each level is enough
        // once the root is known to be active.
        if (!includeInactive && !child->activeSelf()) continue;
        const Rect* rect = child->getComponent<Rect>();
        out.push_back({child.get(), rect, placeChild(*child, rect, placement), depth + 1});
        // out may grow: copy the placement before recursing.
        const UiPlacement mine = out.back().placement;
        layoutChildren(*child, mine, depth + 1, out, includeInactive);
    }
}

}  // namespace

Canvas* canvasOf(const SceneObject& object) { return object.getComponentInParent<Canvas>(); }

std::optional<UiPlacement> placeObject(const SceneObject& object, Vec2 screenPx) {
    std::vector<const SceneObject*> chain;
    const Canvas* canvas = nullptr;
    // The climb stops at the nearest Canvas, which is not added to the chain. An object that
    // carries the Canvas itself therefore gets the plain canvas placement.
    for (const SceneObject* o = &object; o; o = o->parent()) {
        if (const Canvas* c = o->getComponent<Canvas>()) {
            canvas = c;
            break;
        }
        chain.push_back(o);
    }
    if (!canvas) return std::nullopt;
    UiPlacement p = placeCanvas(*canvas, screenPx);
    // The chain was gathered from child to ancestor, so it is walked backwards to have each
    // parent's placement ready.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = placeChild(**it, (*it)->getComponent<Rect>(), p);
    return p;
}

void layoutCanvas(const SceneObject& canvasObject, Vec2 screenPx, std::vector<UiNode>& out,
                  bool includeInactive) {
    // Cleared before the early returns, so a missing or inactive canvas leaves an empty list, not
    // the previous result.
    out.clear();
    const Canvas* canvas = canvasObject.getComponent<Canvas>();
    if (!canvas) return;
    // The root needs the full hierarchy check, because an inactive ancestor above the canvas is
    // never visited by the walk below.
    if (!includeInactive && !canvasObject.activeInHierarchy()) return;
    out.push_back({const_cast<SceneObject*>(&canvasObject), canvasObject.getComponent<Rect>(),
                   placeCanvas(*canvas, screenPx), 0});
    const UiPlacement root = out.back().placement;
    layoutChildren(canvasObject, root, 0, out, includeInactive);
}

}  // namespace tq
