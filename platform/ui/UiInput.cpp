#include "platform/ui/UiInput.h"

#include <algorithm>

#include "platform/core/Input.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"

namespace tq {

namespace {

// The control on an object that can take a press now (nullptr: none).
Component* controlOn(const SceneObject& o) {
    for (const auto& c : o.components()) {
        Component* comp = c.get();
        bool takes = false;
        if (auto* b = dynamic_cast<Button*>(comp))
            takes = b->interactable();
        else if (auto* t = dynamic_cast<Toggle*>(comp))
            takes = t->interactable();
        else if (auto* s = dynamic_cast<Slider*>(comp))
            takes = s->interactable();
        else if (auto* v = dynamic_cast<PagedScrollView*>(comp))
            takes = v->interactable;
        if (takes && comp->isActiveAndEnabled()) return comp;
    }
    return nullptr;
}

bool catchesPointer(const SceneObject& o) {
    const Image* im = o.getComponent<Image>();
    return im && im->raycastTarget() && im->enabled();
}

// Views clip what lies under them to their own rectangle.
bool clipsChildren(const SceneObject& o) {
    const PagedScrollView* v = o.getComponent<PagedScrollView>();
    return v && v->enabled();
}

// By type name: the walk for canvases visits every active object of the scene, and a name
// compare is cheaper there than a cast per component.
const Canvas* canvasOn(const SceneObject& o) {
    for (const auto& c : o.components())
        if (c->typeName() == "Canvas") return static_cast<const Canvas*>(c.get());
    return nullptr;
}

// The look a selected object shows: its control's selectedColor.
const Color* selectedColorOf(const SceneObject& o) {
    if (auto* b = o.getComponent<Button>()) return &b->selectedColor;
    if (auto* t = o.getComponent<Toggle>()) return &t->selectedColor;
    if (auto* s = o.getComponent<Slider>()) return &s->selectedColor;
    return nullptr;
}

bool isSelectable(const Component* c) {
    return dynamic_cast<const Button*>(c) || dynamic_cast<const Toggle*>(c) || dynamic_cast<const Slider*>(c);
}

}  // namespace

UiInput::UiInput(Engine& engine) : engine_(engine) { engine_.addModule(this); }

UiInput::~UiInput() { engine_.removeModule(this); }

UiInput* UiInput::of(Engine& engine) {
    for (EngineModule* m : engine.modules())
        if (auto* ui = dynamic_cast<UiInput*>(m)) return ui;
    return nullptr;
}

void UiInput::collectCanvases() {
    canvases_.clear();
    // Depth first over active objects; a canvas's whole tree belongs to its layout, so the
    // walk does not go below it (a nested canvas is laid out as part of the outer one).
    std::vector<SceneObject*> stack;
    const auto& roots = engine_.scene().roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        if (!o->activeSelf() || o->isDestroyPending()) continue;
        if (const Canvas* c = canvasOn(*o)) {
            if (c->enabled()) canvases_.push_back(o);
            continue;
        }
        const auto& ch = o->children();
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(it->get());
    }
    std::stable_sort(canvases_.begin(), canvases_.end(), [](SceneObject* a, SceneObject* b) {
        return canvasOn(*a)->sortOrder < canvasOn(*b)->sortOrder;
    });
}

UiHit UiInput::hitTest(Vec2 pos) {
    collectCanvases();
    for (auto it = canvases_.rbegin(); it != canvases_.rend(); ++it) {
        SceneObject* canvasObject = *it;
        layoutCanvas(*canvasObject, screenPx_, nodes_);
        const size_t n = nodes_.size();
        // Each node's parent, found through the pre-order depths.
        parent_.assign(n, -1);
        chain_.clear();
        for (size_t i = 0; i < n; ++i) {
            const auto depth = static_cast<size_t>(nodes_[i].depth);
            if (chain_.size() <= depth) chain_.resize(depth + 1);
            chain_[depth] = static_cast<int>(i);
            if (depth > 0) parent_[i] = chain_[depth - 1];
        }
        // The last drawn is on top. The cheap bounds test goes first: most nodes fail it.
        for (size_t k = n; k-- > 0;) {
            if (!nodes_[k].placement.contains(pos)) continue;
            SceneObject& o = *nodes_[k].object;
            if (o.isDestroyPending()) continue;
            Component* control = controlOn(o);
            if (!control && !catchesPointer(o)) continue;
            bool clipped = false;
            for (int p = parent_[k]; p >= 0 && !clipped; p = parent_[static_cast<size_t>(p)]) {
                const UiNode& above = nodes_[static_cast<size_t>(p)];
                clipped = clipsChildren(*above.object) && !above.placement.contains(pos);
            }
            if (clipped) continue;
            // A picture inside a control hands the press to that control.
            for (SceneObject* p = o.parent(); !control && p; p = p->parent()) {
                control = controlOn(*p);
                if (p == canvasObject) break;
            }
            return {&o, control};
        }
    }
    return {};
}

namespace {

void slideTo(Slider& s, Vec2 pos, Vec2 screenPx) {
    if (!s.interactable() || !s.isActiveAndEnabled()) return;
    auto placement = placeObject(s.object(), screenPx);
    if (!placement || !(placement->size.x > 0)) return;
    auto inverse = placement->toScreen.inverse();
    if (!inverse) return;
    const float t = clamp01(inverse->apply(pos).x / placement->size.x);
    s.setValue(lerpf(s.minValue(), s.maxValue(), t));
}

// The nearest paged scroll view above an object that can take over a press.
PagedScrollView* enclosingView(const SceneObject& o) {
    for (SceneObject* p = o.parent(); p; p = p->parent())
        if (auto* v = p->getComponent<PagedScrollView>(); v && v->interactable && v->isActiveAndEnabled()) return v;
    return nullptr;
}

}  // namespace

Button* UiInput::topmostMarked(bool cancelMark) {
    collectCanvases();
    for (auto it = canvases_.rbegin(); it != canvases_.rend(); ++it) {
        layoutCanvas(**it, screenPx_, nodes_);
        for (size_t k = nodes_.size(); k-- > 0;) {
            auto* b = nodes_[k].object->getComponent<Button>();
            if (!b || !(cancelMark ? b->cancel : b->submit)) continue;
            if (b->interactable() && b->isActiveAndEnabled() && !b->object().isDestroyPending()) return b;
        }
    }
    return nullptr;
}

void UiInput::keys() {
    const Input& in = engine_.input();
    backTaken_ = false;
    if (in.keyDown("return") || in.keyDown("keypad enter") || in.buttonDown("a")) {
        SceneObject* sel = selected();
        const bool usable = sel && sel->activeInHierarchy() && tap(*sel);
        if (!usable)
            if (Button* b = topmostMarked(false)) {
                setSelected(&b->object());
                b->click();
            }
    }
    if (in.keyDown("escape") || in.buttonDown("b")) {
        if (Button* b = topmostMarked(true)) {
            setSelected(&b->object());
            b->click();
            backTaken_ = true;
        }
    }
}

void UiInput::beginFrame() {
    keys();
    const Input& in = engine_.input();
    const bool down = in.pointerDown();
    if (!pressActive_ && !down) {
        pointerOverUi_ = false;
        return;
    }
    const Vec2 pos = in.pointerPosition();
    bool cancelled = false;
    for (int i = 0; i < in.touchCount(); ++i)
        if (in.getTouch(i).fingerId == 0 && in.getTouch(i).phase == TouchPhase::Canceled) cancelled = true;

    if (down) {
        // A second down with no up in between: the earlier press ends without a click.
        if (pressActive_) endPress(lastPx_, true);
        beginPress(pos);
    } else {
        holdPress(pos);
    }
    pointerOverUi_ = pressOnUi_;
    if (in.pointerUp()) endPress(pos, cancelled);
}

void UiInput::beginPress(Vec2 pos) {
    pressActive_ = true;
    pressStartPx_ = lastPx_ = pos;
    captured_.reset();
    const UiHit hit = hitTest(pos);
    pressOnUi_ = static_cast<bool>(hit);
    Component* control = hit.control;
    captured_ = control;
    if (control && isSelectable(control))
        setSelected(&control->object());
    else
        clearSelection();
    if (control) {
        if (auto* b = dynamic_cast<Button*>(control)) applyPressedLook(b->object(), b->pressedScale);
        if (auto* s = dynamic_cast<Slider*>(control)) slideTo(*s, pos, screenPx_);
        if (auto* v = dynamic_cast<PagedScrollView*>(control)) v->beginDrag(pos);
    }
    if (hit) {
        // Index loop: a hook may add components to the object.
        Ref<SceneObject> target = hit.object;
        for (size_t i = 0; target && i < target->components().size(); ++i) {
            Component* c = target->components()[i].get();
            if (c->isActiveAndEnabled()) c->onPressed();
        }
    }
}

void UiInput::holdPress(Vec2 pos) {
    const bool moved = !(pos == lastPx_);
    lastPx_ = pos;
    Component* c = captured_.get();
    if (!c) return;
    if (auto* s = dynamic_cast<Slider*>(c)) {
        if (moved) slideTo(*s, pos, screenPx_);
    } else if (auto* v = dynamic_cast<PagedScrollView*>(c)) {
        v->dragTo(pos);
    } else if ((pos - pressStartPx_).length() > kDragThresholdPx) {
        // A button or toggle in a scroll view: the swipe was meant for the view.
        if (PagedScrollView* view = enclosingView(c->object())) {
            removePressedLook();
            captured_ = view;
            view->beginDrag(pressStartPx_);
            view->dragTo(pos);
        }
    }
}

void UiInput::endPress(Vec2 pos, bool cancelled) {
    pressActive_ = false;
    Component* c = captured_.get();
    captured_.reset();
    // A click needs the release to land on the same control, judged on what the user sees:
    // the pressed look included, a picture inside the control counting as the control, and
    // a panel that has come up over it since the press taking the release.
    const bool inside = c && !cancelled && c->isActiveAndEnabled() && hitTest(pos).control == c;
    removePressedLook();
    if (!c) return;
    if (auto* b = dynamic_cast<Button*>(c)) {
        if (inside) b->click();
    } else if (auto* t = dynamic_cast<Toggle*>(c)) {
        if (inside) t->click();
    } else if (auto* s = dynamic_cast<Slider*>(c)) {
        if (!cancelled) slideTo(*s, pos, screenPx_);
    } else if (auto* v = dynamic_cast<PagedScrollView*>(c)) {
        v->endDrag(pos, cancelled);
    }
}

void UiInput::applyPressedLook(SceneObject& object, float factor) {
    removePressedLook();
    if (!(factor > 0.0f) || factor == 1.0f) return;
    scaleBeforePress_ = object.localScale();
    scaleWhilePressed_ = {scaleBeforePress_.x * factor, scaleBeforePress_.y * factor, scaleBeforePress_.z};
    object.setLocalScale(scaleWhilePressed_);
    pressedLookObject_ = &object;
}

void UiInput::removePressedLook() {
    SceneObject* o = pressedLookObject_.get();
    pressedLookObject_.reset();
    // A scale that someone else set meanwhile (a tween) is theirs: leave it.
    if (o && o->localScale() == scaleWhilePressed_) o->setLocalScale(scaleBeforePress_);
}

void UiInput::setSelected(SceneObject* object) {
    SceneObject* old = selected_.get();
    if (old == object) return;
    if (old)
        if (auto* im = old->getComponent<Image>()) im->setTint(Color{});
    selected_ = object;
    if (object) {
        const Color* look = selectedColorOf(*object);
        auto* im = object->getComponent<Image>();
        if (look && im) im->setTint(*look);
    }
}

bool UiInput::tap(SceneObject& object) {
    if (auto* b = object.getComponent<Button>(); b && b->interactable() && b->isActiveAndEnabled()) {
        setSelected(&object);
        b->click();
        return true;
    }
    if (auto* t = object.getComponent<Toggle>(); t && t->interactable() && t->isActiveAndEnabled()) {
        setSelected(&object);
        t->click();
        return true;
    }
    return false;
}

}  // namespace tq
