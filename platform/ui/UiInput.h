#pragma once
// The UI's event system: the primary pointer (finger 0 or the mouse's left button) is tested
// against the UI before the world sees it, and the control under it takes the press.
//
// Each frame, in the engine module's beginFrame (after the window or the input script has
// filled Input, before any component runs):
//   pointer down  the topmost raycast target under the pointer is found: canvases in scene
//                 order (later ones on top), inside a canvas the hierarchy order, which is the
//                 drawing order (the last drawn is on top). Raycast targets are interactable,
//                 active and enabled Buttons, Toggles, Sliders and PagedScrollViews, and Images
//                 with raycastTarget set; a non-interactable control is looked through. An
//                 Image target hands the press to its nearest interactable control above it.
//                 Children of a PagedScrollView are hit only inside the view's own rectangle.
//                 The components of the object hit get onPressed. The control pressed becomes
//                 the selected control (a press on anything else clears the selection); a
//                 Button grows by its pressedScale; a Slider jumps to the pointer; a
//                 PagedScrollView starts dragging.
//   held          a Slider follows the pointer's x; a PagedScrollView follows the drag; a Button
//                 or Toggle inside a PagedScrollView hands the press to the view once the
//                 pointer has moved more than kDragThresholdPx.
//   pointer up    a Button clicks, a Toggle flips, only when the release hits the same control
//                 (the same hit test as the press); a PagedScrollView snaps to a page. A
//                 cancelled touch clicks and flips nothing.
//
// Keys and gamepad buttons, in the same beginFrame:
//   Enter, keypad Enter, A   click the selected Button or flip the selected Toggle; with no
//                            such selection, click the topmost Button marked "submit"
//   Esc, B                   click the topmost Button marked "cancel" (a panel's close
//                            button); backTaken() tells the game the back key was used up,
//                            so it does not also leave the game
// "Topmost" is the hit test's order: the last drawn of the last canvas.
//
// pointerOverUi() tells the world side that the press under way belongs to the UI, so the
// ball's drag can ignore touches that started on a control.
//
// Everything here runs on the frame loop's thread.
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/ui/UiLayout.h"

namespace tq {

class Button;
class Component;
class SceneObject;

// What a screen point hits in the UI.
struct UiHit {
    SceneObject* object = nullptr;  // topmost raycast target under the point; nullptr: no UI
    Component* control = nullptr;   // the control that takes the press; nullptr: a plain blocker
    explicit operator bool() const { return object != nullptr; }
};

class UiInput : public EngineModule {
public:
    // Adds itself to the engine's modules; the destructor takes it out again, so it must go
    // before the engine does. Add it after any module that fills Input in its beginFrame.
    explicit UiInput(Engine& engine);
    ~UiInput() override;
    UiInput(const UiInput&) = delete;
    UiInput& operator=(const UiInput&) = delete;

    // The event system of an engine, or nullptr when none was added.
    static UiInput* of(Engine& engine);

    // Pointer travel (screen pixels) after which a press on a control inside a paged scroll
    // view becomes a drag of the view.
    static constexpr float kDragThresholdPx = 12.0f;

    // The screen the canvases are laid out on, in the pixels Input reports positions in
    // (default: the reference screen, 1080 x 1920).
    Vec2 screenSize() const { return screenPx_; }
    void setScreenSize(Vec2 px) { screenPx_ = px; }

    // The topmost raycast target under a screen point (see above). Lays out the active
    // canvases; costs a walk of the scene's active objects plus every UI object.
    UiHit hitTest(Vec2 screenPx);

    // True in every frame of a primary-pointer press (from the frame it went down up to and
    // including the frame it went up) that started on a UI raycast target.
    bool pointerOverUi() const { return pointerOverUi_; }
    // The control that holds the press under way (nullptr: none, or it is gone).
    Component* pressedControl() const { return captured_.get(); }

    // ---- the selected control: the control pressed last. Any object may be selected by code.
    // Its Button, Toggle or Slider's selectedColor tints its Image while it stays selected.
    SceneObject* selected() const { return selected_.get(); }
    bool hasSelection() const { return selected() != nullptr; }
    // nullptr clears the selection.
    void setSelected(SceneObject* object);
    void clearSelection() { setSelected(nullptr); }

    // A user's tap on an object's control, done by code (scripted input): selects the object,
    // then clicks its Button or flips its Toggle. False when it has no active, interactable
    // Button or Toggle.
    bool tap(SceneObject& object);

    // The back key of this frame closed something on show (see above).
    bool backTaken() const { return backTaken_; }
    // The topmost active, interactable Button with that mark (nullptr: none).
    Button* topmostMarked(bool cancelMark);

    // ---- the index of the page on show, one value shared by all paged scroll views of this
    // engine (PagedScrollView.h reads and writes it).
    int sharedPageIndex() const { return sharedPageIndex_; }
    void setSharedPageIndex(int page) { sharedPageIndex_ = page; }

    // ---- EngineModule
    void beginFrame() override;

private:
    enum class Press { None, Control, Blocker };

    void keys();
    void beginPress(Vec2 pos);
    void holdPress(Vec2 pos);
    void endPress(Vec2 pos, bool cancelled);
    void collectCanvases();
    void applyPressedLook(SceneObject& object, float factor);
    void removePressedLook();

    Engine& engine_;
    Vec2 screenPx_ = kReferenceScreenPx;
    bool pointerOverUi_ = false;
    bool backTaken_ = false;

    bool pressActive_ = false;
    bool pressOnUi_ = false;
    Vec2 pressStartPx_{};
    Vec2 lastPx_{};
    Ref<Component> captured_;
    Ref<SceneObject> pressedLookObject_;
    Vec3 scaleBeforePress_{1, 1, 1};
    Vec3 scaleWhilePressed_{1, 1, 1};

    Ref<SceneObject> selected_;
    int sharedPageIndex_ = 0;

    // Reused between hit tests.
    std::vector<SceneObject*> canvases_;
    std::vector<UiNode> nodes_;
    std::vector<int> parent_;
    std::vector<int> chain_;
};

}  // namespace tq
