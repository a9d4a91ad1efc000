#pragma once
// A horizontal scroll view that shows one page at a time and snaps to pages.
//
// The pages are the children of the content Rect, in order. The view lays them out one view
// width apart and moves the content (its anchored x) so that the page on show sits centred
// in the view. The pointer drags the content (the event system in UiInput.h drives
// beginDrag / dragTo / endDrag); on release the view snaps, with a tween, to the page nearest
// the content, or to the next or previous page when the drag went further than
// kPageTurnFraction of a page but not past the middle; a shorter drag goes back to the page
// the view was on (or on to the one it was snapping to).
//
// The index of the page on show is one value shared by every paged scroll view of the
// engine (currentPage()), so an owner can read it at any time; the view that changes it
// tells its own change handlers and its "onPageChanged" bindings.
//
// Scene fields:
//   content             Rect whose children are the pages (default: the first child's Rect)
//   startingPage        page shown by reinitialize()
//   previousButton, nextButton   Buttons bound to turning the page by reinitialize()
//   indicators          object that receives one indicator icon per page
//   indicatorTemplate   template of an icon (default: a plain Rect and Image)
//   indicatorOnSprite, indicatorOffSprite, indicatorOnColor, indicatorOffColor
//                       the look of the current page's icon and of the others ("" keeps the
//                       icon's own sprite)
//   indicatorSpacing    pixels between icon centres
//   snapDurationSec     length of the snap tween
//   interactable        false: the pointer does not drag the view
//   onPageChanged       bindings "Object:Component.Operation", given the new index
// Bindable operations: "PreviousPage", "NextPage", "GoToPage" (value: the page), "Reinitialize".
//
// Everything here runs on the frame loop's thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Math.h"
#include "platform/core/Tween.h"

namespace tq {

class Button;
class Image;
class Rect;

class PagedScrollView : public Component {
public:
    // A release after a drag of more than this share of a page turns the page.
    static constexpr float kPageTurnFraction = 0.2f;

    std::string_view typeName() const override { return "PagedScrollView"; }
    void fields(FieldReader& f) override;
    // Sets the view up from its content once, unless reinitialize() already ran.
    void onStart() override;
    // A view shown again catches up, at once, with the shared page index another view set
    // while it was hidden.
    void onEnable() override;
    bool callAction(std::string_view operation, float value) override;

    Ref<Rect> content;
    int startingPage = 0;
    Ref<Button> previousButton;
    Ref<Button> nextButton;
    Ref<SceneObject> indicators;
    TemplateRef indicatorTemplate;
    std::string indicatorOnSprite;
    std::string indicatorOffSprite;
    Color indicatorOnColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color indicatorOffColor{1.0f, 1.0f, 1.0f, 0.4f};
    float indicatorSpacing = 48.0f;  // pixels
    float snapDurationSec = 0.25f;
    bool interactable = true;

    // Takes the pages to be the content's children, in order, lays them out, shows
    // startingPage at once (clamped to the pages there are) and makes it the page index,
    // rebuilds the indicator icons and binds the previous and next buttons (each button
    // once, however often this runs). Safe to call again after the pages changed; from the
    // second call on, a page index that differs from the one before is told as a change.
    void reinitialize();
    bool initialized() const { return initialized_; }

    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<Ref<SceneObject>>& pages() const { return pages_; }
    // The index of the page on show, shared by all paged scroll views of the engine.
    int currentPage() const;
    // Turns to a page (clamped), with the snap tween or at once. Tells the change handlers
    // when the index changes.
    void goToPage(int page, bool animate = true);
    // No-ops on the last and the first page.
    void nextPage();
    void previousPage();
    void addPageChangeHandler(std::function<void(int)> handler);

    // Content anchored x at which a page shows (reference pixels of the content's parent).
    float pageOffset(int page) const;
    // The content's anchored x now.
    float contentOffset() const;
    bool snapping() const { return snap_.isAlive(); }
    bool dragging() const { return dragging_; }
    // The indicator icons built by the last reinitialize(), one per page.
    const std::vector<Ref<SceneObject>>& indicatorIcons() const { return icons_; }

    // ---- driven by the event system; pointer positions in screen pixels
    void beginDrag(Vec2 screenPx);
    void dragTo(Vec2 screenPx);
    // Snaps; cancelled: back to the page the drag started on, whatever the distance.
    void endDrag(Vec2 screenPx, bool cancelled = false);

private:
    Rect* contentRect() const;
    // Screen pixels per unit of the content's parent, along x.
    float parentScaleX() const;
    Vec2 screenSize() const;
    void setPage(int page);
    void refreshIndicators();
    void rebuildIndicators();
    void bindButtons();

    std::vector<Ref<SceneObject>> pages_;
    std::vector<Ref<SceneObject>> icons_;
    float offset0_ = 0.0f;  // content x that shows page 0
    float step_ = 0.0f;     // content x between pages (parent units)
    int page_ = 0;          // this view's own page
    bool initialized_ = false;
    bool dragging_ = false;
    float dragStartOffset_ = 0.0f;
    float dragStartPointerX_ = 0.0f;
    int dragStartPage_ = 0;
    Tween snap_;
    Ref<Button> boundPrevious_, boundNext_;
    std::vector<std::function<void(int)>> handlers_;
    std::vector<std::string> onPageChanged_;
};

}  // namespace tq
