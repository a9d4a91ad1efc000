/*
 * Shows the children of a content object as pages side by side and moves the content horizontally
 * to bring one into view. reinitialize measures the layout and must run before paging works;
 * onStart does it unless it already happened. Buttons, actions and finished drags all end in
 * goToPage, which moves the content, at once or by a tween, and then lets setPage record the page,
 * share it through UiInput, recolour the indicators and tell listeners. Content positions are in
 * the units of the content's parent, while pointer positions are screen pixels.
 */
#include "platform/ui/PagedScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneFile.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"

namespace tq {

namespace {
constexpr float kIconSizePx = 28.0f;
// Scales this small count as zero, because the code divides by them.
constexpr float kMinScale = 1e-6f;
}  // namespace

void PagedScrollView::fields(FieldReader& f) {
    f.field("content", content);
    f.field("startingPage", startingPage);
    f.field("previousButton", previousButton);
    f.field("nextButton", nextButton);
    f.field("indicators", indicators);
    f.field("indicatorTemplate", indicatorTemplate);
    f.field("indicatorOnSprite", indicatorOnSprite);
    f.field("indicatorOffSprite", indicatorOffSprite);
    f.field("indicatorOnColor", indicatorOnColor);
    f.field("indicatorOffColor", indicatorOffColor);
    f.field("indicatorSpacing", indicatorSpacing);
    f.field("snapDurationSec", snapDurationSec);
    f.field("interactable", interactable);
    // Kept as texts and parsed at each page change, so a faulty entry is logged each time.
    f.field("onPageChanged", onPageChanged_);
}

void PagedScrollView::onStart() {
    if (!initialized_) reinitialize();
}

// The shared index may have changed while this view was disabled. The view then jumps there
// without a tween; an index outside its own pages is ignored.
void PagedScrollView::onEnable() {
    if (!initialized_ || pages_.empty()) return;
    const int shared = currentPage();
    if (shared != page_ && shared >= 0 && shared < pageCount()) goToPage(shared, false);
}

bool PagedScrollView::callAction(std::string_view operation, float value) {
    if (operation == "PreviousPage") {
        previousPage();
    } else if (operation == "NextPage") {
        nextPage();
    } else if (operation == "GoToPage") {
        // std::lround has no defined result for NaN or infinity, so these become page 0. Other
        // values round to the nearest page, 1.6 to 2, and goToPage clamps them.
        goToPage(static_cast<int>(std::lround(std::isfinite(value) ? value : 0.0f)));
    } else if (operation == "Reinitialize") {
        reinitialize();
    } else {
        return false;
    }
    return true;
}

// Falls back to the first direct child that has a Rect. Callers must handle null.
Rect* PagedScrollView::contentRect() const {
    if (Rect* r = content.get()) return r;
    for (const auto& child : object().children())
        if (Rect* r = child->getComponent<Rect>()) return r;
    return nullptr;
}

Vec2 PagedScrollView::screenSize() const {
    const UiInput* ui = UiInput::of(engine());
    return ui ? ui->screenSize() : kReferenceScreenPx;
}

// Screen pixels per unit of the content's anchoredPosition; 1 when the parent is absent or cannot
// be placed.
float PagedScrollView::parentScaleX() const {
    const Rect* c = contentRect();
    if (!c || !c->object().parent()) return 1.0f;
    auto p = placeObject(*c->object().parent(), screenSize());
    return p ? p->scale.x : 1.0f;
}

// Prefers the shared index, which can differ from page_, the page this view last set itself.
int PagedScrollView::currentPage() const {
    const UiInput* ui = UiInput::of(engine());
    return ui ? ui->sharedPageIndex() : page_;
}

// Later pages need the content further left: with offset0_ 0 and step_ 400, page 2 rests at -800.
float PagedScrollView::pageOffset(int page) const { return offset0_ - static_cast<float>(page) * step_; }

float PagedScrollView::contentOffset() const {
    const Rect* c = contentRect();
    return c ? c->anchoredPosition.x : 0.0f;
}

void PagedScrollView::reinitialize() {
    const bool first = !initialized_;
    initialized_ = true;
    snap_.kill();
    dragging_ = false;
    pages_.clear();
    offset0_ = 0.0f;
    step_ = 0.0f;
    Rect* c = contentRect();
    if (!c) {
        engine().log().error("PagedScrollView " + object().path() + ": no content to page through");
    } else {
        // Pages are collected only here, inactive children included, so a child added later needs
        // another reinitialize to count.
        for (const auto& child : c->object().children()) pages_.push_back(child.get());
        const Vec2 screen = screenSize();
        auto view = placeObject(object(), screen);
        auto placedContent = placeObject(c->object(), screen);
        const float parentScale = parentScaleX();
        const float localScale = c->object().localScale().x;
        if (view && placedContent && std::fabs(placedContent->scale.x) > kMinScale &&
            std::fabs(parentScale) > kMinScale && std::fabs(localScale) > kMinScale) {
            // One view width apart on the screen, whatever the content's own scale.
            const float viewWidthPx = view->size.x * std::fabs(view->scale.x);
            // The same distance is needed in two units: stepLocal places pages inside the content,
            // step_ moves the content inside its parent. With a view 800 pixels wide, a parent
            // scale of 2 and a content scale on screen of 1, they are 800 and 400.
            const float stepLocal = viewWidthPx / placedContent->scale.x;
            step_ = viewWidthPx / parentScale;
            for (size_t i = 0; i < pages_.size(); ++i) {
                Vec3 p = pages_[i]->localPosition();
                p.x = static_cast<float>(i) * stepLocal;
                pages_[i]->setLocalPosition(p);
            }
            // Adding the gap between the view's centre and page 0's centre to the current position
            // gives the offset that centres page 0, wherever the content stood before. Pages must
            // already be spaced out, since page 0 is measured where it now lies.
            offset0_ = c->anchoredPosition.x;
            if (!pages_.empty()) {
                if (auto first = placeObject(*pages_.front(), screen)) {
                    const Vec2 viewCentre = view->toScreen.apply(view->size * 0.5f);
                    const Vec2 pageCentre = first->toScreen.apply(first->size * 0.5f);
                    offset0_ += (viewCentre.x - pageCentre.x) / parentScale;
                }
            }
        }
    }
    // The inner max keeps the upper bound at 0 when there are no pages; std::clamp requires that
    // it is not below the lower one.
    const int start = std::clamp(startingPage, 0, std::max(0, pageCount() - 1));
    if (c && !pages_.empty()) c->anchoredPosition.x = pageOffset(start);
    rebuildIndicators();
    bindButtons();
    // The first setup has no earlier page to change from: nobody is told.
    if (first) page_ = start;
    // Must follow rebuildIndicators, as it colours the new icons. On a later reinitialize,
    // listeners hear of it only if the page differs.
    setPage(start);
}

void PagedScrollView::goToPage(int page, bool animate) {
    if (pages_.empty()) return;
    page = std::clamp(page, 0, pageCount() - 1);
    Rect* c = contentRect();
    if (!c) return;
    // A running tween would go on moving the content against the new target. Clearing dragging_
    // makes the rest of a drag in progress have no effect.
    snap_.kill();
    dragging_ = false;
    const float target = pageOffset(page);
    if (animate && snapDurationSec > 0.0f && c->anchoredPosition.x != target)
        snap_ = engine().tweens().anchorAxisTo(c, Axis::X, target, snapDurationSec).linkTo(*this);
    else
        c->anchoredPosition.x = target;
    // The page counts as changed at once, before the tween arrives.
    setPage(page);
}

void PagedScrollView::nextPage() {
    if (page_ + 1 < pageCount()) goToPage(page_ + 1);
}

void PagedScrollView::previousPage() {
    if (page_ > 0) goToPage(page_ - 1);
}

void PagedScrollView::addPageChangeHandler(std::function<void(int)> handler) {
    if (handler) handlers_.push_back(std::move(handler));
}

// Shares the index and refreshes the icons even when the page is the same; only listeners are
// skipped then. page_ is updated first, so a handler already sees the new page.
void PagedScrollView::setPage(int page) {
    const bool changed = page != page_;
    page_ = page;
    if (UiInput* ui = UiInput::of(engine())) ui->setSharedPageIndex(page);
    refreshIndicators();
    if (!changed) return;
    // Iterates over a copy, since a handler may call addPageChangeHandler and so reallocate
    // handlers_.
    auto handlers = handlers_;
    for (auto& h : handlers) h(page);
    for (const ActionBinding& b : parseActionList(onPageChanged_, scene(), "PagedScrollView " + object().path()))
        invokeAction(scene(), b, static_cast<float>(page));
}

void PagedScrollView::beginDrag(Vec2 screenPx) {
    Rect* c = contentRect();
    // interactable blocks only the start of drags; buttons and actions still turn pages.
    if (!c || pages_.empty() || !interactable) return;
    snap_.kill();
    dragging_ = true;
    dragStartOffset_ = c->anchoredPosition.x;
    dragStartPointerX_ = screenPx.x;
    // If a snap was caught midway, page_ is already the page it was heading for.
    dragStartPage_ = page_;
}

void PagedScrollView::dragTo(Vec2 screenPx) {
    Rect* c = contentRect();
    if (!dragging_ || !c) return;
    const float scale = parentScaleX();
    if (std::fabs(scale) <= kMinScale) return;
    const float x = dragStartOffset_ + (screenPx.x - dragStartPointerX_) / scale;
    // The first and last page bound the drag, so the content cannot be pulled past either end.
    const float lo = std::min(pageOffset(0), pageOffset(pageCount() - 1));
    const float hi = std::max(pageOffset(0), pageOffset(pageCount() - 1));
    c->anchoredPosition.x = std::clamp(x, lo, hi);
}

void PagedScrollView::endDrag(Vec2 screenPx, bool cancelled) {
    if (!dragging_) return;
    if (!cancelled) dragTo(screenPx);
    dragging_ = false;
    // A press that hardly moved (or a cancelled one) goes on to the page the view was on or
    // heading for, so catching a snap does not throw it back a page.
    int target = dragStartPage_;
    const float moved = contentOffset() - dragStartOffset_;
    // step_ stays 0 when the layout could not be measured; the test also guards the division
    // below.
    if (!cancelled && step_ > 0.0f && std::fabs(moved) > kPageTurnFraction * step_) {
        const int nearest = static_cast<int>(std::lround((offset0_ - contentOffset()) / step_));
        // Content moving left brings the next page in.
        target = nearest != dragStartPage_ ? nearest : dragStartPage_ + (moved < 0.0f ? 1 : -1);
    }
    goToPage(target, true);
}

void PagedScrollView::rebuildIndicators() {
    for (const Ref<SceneObject>& icon : icons_) {
        if (!icon) continue;
        // Gone from the screen now; freed at the end of the frame.
        icon->setActive(false);
        scene().destroy(icon.get());
    }
    icons_.clear();
    SceneObject* parent = indicators.get();
    if (!parent) return;
    const int n = pageCount();
    for (int i = 0; i < n; ++i) {
        // Without a template, or if instantiating it gives nothing, a plain square image serves as
        // the icon.
        SceneObject* icon = indicatorTemplate ? scene().instantiate(*indicatorTemplate, parent) : nullptr;
        if (!icon) {
            icon = scene().createObject("Indicator", parent);
            icon->addComponent<Rect>()->sizeDelta = {kIconSizePx, kIconSizePx};
            icon->addComponent<Image>();
        }
        icon->setName("Indicator " + std::to_string(i));
        icon->setActive(true);
        Vec3 p = icon->localPosition();
        // Centres the row on the parent: with spacing 20, three icons sit at -20, 0 and 20, four
        // at -30, -10, 10 and 30.
        p.x = (static_cast<float>(i) - 0.5f * static_cast<float>(n - 1)) * indicatorSpacing;
        icon->setLocalPosition(p);
        icons_.push_back(icon);
    }
}

void PagedScrollView::refreshIndicators() {
    for (size_t i = 0; i < icons_.size(); ++i) {
        SceneObject* icon = icons_[i].get();
        if (!icon) continue;
        Image* im = icon->getComponent<Image>();
        // The image may sit on a child of the icon instead of the icon itself.
        if (!im) im = icon->getComponentInChildren<Image>(true);
        if (!im) continue;
        const bool on = static_cast<int>(i) == page_;
        const std::string& sprite = on ? indicatorOnSprite : indicatorOffSprite;
        // With no sprite named for this state, the icon keeps its sprite and only the colour
        // changes.
        if (!sprite.empty()) im->setSprite(sprite);
        im->setColor(on ? indicatorOnColor : indicatorOffColor);
    }
}

void PagedScrollView::bindButtons() {
    // The handlers hold a Ref rather than this, so a click after the view is gone does nothing.
    Ref<PagedScrollView> self(this);
    // Each button once: a second reinitialize must not make one click turn two pages.
    if (previousButton && !(boundPrevious_ == previousButton.get())) {
        previousButton->addClickHandler([self] {
            if (PagedScrollView* v = self.get()) v->previousPage();
        });
        boundPrevious_ = previousButton;
    }
    if (nextButton && !(boundNext_ == nextButton.get())) {
        nextButton->addClickHandler([self] {
            if (PagedScrollView* v = self.get()) v->nextPage();
        });
        boundNext_ = nextButton;
    }
}

}  // namespace tq
