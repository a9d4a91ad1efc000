/*
 * Loads the UI components' scene fields and carries out their presses and value changes. Fields
 * with limits are read into locals and then clamped or put in order, so scene data obeys the same
 * bounds as calls from code. A press or change passes its guard, stores any new state, runs a copy
 * of the code handlers and then the scene-data bindings. Sliders also bring their linked fill,
 * handle and label up to date before anyone is told.
 */
#include "platform/ui/Ui.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ComponentRegistry.h"
#include "platform/core/Fields.h"
#include "platform/ui/Actions.h"

namespace tq {

void Canvas::fields(FieldReader& f) {
    f.field("referenceWidth", referenceWidth);
    f.field("referenceHeight", referenceHeight);
    f.field("sortOrder", sortOrder);
}

void Rect::fields(FieldReader& f) {
    f.field("anchorMin", anchorMin);
    f.field("anchorMax", anchorMax);
    f.field("pivot", pivot);
    f.field("anchoredPosition", anchoredPosition);
    f.field("sizeDelta", sizeDelta);
}

void Image::fields(FieldReader& f) {
    f.field("sprite", sprite_);
    float fill = fillAmount_;
    f.field("fillAmount", fill);
    setFillAmount(fill);
    f.field("color", color_);
    bool on = enabled();
    f.field("enabled", on);
    setEnabled(on);
    f.field("raycastTarget", raycastTarget_);
}

// The tint is applied only in this result and color_ stays as set, so changing the tint back loses
// nothing. A red of 0.5 under a tint of 0.8 draws as 0.4.
Color Image::displayColor() const {
    return {color_.r * tint_.r, color_.g * tint_.g, color_.b * tint_.b, color_.a * tint_.a};
}

void Image::setFillAmount(float amount) {
    // NaN would otherwise survive the clamp and reach the renderer.
    fillAmount_ = std::isnan(amount) ? 0.0f : clamp01(amount);
}

void Text::fields(FieldReader& f) {
    f.field("text", text_);
    f.field("fontSize", fontSizePx_);
    f.field("color", color_);
    // Read as a number and clamped so that the cast gives a declared enumerator: 7 becomes Right,
    // -1 becomes Left.
    int align = static_cast<int>(alignment_);
    f.field("alignment", align);
    alignment_ = static_cast<TextAlignment>(std::clamp(align, 0, 2));
}

void Button::fields(FieldReader& f) {
    f.field("interactable", interactable_);
    f.field("onClick", onClick_);
    f.field("pressedScale", pressedScale);
    f.field("selectedColor", selectedColor);
    f.field("cancel", cancel);
    f.field("submit", submit);
}

void Button::addClickHandler(std::function<void()> handler) {
    // Calling an empty std::function throws, so empty handlers are dropped here.
    if (handler) handlers_.push_back(std::move(handler));
}

void Button::click() {
    if (!interactable_ || !isActiveAndEnabled()) return;
    // A handler may add or clear handlers (or reload the scene's panels): run a copy.
    auto handlers = handlers_;
    for (auto& h : handlers) h();
    for (const ActionBinding& b : parseActionList(onClick_, scene(), "Button " + object().path()))
        invokeAction(scene(), b, 0.0f);
}

void Toggle::fields(FieldReader& f) {
    f.field("isOn", isOn_);
    f.field("interactable", interactable_);
    f.field("onValueChanged", onValueChanged_);
    f.field("selectedColor", selectedColor);
}

void Toggle::setIsOn(bool on) {
    if (isOn_ == on) return;
    // Stored before the handlers run: one that reads isOn() sees the new state, and one that sets
    // the same state again stops at the test above.
    isOn_ = on;
    auto handlers = handlers_;
    for (auto& h : handlers) h(on);
    for (const ActionBinding& b : parseActionList(onValueChanged_, scene(), "Toggle " + object().path()))
        invokeAction(scene(), b, on ? 1.0f : 0.0f);
}

void Toggle::addChangeHandler(std::function<void(bool)> handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void Toggle::click() {
    if (!interactable_ || !isActiveAndEnabled()) return;
    setIsOn(!isOn_);
}

void Slider::fields(FieldReader& f) {
    float lo = minValue_, hi = maxValue_, v = value_;
    f.field("minValue", lo);
    f.field("maxValue", hi);
    f.field("value", v);
    f.field("onValueChanged", onValueChanged_);
    f.field("interactable", interactable_);
    f.field("selectedColor", selectedColor);
    f.field("fillImage", fillImage);
    f.field("handle", handle);
    f.field("valueText", valueText);
    minValue_ = std::min(lo, hi);
    maxValue_ = std::max(lo, hi);
    // Comes last because the clamp needs the range already in order. With minValue 10, maxValue 0
    // and value 12, the range becomes 0 to 10 and the value 10.
    setValueWithoutNotify(v);
}

float Slider::normalizedValue() const {
    const float span = maxValue_ - minValue_;
    return span > 0 ? clamp01((value_ - minValue_) / span) : 0.0f;
}

void Slider::refreshLook() {
    const float t = normalizedValue();
    if (Image* fill = fillImage.get()) fill->setFillAmount(t);
    if (Rect* knob = handle.get()) {
        // Equal left and right anchors pin the handle to one point, the fraction t of its parent's
        // width.
        knob->anchorMin.x = t;
        knob->anchorMax.x = t;
    }
    if (Text* label = valueText.get()) label->setText(std::to_string(static_cast<int>(std::lround(t * 100))) + "%");
}

float Slider::clampToRange(float v) const {
    // std::clamp would let NaN through, and as NaN never equals itself, setValue would take it for
    // a change.
    if (std::isnan(v)) return minValue_;
    return std::clamp(v, minValue_, maxValue_);
}

void Slider::setValue(float v) {
    float next = clampToRange(v);
    // Compared after clamping, so pushing a slider already at its maximum further up tells no one.
    if (next == value_) return;
    value_ = next;
    refreshLook();
    auto handlers = handlers_;
    for (auto& h : handlers) h(next);
    for (const ActionBinding& b : parseActionList(onValueChanged_, scene(), "Slider " + object().path()))
        invokeAction(scene(), b, next);
}

void Slider::setRange(float minValue, float maxValue) {
    minValue_ = std::min(minValue, maxValue);
    maxValue_ = std::max(minValue, maxValue);
    setValue(value_);
}

void Slider::addChangeHandler(std::function<void(float)> handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

void registerUiComponents(ComponentRegistry& registry) {
    registry.add<Canvas>("Canvas");
    registry.add<Rect>("Rect");
    registry.add<Image>("Image");
    registry.add<Text>("Text");
    registry.add<Button>("Button");
    registry.add<Toggle>("Toggle");
    registry.add<Slider>("Slider");
}

}  // namespace tq
