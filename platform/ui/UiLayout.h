#pragma once
// Where each UI rectangle lands on the screen. Pure geometry over the scene graph: drawing
// and hit testing both use it, so a button is pressed exactly where it is drawn.
//
// Screen: the reference screen (1080x1920 pixels, origin at the bottom left), the same
// pixels that the input script and the window's pointer use. A Canvas is scaled to the
// screen by width: its reference width spans the screen's width.
//
// A Rect is laid out against its parent's rectangle (see Rect in Ui.h); then its object's
// local scale (x, y) and rotation turn it about its pivot (a z turn rotates it on the screen,
// an x or y turn foreshortens it as seen straight on), and its local position (x, y)
// is added to the pivot's place, so position, scale and rotation tweens move UI too. An
// object under a canvas without a Rect covers its parent's rectangle exactly.
#include <array>
#include <optional>
#include <vector>

#include "platform/core/Math.h"

namespace tq {

class Canvas;
class Rect;
class SceneObject;

constexpr float kReferenceScreenWidthPx = 1080.0f;
constexpr float kReferenceScreenHeightPx = 1920.0f;
inline constexpr Vec2 kReferenceScreenPx{kReferenceScreenWidthPx, kReferenceScreenHeightPx};

// p' = (m00 x + m01 y + tx, m10 x + m11 y + ty).
struct Affine2 {
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;

    Vec2 apply(Vec2 p) const { return {m00 * p.x + m01 * p.y + tx, m10 * p.x + m11 * p.y + ty}; }
    // (this * o).apply(p) == this->apply(o.apply(p)).
    Affine2 operator*(const Affine2& o) const;
    // Nothing for a degenerate map (a zero scale).
    std::optional<Affine2> inverse() const;
    static Affine2 translation(Vec2 t) { return {1, 0, 0, 1, t.x, t.y}; }
};

// A rectangle inside its parent's space (origin at the parent's bottom-left corner).
struct UiBox {
    Vec2 min;         // bottom-left corner, before the object's own scale and rotation
    Vec2 size;        // may be negative when sizeDelta shrinks past the anchors' span
    Vec2 pivotPoint;  // the pivot's place, including the anchored position
};

// Lays a Rect out in a parent of parentSize (the first step of every placement).
UiBox layoutInParent(const Rect& rect, Vec2 parentSize);

// A rectangle placed on the screen.
struct UiPlacement {
    Vec2 size;                  // own size in canvas units, before any scale
    Affine2 toScreen;           // own space (origin bottom-left, units of size) to screen pixels
    Vec2 boundsMin, boundsMax;  // screen-aligned bounds of the four corners
    float rotationDeg = 0;      // total z rotation on screen
    Vec2 scale{1, 1};           // total scale on screen (canvas scale included)

    // Corners on the screen: bottom-left, bottom-right, top-right, top-left.
    std::array<Vec2, 4> corners() const;
    Vec2 pivotOnScreen(Vec2 pivot) const { return toScreen.apply({size.x * pivot.x, size.y * pivot.y}); }
    // Whether a screen point lies inside the (rotated, scaled) rectangle. A rectangle of
    // zero or negative size contains nothing.
    bool contains(Vec2 screenPx) const;
};

// The canvas an object is drawn on: the nearest Canvas on it or above it (nullptr: none).
Canvas* canvasOf(const SceneObject& object);

// Placement of one object (with or without its own Rect) under its canvas. Nothing when
// no canvas is above it. Walks up the hierarchy: for many objects use layoutCanvas.
std::optional<UiPlacement> placeObject(const SceneObject& object, Vec2 screenPx = kReferenceScreenPx);

// One object of a canvas, in hierarchy (drawing) order.
struct UiNode {
    SceneObject* object = nullptr;
    const Rect* rect = nullptr;  // nullptr: the object has no Rect of its own
    UiPlacement placement;
    int depth = 0;  // 0 for the canvas object itself
};

// Lays out a canvas and every object under it, parents before children, siblings in
// order. Only objects active in the hierarchy unless includeInactive. Clears out first.
void layoutCanvas(const SceneObject& canvasObject, Vec2 screenPx, std::vector<UiNode>& out,
                  bool includeInactive = false);

}  // namespace tq
