#pragma once
// The state-holding parts of UI elements, as plain components. The game sets them (a label's
// text, an image's sprite and fill, a button's switch) and the scene dump reads them; drawing
// and pointer input are added on top of these same components by the renderer and input layers.
//
// Positions and sizes are pixels of the canvas's reference screen; colours are 0..1 per channel.
// Everything here is called on the frame loop's thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"

namespace tq {

class ComponentRegistry;

// Root of a screen-space UI tree. The reference screen is scaled to the real screen by width.
class Canvas final : public Component {
public:
    std::string_view typeName() const override { return "Canvas"; }
    void fields(FieldReader& f) override;

    float referenceWidth = 1080.0f;   // pixels
    float referenceHeight = 1920.0f;  // pixels
    // Canvases draw and take the pointer in this order, lowest first (below the others);
    // equal orders keep the scene order. A canvas kept across scene loads sets it to stay on
    // top of the scene's own canvases.
    int sortOrder = 0;
};

// A rectangle laid out against its parent's rectangle. Anchors and pivot are fractions of the
// parent's (anchors) or own (pivot) size; anchoredPosition is the pivot's offset in pixels from
// the anchor point; sizeDelta is the size in pixels beyond the anchors' span.
class Rect : public Component {
public:
    std::string_view typeName() const override { return "Rect"; }
    void fields(FieldReader& f) override;

    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0.0f, 0.0f};  // pixels
    Vec2 sizeDelta{100.0f, 100.0f};     // pixels
};

// A picture by sprite resource name, optionally filled only in part (progress bars). The
// component's enabled switch (file field "enabled") hides it without touching its object.
class Image : public Component {
public:
    std::string_view typeName() const override { return "Image"; }
    void fields(FieldReader& f) override;

    const std::string& sprite() const { return sprite_; }
    void setSprite(std::string name) { sprite_ = std::move(name); }
    // Part of the picture shown, 0..1; values outside are clamped.
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    float alpha() const { return color_.a; }
    void setAlpha(float a) { color_.a = a; }
    // Whether the picture catches pointer presses, hiding what lies under it from the pointer
    // (a modal panel's backdrop). File field "raycastTarget"; decorative pictures leave it off.
    bool raycastTarget() const { return raycastTarget_; }
    void setRaycastTarget(bool on) { raycastTarget_ = on; }
    // A colour the event system multiplies in for a control's selected look; not a file field.
    Color tint() const { return tint_; }
    void setTint(Color c) { tint_ = c; }
    // The colour to draw with: colour times tint, per channel.
    Color displayColor() const;

private:
    std::string sprite_;
    float fillAmount_ = 1.0f;
    Color color_{};
    bool raycastTarget_ = false;
    Color tint_{};
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// A text label.
class Text : public Component {
public:
    std::string_view typeName() const override { return "Text"; }
    void fields(FieldReader& f) override;

    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    float fontSize() const { return fontSizePx_; }  // pixels
    void setFontSize(float px) { fontSizePx_ = px; }
    Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a) { alignment_ = a; }

private:
    std::string text_;
    float fontSizePx_ = 36.0f;
    Color color_{0.0f, 0.0f, 0.0f, 1.0f};
    TextAlignment alignment_ = TextAlignment::Center;
};

// A pressable control. Handlers run in the order they were added.
class Button : public Component {
public:
    std::string_view typeName() const override { return "Button"; }
    void fields(FieldReader& f) override;

    // The enabled switch of the control: a button that is not interactable ignores clicks.
    bool interactable() const { return interactable_; }
    void setInteractable(bool on) { interactable_ = on; }
    void addClickHandler(std::function<void()> handler);
    void clearClickHandlers() { handlers_.clear(); }
    // A press: runs the handlers if the button is interactable and active and enabled. A handler
    // may add or clear handlers; that takes effect from the next click.
    void click();

    // Looks, applied by the event system (UiInput.h): the object's x/y scale is multiplied by
    // pressedScale while the pointer holds the button, and its Image is tinted with
    // selectedColor while it is the selected control. File fields of the same names.
    float pressedScale = 1.08f;
    Color selectedColor{0.85f, 0.85f, 0.85f, 1.0f};
    // Keys and gamepad buttons (UiInput.h): "cancel" marks the button the back key (Esc, B)
    // presses while its panel is on show, "submit" the one Enter or A presses when no
    // control is selected. File fields of the same names.
    bool cancel = false;
    bool submit = false;

private:
    bool interactable_ = true;
    std::vector<std::function<void()>> handlers_;
    // Scene-data bindings, "Object:Component.Operation", run after the handlers.
    std::vector<std::string> onClick_;
};

// An on/off control.
class Toggle : public Component {
public:
    std::string_view typeName() const override { return "Toggle"; }
    void fields(FieldReader& f) override;

    bool isOn() const { return isOn_; }
    // Runs the change handlers with the new state, only when the state really changes.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on) { isOn_ = on; }
    void addChangeHandler(std::function<void(bool)> handler);
    bool interactable() const { return interactable_; }
    void setInteractable(bool on) { interactable_ = on; }
    // A press: flips the state if the toggle is interactable and active and enabled.
    void click();

    // Tint of its Image while it is the selected control (file field "selectedColor").
    Color selectedColor{0.85f, 0.85f, 0.85f, 1.0f};

private:
    bool isOn_ = false;
    bool interactable_ = true;
    std::vector<std::function<void(bool)>> handlers_;
    std::vector<std::string> onValueChanged_;
};

// A value in [minValue, maxValue].
class Slider : public Component {
public:
    std::string_view typeName() const override { return "Slider"; }
    void fields(FieldReader& f) override;

    float value() const { return value_; }
    float minValue() const { return minValue_; }
    float maxValue() const { return maxValue_; }
    // Clamps to the range; runs the change handlers with the new value only when it changed.
    void setValue(float v);
    // Clamps to the range, tells no one.
    void setValueWithoutNotify(float v) {
        value_ = clampToRange(v);
        refreshLook();
    }
    // A reversed range is put in order. A value pushed out of the new range is clamped and
    // the handlers are told.
    void setRange(float minValue, float maxValue);
    void addChangeHandler(std::function<void(float)> handler);
    // A slider that is not interactable ignores the pointer; code may still set its value.
    bool interactable() const { return interactable_; }
    void setInteractable(bool on) { interactable_ = on; }

    // Tint of its Image while it is the selected control (file field "selectedColor").
    Color selectedColor{0.85f, 0.85f, 0.85f, 1.0f};

    // Its look, kept in step with the value; file fields of the same names, each optional.
    // fillImage shows the value as its fill amount, handle (a Rect) stands at the value
    // along the slider's width, valueText reads the value in percent of the range ("60%").
    Ref<Image> fillImage;
    Ref<Rect> handle;
    Ref<Text> valueText;
    // Puts the look in step with the value (done by every change and when enabled).
    void refreshLook();
    // Where the value lies in the range, 0 to 1 (0 for an empty range).
    float normalizedValue() const;

    // Shown again, or for the first time: the look is right from the first frame drawn.
    void onEnable() override { refreshLook(); }

private:
    float clampToRange(float v) const;
    bool interactable_ = true;

    float value_ = 0.0f;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    std::vector<std::function<void(float)>> handlers_;
    std::vector<std::string> onValueChanged_;
};

// Registers Canvas, Rect, Image, Text, Button, Toggle and Slider under their type names.
void registerUiComponents(ComponentRegistry& registry);

}  // namespace tq
