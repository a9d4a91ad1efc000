// The tween shorthands for UI parts: they live with the UI toolkit, so the core's tweens
// know nothing of rectangles and pictures.
#include "platform/core/SceneObject.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"

namespace tq {

// The start value is read through the getter and written back through the setter. Both lambdas
// hold the raw pointer, so they may run only while the Rect exists. An empty reference yields a
// default Tween.
Tween TweenManager::anchorTo(Ref<Rect> rect, Vec2 anchoredPosition, float durationSec) {
    Rect* r = rect.get();
    if (!r) return Tween();
    return valueTo(r, &r->object(), anchoredPosition, durationSec,
                   [r] { return r->anchoredPosition; },
                   [r](const Vec2& v) { r->anchoredPosition = v; });
}

Tween TweenManager::anchorAxisTo(Ref<Rect> rect, Axis axis, float value, float durationSec) {
    Rect* r = rect.get();
    if (!r) return Tween();
    // Checked after the null test, so an empty reference returns quietly even for Z.
    if (axis == Axis::Z) {
        reject("an anchored position has no z");
        return Tween();
    }
    // Only the chosen component is written, so tweens on X and Y can run side by side without
    // overwriting each other.
    return valueTo(
        r, &r->object(), value, durationSec,
        [r, axis] { return axis == Axis::X ? r->anchoredPosition.x : r->anchoredPosition.y; },
        [r, axis](const float& v) { (axis == Axis::X ? r->anchoredPosition.x : r->anchoredPosition.y) = v; });
}

Tween TweenManager::fadeTo(Ref<Image> image, float alpha, float durationSec) {
    Image* im = image.get();
    if (!im) return Tween();
    return valueTo(im, &im->object(), alpha, durationSec, [im] { return im->alpha(); },
                   [im](const float& v) { im->setAlpha(v); });
}

}  // namespace tq
