// The UI's event system: which control a press lands on, when a button clicks, how sliders,
// toggles and paged scroll views follow the pointer, the selected control, and what the
// world side is told. Input comes in through Input at the start of each frame, as the window
// and the input script feed it. Canvases here are 1080 wide on the 1080 x 1920 reference
// screen, so canvas units are screen pixels; the screen centre is (540, 960).
#include <gtest/gtest.h>

#include <functional>

#include "app/InputScript.h"
#include "platform/core/Fields.h"
#include "platform/core/SceneFile.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"
#include "platform/ui/UiLayout.h"
#include "support/EngineFixture.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

namespace tq::test {
namespace {

// Hears bound operations and reads the world side's view of the pointer each frame.
class Listener : public Component {
public:
    // The name is the same one used to register the type in UiFixture and to name it in the scene
    // text. It is also the middle part of a bound operation such as Canvas/Ear:Listener.Heard.
    std::string_view typeName() const override { return "Listener"; }
    // Records the value passed along with the operation, which for onPageChanged is the page
    // index. Any other operation name is refused with false and leaves the list untouched.
    bool callAction(std::string_view op, float value) override {
        if (op != "Heard") return false;
        heard.push_back(value);
        return true;
    }
    // Adds one entry per frame while the engine has a UiInput; without one, of() gives null and
    // nothing is recorded. Positions in the list therefore count frames, which
    // PointerOverUiCoversThePressFromDownToUpFrame relies on.
    void onFrame() override {
        if (UiInput* ui = UiInput::of(engine())) overUiSeen.push_back(ui->pointerOverUi());
    }
    void onPressed() override { ++pressed; }
    std::vector<float> heard;
    std::vector<bool> overUiSeen;
    int pressed = 0;
};

// Builds a scene with a working event system and drives it frame by frame. Feeds put in queued
// reach Input as the next frame begins, so the UI and the components see an event in that same
// frame. The component types are registered in the constructor, before a test can load a scene
// that names them.
class UiFixture : public EngineFixture {
protected:
    UiFixture() : ui(*engine) {
        registerUiComponents(engine->registry());
        engine->registry().add<PagedScrollView>("PagedScrollView");
        engine->registry().add<Listener>("Listener");
        engine->onBeginFrame = [this] {
            // The list is taken out before it is run, so a feed that queues another one adds to
            // the next frame instead of changing the vector being walked. A moved-from vector has
            // no promised content, hence the clear.
            auto due = std::move(queued);
            queued.clear();
            for (auto& f : due) f(engine->input());
        };
    }

    // A failed parse leaves load early but not the calling test, since ASSERT returns from the
    // function it stands in. The frame at the end lets components start, so a paged view is set up
    // by the time load returns.
    void load(const std::string& objectsJson) {
        // The scene constants are comma-separated objects without brackets; the text around them
        // here closes them into one scene document.
        auto desc = parseSceneFile(R"({"name": "Ui", "objects": [)" + objectsJson + "]}", "Ui.json");
        ASSERT_TRUE(desc) << desc.error().describe();
        scene().loadNow(desc.value());
        frames(1);
    }
    SceneObject* obj(const std::string& name) { return scene().find(name); }
    template <typename T>
    T* part(const std::string& name) {
        // Gives null when either the object or the component is missing, so callers that use the
        // result directly depend on the scene containing both.
        SceneObject* o = obj(name);
        return o ? o->getComponent<T>() : nullptr;
    }
    // Records the name of every button clicked, in order.
    void watchClicks(std::initializer_list<const char*> names) {
        // Each handler keeps the bare name pointer, so pass string literals or other text that
        // outlives the button. The handlers belong to the buttons of the loaded scene, so this has
        // to be called again after another load.
        for (const char* n : names) part<Button>(n)->addClickHandler([this, n] { clicked.push_back(n); });
    }

    // One frame with these pointer events fed in before anything runs.
    void step(std::function<void(Input&)> feed) {
        queued.push_back(std::move(feed));
        frames(1);
    }
    // Finger 0 is the primary pointer, the one that works the UI. Each helper takes a whole frame,
    // so a tap is a press in one frame and a release in the next. Events that must share a frame
    // go into a single feed for step.
    void down(Vec2 p) { step([p](Input& in) { in.fingerDown(0, p); }); }
    void move(Vec2 p) { step([p](Input& in) { in.fingerMove(0, p); }); }
    void up(Vec2 p) { step([p](Input& in) { in.fingerUp(0, p); }); }
    void tap(Vec2 p) {
        down(p);
        up(p);
    }

    UiInput ui;
    std::vector<std::string> clicked;
    std::vector<std::function<void(Input&)>> queued;
};

constexpr Vec2 kCentre{540, 960};

// Two overlapping buttons: "Over" is drawn after "Under" and so lies on top where they meet.
// Under spans x 390..690, Over x 490..690; both span y 810..1110 and 860..1060.
const char* kOverlap = R"(
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Under", "components": [{"type": "Rect", "sizeDelta": [300, 300]}, {"type": "Button"}, {"type": "Image"}]},
    {"name": "Over", "components": [{"type": "Rect", "sizeDelta": [200, 200], "anchoredPosition": [50, 0]},
                                    {"type": "Button"}, {"type": "Image"}, {"type": "Listener"}],
     "children": [
       {"name": "Badge", "components": [{"type": "Rect", "sizeDelta": [40, 40], "anchoredPosition": [100, 100]},
                                        {"type": "Image", "raycastTarget": true}]}]},
    {"name": "Deco", "components": [{"type": "Rect", "sizeDelta": [1080, 1920]}, {"type": "Image"}]}
  ]},
  {"name": "Overlay", "active": false, "components": [{"type": "Canvas"}], "children": [
    {"name": "Front", "components": [{"type": "Rect", "sizeDelta": [50, 50]}, {"type": "Button"}]}
  ]})";

class UiHitOrder : public UiFixture {
protected:
    // Front sits on an inactive canvas at this point and still gets its handler, because the
    // lookup by name reaches inactive objects too.
    void SetUp() override {
        load(kOverlap);
        watchClicks({"Under", "Over", "Front"});
    }
};

// Each case presses and releases at one point after altering the scene. At x 420 the press is
// inside Under, which starts at 390, but left of Over, which starts at 490. Deco covers the screen
// and is drawn after both, yet takes nothing until its raycastTarget is switched on.
TEST_F(UiHitOrder, TopmostActiveInteractableControlTakesThePress) {
    struct Case {
        const char* name;
        // Runs after the case's scene is loaded, so the objects it looks up are the new ones.
        std::function<void()> setup;
        Vec2 at;
        std::vector<std::string> clicks;
        bool overUi;
    };
    const std::vector<Case> cases = {
        {"where both lie the top one wins", [] {}, kCentre, {"Over"}, true},
        {"only the lower one there", [] {}, {420, 960}, {"Under"}, true},
        {"top one inactive", [this] { obj("Over")->setActive(false); }, kCentre, {"Under"}, true},
        {"top one not interactable", [this] { part<Button>("Over")->setInteractable(false); }, kCentre,
         {"Under"}, true},
        {"top button disabled", [this] { part<Button>("Over")->setEnabled(false); }, kCentre,
         {"Under"}, true},
        {"outside every control", [] {}, {100, 100}, {}, false},
        {"a picture that catches the pointer covers both",
         [this] { part<Image>("Deco")->setRaycastTarget(true); }, kCentre, {}, true},
        {"that picture disabled again",
         [this] {
             part<Image>("Deco")->setRaycastTarget(true);
             part<Image>("Deco")->setEnabled(false);
         },
         kCentre, {"Over"}, true},
        {"a picture inside a button hands the press to it, also beyond the button's edge", [] {},
         {705, 1075}, {"Over"}, true},
        {"canvas inactive", [this] { obj("Canvas")->setActive(false); }, kCentre, {}, false},
        {"canvas component disabled", [this] { part<Canvas>("Canvas")->setEnabled(false); }, kCentre,
         {}, false},
        {"a later canvas lies on top", [this] { obj("Overlay")->setActive(true); }, kCentre, {"Front"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene undoes whatever the previous setup switched off. The click handlers went
        // with the old buttons and are added again.
        load(kOverlap);
        clicked.clear();
        watchClicks({"Under", "Over", "Front"});
        c.setup();
        down(c.at);
        EXPECT_EQ(ui.pointerOverUi(), c.overUi);
        EXPECT_TRUE(clicked.empty()) << "nothing clicks on the way down";
        up(c.at);
        EXPECT_EQ(clicked, c.clicks);
    }
}

TEST_F(UiHitOrder, HitTestReportsTheObjectAndItsControl) {
    // Badge is centred on Over's corner at (690, 1060) and reaches 20 to each side, to x 710 and y
    // 1080. The point (705, 1075) is thus on Badge but outside both buttons, and the control is
    // found on Badge's parent.
    UiHit hit = ui.hitTest({705, 1075});
    EXPECT_EQ(hit.object, obj("Badge"));
    EXPECT_EQ(hit.control, part<Button>("Over"));
    EXPECT_EQ(ui.hitTest({5, 5}).object, nullptr);
    // Deco comes after Over among the canvas's children, so it is on top once it catches the
    // pointer. Neither it nor the canvas above it has a control, which leaves control null.
    part<Image>("Deco")->setRaycastTarget(true);
    hit = ui.hitTest(kCentre);
    EXPECT_EQ(hit.object, obj("Deco"));
    EXPECT_EQ(hit.control, nullptr) << "a plain blocker: the press is the UI's, no control takes it";
    EXPECT_EQ(ui.hitTest({5, 5}).object, obj("Deco")) << "it covers the whole screen";
}

// The Listener sits on Over, so the first press counts and the second, at x 420 where Over does
// not reach, adds nothing.
TEST_F(UiHitOrder, PressedObjectGetsOnPressed) {
    down(kCentre);
    up(kCentre);
    down({420, 960});  // Under, not Over
    up({420, 960});
    EXPECT_EQ(part<Listener>("Over")->pressed, 1);
}

TEST_F(UiHitOrder, ClickOnlyOnReleaseOverTheSameControl) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, Vec2>> events;  // d(own), m(ove), u(p), c(ancel)
        std::vector<std::string> clicks;
    };
    const std::vector<Case> cases = {
        {"press and release inside", {{'d', kCentre}, {'m', {600, 1000}}, {'u', {600, 1000}}}, {"Over"}},
        {"slide off and release outside", {{'d', kCentre}, {'m', {100, 100}}, {'u', {100, 100}}}, {}},
        {"slide off and back in", {{'d', kCentre}, {'m', {100, 100}}, {'m', kCentre}, {'u', kCentre}}, {"Over"}},
        {"release over the other button", {{'d', kCentre}, {'u', {420, 960}}}, {}},
        {"press outside, release inside", {{'d', {100, 100}}, {'m', kCentre}, {'u', kCentre}}, {}},
        {"touch cancelled", {{'d', kCentre}, {'c', kCentre}}, {}},
        {"down and up in one frame", {{'b', kCentre}}, {"Over"}},
    };
    // The cases share one scene and run on from each other, so a press left over from one would
    // spoil the next. The check that no control is pressed at the end of each case guards against
    // that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicked.clear();
        for (auto [kind, p] : c.events) {
            switch (kind) {
                case 'd': down(p); break;
                case 'm': move(p); break;
                case 'u': up(p); break;
                case 'c': step([](Input& in) { in.fingerCancel(0); }); break;
                // Down and up go into one frame here, so the press is already over when the UI
                // first looks at it, and the click must still come.
                case 'b': step([p](Input& in) { in.fingerDown(0, p); in.fingerUp(0, p); }); break;
            }
        }
        EXPECT_EQ(clicked, c.clicks);
        EXPECT_EQ(ui.pressedControl(), nullptr);
    }
}

// The pressed look is pressedScale in x and y with z kept at 1. The point (600, 1000) is still
// inside Over, so moving there neither shrinks the button nor loses the click.
TEST_F(UiHitOrder, ButtonGrowsWhilePressedAndLeavesForeignScalesAlone) {
    SceneObject* over = obj("Over");
    part<Button>("Over")->pressedScale = 1.1f;
    down(kCentre);
    EXPECT_EQ(over->localScale(), (Vec3{1.1f, 1.1f, 1.0f}));
    EXPECT_EQ(ui.pressedControl(), part<Button>("Over"));
    move({600, 1000});
    EXPECT_EQ(over->localScale(), (Vec3{1.1f, 1.1f, 1.0f}));
    up({600, 1000});
    EXPECT_EQ(over->localScale(), (Vec3{1, 1, 1}));
    EXPECT_EQ(clicked, (std::vector<std::string>{"Over"}));

    // Code that sets the scale during the press owns it afterwards.
    down(kCentre);
    // The scale is no longer the one the press set, so the release must not put back 1 and
    // overwrite the other code's value.
    over->setLocalScale({2, 2, 1});
    up(kCentre);
    EXPECT_EQ(over->localScale(), (Vec3{2, 2, 1}));
}

// The pressed control is lost in two ways: made non-interactable, then destroyed. Both times Under
// lies beneath the release point, and neither button may click: Over is out of play and the press
// did not begin on Under.
TEST_F(UiHitOrder, ButtonThatGoesAwayDuringThePressDoesNotClick) {
    down(kCentre);
    part<Button>("Over")->setInteractable(false);
    up(kCentre);  // lands on Under now, which the press did not start on
    part<Button>("Over")->setInteractable(true);
    down(kCentre);
    scene().destroy(obj("Over"));
    // The object is gone after this frame while the finger is still down, so the UI must have let
    // go of the button by then.
    frames(1);
    EXPECT_EQ(ui.pressedControl(), nullptr);
    EXPECT_TRUE(ui.pointerOverUi()) << "the press started on the UI and still belongs to it";
    up(kCentre);
    EXPECT_TRUE(clicked.empty());
}

// There is one entry per frame: load, idle, down, two held, up, idle, then down and up in the
// world, nine in all. The up frame still reads true, so world code does not take the release of a
// UI press for its own.
TEST_F(UiHitOrder, PointerOverUiCoversThePressFromDownToUpFrame) {
    // Refers to the component's own list, so it is valid as long as Over is neither destroyed nor
    // replaced by another load.
    auto& seen = part<Listener>("Over")->overUiSeen;
    frames(1);
    down(kCentre);
    frames(2);  // held
    up(kCentre);
    frames(1);
    down({100, 100});  // the world
    up({100, 100});
    // The first frame is the one from SetUp's load, before the watch began.
    const std::vector<bool> expected = {false, false, true, true, true, true, false, false, false};
    EXPECT_EQ(seen, expected) << "components read the flag in the same frame as the press";
}

const char* kControls = R"(
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "Volume", "components": [{"type": "Rect", "sizeDelta": [400, 40], "anchoredPosition": [0, 300]},
        {"type": "Slider", "minValue": 0, "maxValue": 10, "value": 5, "selectedColor": [0.5, 0.5, 0.5]},
        {"type": "Image"}]},
    {"name": "Switch", "components": [{"type": "Rect", "sizeDelta": [120, 60], "anchoredPosition": [0, -300]},
        {"type": "Toggle", "selectedColor": [0.2, 0.4, 0.6]}, {"type": "Image"}]},
    {"name": "A", "components": [{"type": "Rect", "anchoredPosition": [-300, 0]}, {"type": "Button",
        "selectedColor": [1, 0.8, 0.4]}, {"type": "Image", "color": [0.5, 0.5, 0.5]}]},
    {"name": "B", "components": [{"type": "Rect", "anchoredPosition": [300, 0]}, {"type": "Button"}, {"type": "Image"}]},
    {"name": "Label", "components": [{"type": "Rect", "anchoredPosition": [0, 600]}, {"type": "Text"}]}
  ]})";

// Volume spans x 340..740 at y 1260; Switch sits at (540, 660); A at (240, 960); B at (840, 960).
class UiControls : public UiFixture {
protected:
    void SetUp() override { load(kControls); }
};

// The value is the pointer's share of the rect's width, applied to the range: at x 440 it is (440
// - 340) / 400 = 0.25, and a quarter of 0..10 is 2.5. Handlers hear a value when it changes, so
// the two held frames at 10 add nothing to the list.
TEST_F(UiControls, SliderFollowsThePointerAcrossItsRect) {
    auto* s = part<Slider>("Volume");
    std::vector<float> heard;
    s->addChangeHandler([&](float v) { heard.push_back(v); });
    down({440, 1260});  // a quarter of the way: jumps there at once
    EXPECT_FLOAT_EQ(s->value(), 2.5f);
    move({640, 1300});  // three quarters; y does not matter
    EXPECT_FLOAT_EQ(s->value(), 7.5f);
    move({900, 1500});  // beyond the end: clamped
    EXPECT_FLOAT_EQ(s->value(), 10.0f);
    frames(2);          // held still: no news
    move({0, 1260});
    EXPECT_FLOAT_EQ(s->value(), 0.0f);
    up({540, 1260});    // the release point counts too
    EXPECT_FLOAT_EQ(s->value(), 5.0f);
    EXPECT_EQ(heard, (std::vector<float>{2.5f, 7.5f, 10.0f, 0.0f, 5.0f}));

    // Had this move or the press after it counted, the value would have gone to 10, as x 740 is
    // the slider's right end.
    move({740, 1260});  // no press: nothing
    s->setInteractable(false);
    down({740, 1260});
    up({740, 1260});
    EXPECT_FLOAT_EQ(s->value(), 5.0f);
}

TEST_F(UiControls, SliderFollowsItsScaledRect) {
    // Half as wide on screen (440..640): the same pointer x means more of the range.
    obj("Volume")->setLocalScale({0.5f, 1, 1});
    down({590, 1260});
    // (590 - 440) / 200 = 0.75 of the range gives 7.5. With the unscaled width of 400 from x 340
    // the same point would give 6.25.
    EXPECT_FLOAT_EQ(part<Slider>("Volume")->value(), 7.5f);
    up({590, 1260});
}

// Switch covers x 480..600 and y 630..690, so both tap points are on it. The list ends with two
// entries because the release elsewhere and the tap on the non-interactable toggle change nothing.
TEST_F(UiControls, ToggleFlipsOnReleaseOverIt) {
    auto* t = part<Toggle>("Switch");
    std::vector<bool> heard;
    t->addChangeHandler([&](bool on) { heard.push_back(on); });
    down({540, 660});
    EXPECT_FALSE(t->isOn()) << "flips on release, not on the way down";
    up({540, 660});
    EXPECT_TRUE(t->isOn());
    tap({560, 670});
    EXPECT_FALSE(t->isOn());
    down({540, 660});
    up({100, 100});
    EXPECT_FALSE(t->isOn()) << "released elsewhere";
    t->setInteractable(false);
    tap({540, 660});
    EXPECT_FALSE(t->isOn());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// A Rect without sizeDelta is 100 x 100, so A spans x 190..290 and B 790..890, and a tap at (540,
// 960) falls between them.
TEST_F(UiControls, SelectedControlIsThePressedOneWithItsLook) {
    auto* a = part<Image>("A");
    auto* b = part<Image>("B");
    // The tint an image is expected to return to when its control is no longer the selected one.
    const Color white{};
    EXPECT_EQ(ui.selected(), nullptr);
    tap({240, 960});
    EXPECT_EQ(ui.selected(), obj("A"));
    EXPECT_EQ(a->tint(), (Color{1, 0.8f, 0.4f, 1}));
    EXPECT_EQ(a->color(), (Color{0.5f, 0.5f, 0.5f, 1})) << "the look does not touch the game's colour";
    // Tint times colour in each channel: 1 x 0.5, 0.8 x 0.5, 0.4 x 0.5, and alpha 1 x 1.
    EXPECT_EQ(a->displayColor(), (Color{0.5f, 0.4f, 0.2f, 1}));

    down({840, 960});
    EXPECT_EQ(ui.selected(), obj("B")) << "selected on the way down";
    EXPECT_EQ(a->tint(), white);
    EXPECT_EQ(b->tint(), part<Button>("B")->selectedColor);
    up({840, 960});

    tap({540, 960});  // a press on nothing clears it (the label is no raycast target)
    EXPECT_FALSE(ui.hasSelection());
    EXPECT_EQ(b->tint(), white);

    tap({540, 1260});  // the slider is a control too
    EXPECT_EQ(ui.selected(), obj("Volume"));
    EXPECT_EQ(part<Image>("Volume")->tint(), (Color{0.5f, 0.5f, 0.5f, 1}));

    // Selecting by code moves the look just as a press does: A takes on its selectedColor and the
    // slider's image loses its own.
    ui.setSelected(obj("A"));
    EXPECT_EQ(a->tint(), (Color{1, 0.8f, 0.4f, 1}));
    EXPECT_EQ(part<Image>("Volume")->tint(), white);
    ui.setSelected(obj("Label"));  // any object; it has no look to show
    EXPECT_EQ(ui.selected(), obj("Label"));
    EXPECT_EQ(a->tint(), white);
    ui.clearSelection();
    EXPECT_FALSE(ui.hasSelection());

    ui.setSelected(obj("B"));
    // The selection is left in place while its object goes away, so selected() has to notice this
    // itself rather than return a dead object.
    scene().destroy(obj("B"));
    frames(1);
    EXPECT_EQ(ui.selected(), nullptr) << "a destroyed selection reads as none";
}

// The selection moves before the handlers run, so a handler can ask which control it was called
// for. The pointer turns Switch on and ui.tap turns it off again, which is why it ends off.
TEST_F(UiControls, HandlersSeeTheirOwnControlSelected) {
    std::vector<SceneObject*> seen;
    part<Toggle>("Switch")->addChangeHandler([&](bool) { seen.push_back(ui.selected()); });
    part<Button>("A")->addClickHandler([&] { seen.push_back(ui.selected()); });
    tap({540, 660});
    tap({240, 960});
    EXPECT_TRUE(ui.tap(*obj("Switch")));  // a tap done by code selects first as well
    EXPECT_EQ(seen, (std::vector<SceneObject*>{obj("Switch"), obj("A"), obj("Switch")}));
    EXPECT_FALSE(part<Toggle>("Switch")->isOn());
    // A tap by code reports false when there is nothing to work: Label has no control and B is not
    // interactable. A refused tap leaves the selection where it was.
    EXPECT_FALSE(ui.tap(*obj("Label")));
    part<Button>("B")->setInteractable(false);
    EXPECT_FALSE(ui.tap(*obj("B")));
    EXPECT_EQ(ui.selected(), obj("Switch"));
}

// Finger 1 presses and releases right on A. For a press the UI takes, pointerOverUi is still true
// in the release frame, so false here means that the UI took none.
TEST_F(UiControls, OnlyThePrimaryPointerWorksTheUi) {
    step([](Input& in) { in.fingerDown(1, {240, 960}); });
    step([](Input& in) { in.fingerUp(1, {240, 960}); });
    EXPECT_FALSE(ui.hasSelection());
    EXPECT_FALSE(ui.pointerOverUi());
}

TEST_F(UiControls, ScreenOtherThanTheReferenceScalesTheCanvas) {
    // Half the reference size in both directions, so the canvas is drawn at half scale and A's
    // centre moves from (240, 960) to (120, 480).
    ui.setScreenSize({540, 960});
    std::vector<int> clicks;
    part<Button>("A")->addClickHandler([&] { clicks.push_back(1); });
    tap({240, 960});  // where A is on the reference screen: nothing there now
    tap({120, 480});
    EXPECT_EQ(clicks, (std::vector<int>{1}));
}

// A view 300 wide at the centre (x 390..690) with three pages of one cell each, dots under it,
// previous and next buttons, and a button bound to the view's NextPage operation.
const char* kPaged = R"(
  {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
    {"name": "View", "components": [{"type": "Rect", "sizeDelta": [300, 400]},
        {"type": "PagedScrollView", "content": "Canvas/View/Content", "startingPage": 1,
         "indicators": "Canvas/Dots", "indicatorOnSprite": "dot-on", "indicatorOffSprite": "dot-off",
         "indicatorOnColor": [1, 1, 1, 1], "indicatorOffColor": [1, 1, 1, 0.4], "indicatorSpacing": 40,
         "previousButton": "Canvas/Prev", "nextButton": "Canvas/Next", "snapDurationSec": 0.2,
         "onPageChanged": ["Canvas/Ear:Listener.Heard"]}],
     "children": [
       {"name": "Content", "components": [{"type": "Rect", "sizeDelta": [300, 400]}], "children": [
         {"name": "Page 0", "position": [-150, 0, 0], "components": [{"type": "Rect", "sizeDelta": [300, 400]}],
          "children": [{"name": "Cell 0", "components": [{"type": "Rect"}, {"type": "Button"}]}]},
         {"name": "Page 1", "position": [150, 0, 0], "components": [{"type": "Rect", "sizeDelta": [300, 400]}],
          "children": [{"name": "Cell 1", "components": [{"type": "Rect"}, {"type": "Button"}]}]},
         {"name": "Page 2", "components": [{"type": "Rect", "sizeDelta": [300, 400]}],
          "children": [{"name": "Cell 2", "components": [{"type": "Rect"}, {"type": "Button"}]}]}
       ]}]},
    {"name": "Dots", "components": [{"type": "Rect", "anchoredPosition": [0, -300]}]},
    {"name": "Prev", "components": [{"type": "Rect", "anchoredPosition": [-400, -600]}, {"type": "Button"}]},
    {"name": "Next", "components": [{"type": "Rect", "anchoredPosition": [400, -600]}, {"type": "Button"}]},
    {"name": "Skip", "components": [{"type": "Rect", "anchoredPosition": [0, -800]},
        {"type": "Button", "onClick": ["Canvas/View:PagedScrollView.NextPage"]}]},
    {"name": "Ear", "components": [{"type": "Listener"}]}
  ]})";

// Anchored positions added to the screen centre: Prev at (-400, -600) gives (140, 360). Change
// these together with the scene text above.
constexpr Vec2 kPrev{140, 360}, kNext{940, 360}, kSkip{540, 160};
// The cells cover y 910..1010 and the view 760..1160, so a press here starts on the view itself
// and not on a cell's button.
constexpr Vec2 kViewFree{540, 1100};  // inside the view, off the cells

class UiPaged : public UiFixture {
protected:
    // The frame run by load has started the view, so it is already on page 1 here. The view
    // pointer holds as long as the test does not load another scene.
    void SetUp() override {
        load(kPaged);
        view = part<PagedScrollView>("View");
        watchClicks({"Cell 0", "Cell 1", "Cell 2"});
    }
    // Screen centre of an object as laid out now.
    Vec2 centreOf(const std::string& name) {
        // (-1, -1) stands for an object that could not be placed; it equals none of the centres
        // the tests expect.
        auto p = placeObject(*obj(name));
        return p ? p->pivotOnScreen({0.5f, 0.5f}) : Vec2{-1, -1};
    }
    // Thirty frames outlast the 0.2 second snap set in the scene; the drag test checks that the
    // view has stopped by then.
    void settle() { frames(30); }
    std::vector<float>& heard() { return part<Listener>("Ear")->heard; }
    // Pages shown by the dots: the index of each "on" icon.
    std::vector<int> litDots() {
        // An icon counts as on or off when its sprite and its alpha both fit. A mixed one adds -1,
        // so a match with {1} also proves that the other dots are fully off.
        std::vector<int> lit;
        const auto& icons = view->indicatorIcons();
        for (size_t i = 0; i < icons.size(); ++i) {
            auto* im = icons[i]->getComponent<Image>();
            if (im->sprite() == "dot-on" && im->color().a == 1.0f) lit.push_back(static_cast<int>(i));
            else if (im->sprite() != "dot-off" || im->color().a != 0.4f) lit.push_back(-1);
        }
        return lit;
    }

    PagedScrollView* view = nullptr;
};

// Pages lie one view width, 300, apart: with page 1 at x 540, page 0 is at 240 and page 2 at 840.
// A page's offset is the content offset that shows it, so it falls by 300 per page as the content
// moves left. Three dots 40 apart are centred on their parent, at -40, 0 and 40.
TEST_F(UiPaged, StartsOnItsStartingPageWithPagesOneViewApart) {
    ASSERT_TRUE(view->initialized());
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_EQ(centreOf("Page 1"), kCentre) << "the page on show is centred in the view";
    EXPECT_EQ(centreOf("Page 0"), (Vec2{240, 960})) << "the pages' own positions are replaced";
    EXPECT_EQ(centreOf("Page 2"), (Vec2{840, 960}));
    EXPECT_FLOAT_EQ(view->pageOffset(0) - view->pageOffset(1), 300.0f);
    EXPECT_EQ(litDots(), (std::vector<int>{1}));
    ASSERT_EQ(obj("Dots")->children().size(), 3u);
    EXPECT_EQ(obj("Dots")->children()[0]->localPosition().x, -40.0f);
    EXPECT_EQ(obj("Dots")->children()[2]->localPosition().x, 40.0f);
    EXPECT_TRUE(heard().empty()) << "the first page index is not a change";
}

// A fifth of the 300 wide page is 60 pixels, so 70 turns the page and 50 does not. A drag of 520
// from page 2 leaves the content 80 short of page 0 but 220 past page 1, so page 0 is the nearest.
TEST_F(UiPaged, DragFollowsThePointerAndSnapsToAPage) {
    struct Case {
        const char* name;
        int startPage;
        float dragPx;  // pointer travel along x, left is negative
        int endPage;
    };
    const std::vector<Case> cases = {
        {"a fifth of a page and more turns to the next", 1, -70, 2},
        {"and to the previous", 1, 70, 0},
        {"a short drag goes back", 1, -50, 1},
        {"past the last page stays on it", 2, -250, 2},
        {"past the first page stays on it", 0, 400, 0},
        {"most of two pages: the nearest", 2, 520, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed without a tween so that the drag starts from rest. This jump can itself be told
        // as a page change, so the list is emptied after it.
        view->goToPage(c.startPage, false);
        heard().clear();
        const float start = view->contentOffset();
        down(kViewFree);
        move({kViewFree.x + c.dragPx * 0.5f, kViewFree.y + 30});
        EXPECT_TRUE(view->dragging());
        // The last page has the lowest offset and the first the highest, and the content stops at
        // those ends. Dragging 400 from page 0 already asks for 200 too much at the halfway point,
        // and the offset stays at hi.
        const float lo = view->pageOffset(2), hi = view->pageOffset(0);
        EXPECT_FLOAT_EQ(view->contentOffset(), std::clamp(start + c.dragPx * 0.5f, lo, hi)) << "follows x only";
        up({kViewFree.x + c.dragPx, kViewFree.y});
        EXPECT_FALSE(view->dragging());
        EXPECT_EQ(view->currentPage(), c.endPage) << "the index is the page snapped to, from the release on";
        settle();
        EXPECT_FALSE(view->snapping());
        EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(c.endPage));
        EXPECT_EQ(litDots(), (std::vector<int>{c.endPage}));
        // A turn is told exactly once, and snapping back to the page the drag began on is not told
        // at all.
        const std::vector<float> told = c.endPage == c.startPage ? std::vector<float>{}
                                                                  : std::vector<float>{float(c.endPage)};
        EXPECT_EQ(heard(), told);
        EXPECT_TRUE(clicked.empty());
    }
}

TEST_F(UiPaged, SnapIsATweenThatAPressCatches) {
    view->goToPage(2);
    EXPECT_TRUE(view->snapping());
    EXPECT_EQ(view->currentPage(), 2);
    frames(3);
    const float midway = view->contentOffset();
    EXPECT_LT(midway, view->pageOffset(1));
    EXPECT_GT(midway, view->pageOffset(2));
    down(kViewFree);  // catches the content where it is
    EXPECT_FALSE(view->snapping());
    // The frame of the press must not advance the tween any further, or the offset would differ
    // from midway.
    EXPECT_FLOAT_EQ(view->contentOffset(), midway);
    // A press and release without travel does not cancel the turn: the content goes on to page 2,
    // which the index already names.
    up(kViewFree);
    settle();
    EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(2));
}

// A press on a cell stays the cell's until the pointer has travelled beyond the slop; 8 pixels is
// within it, 100 is not. The view then takes the press over, so the release turns the page and
// clicks no cell.
TEST_F(UiPaged, CellsClickOnATapButASwipeIsTheView) {
    tap(kCentre);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Cell 1"}));
    EXPECT_EQ(ui.selected(), obj("Cell 1"));

    clicked.clear();
    down(kCentre);
    move({kCentre.x - 8, kCentre.y});  // within the slop: still the cell's press
    EXPECT_EQ(ui.pressedControl(), part<Button>("Cell 1"));
    move({kCentre.x - 100, kCentre.y});
    EXPECT_EQ(ui.pressedControl(), view) << "the swipe is handed to the view";
    EXPECT_EQ(obj("Cell 1")->localScale(), (Vec3{1, 1, 1})) << "and the cell no longer looks pressed";
    up({kCentre.x - 100, kCentre.y});
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(view->currentPage(), 2);
    settle();

    // Cell 1 is now off to the left, outside the view: the view clips it from the pointer.
    tap({240, 960});
    EXPECT_TRUE(clicked.empty());
    // The clipped cell does not even hold the press back as a blocker; it goes to the world.
    EXPECT_FALSE(ui.pointerOverUi());
    tap(kCentre);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Cell 2"}));
}

// Nothing settles between the taps, so each turn has to count from the current index and not from
// where the content is on its way. The two requests beyond an end are not told, which leaves seven
// entries from nine requests.
TEST_F(UiPaged, PreviousNextButtonsAndBoundOperationsTurnOnePage) {
    tap(kNext);
    EXPECT_EQ(view->currentPage(), 2);
    tap(kNext);  // already on the last page
    EXPECT_EQ(view->currentPage(), 2);
    tap(kPrev);
    tap(kPrev);
    EXPECT_EQ(view->currentPage(), 0);
    tap(kPrev);
    EXPECT_EQ(view->currentPage(), 0);
    tap(kSkip);  // onClick -> Canvas/View:PagedScrollView.NextPage
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_TRUE(view->callAction("GoToPage", 2.0f));
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_TRUE(view->callAction("PreviousPage", 0));
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_TRUE(view->callAction("GoToPage", 99.0f));
    EXPECT_EQ(view->currentPage(), 2) << "clamped";
    EXPECT_FALSE(view->callAction("Scroll", 0));
    EXPECT_EQ(heard(), (std::vector<float>{2, 1, 0, 1, 2, 1, 2}));
    settle();
    EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(2));
}

// The page added to the content is picked up by reinitialize, which counts four pages, lays them
// out and builds new dots. Page 3 lands two widths to the right of page 1, at 540 + 600 = 1140.
TEST_F(UiPaged, ReinitialiseTakesTheContentAgain) {
    tap(kNext);
    settle();
    SceneObject* page3 = scene().createObject("Page 3", obj("Content"));
    page3->addComponent<Rect>()->sizeDelta = {300, 400};
    // A copy, since reinitialize replaces the view's own list. The entries are handles that read
    // as null once their object is destroyed, which the check after the next frame uses.
    const auto oldIcons = view->indicatorIcons();
    std::vector<int> told;
    view->addPageChangeHandler([&](int p) { told.push_back(p); });

    view->reinitialize();
    EXPECT_EQ(view->pageCount(), 4);
    EXPECT_EQ(view->currentPage(), 1) << "back on the starting page";
    // Going from page 2 back to 1 is a change and is told, unlike the first set-up after loading.
    EXPECT_EQ(told, (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(view->contentOffset(), view->pageOffset(1)) << "at once, no tween";
    EXPECT_FALSE(view->snapping());
    EXPECT_EQ(centreOf("Page 3"), (Vec2{1140, 960}));
    EXPECT_EQ(view->indicatorIcons().size(), 4u);
    EXPECT_EQ(litDots(), (std::vector<int>{1}));
    for (const auto& icon : oldIcons) EXPECT_FALSE(icon->activeSelf()) << "old dots are gone from the screen at once";
    frames(1);
    EXPECT_EQ(obj("Dots")->children().size(), 4u) << "and from the scene at the frame's end";
    for (const auto& icon : oldIcons) EXPECT_EQ(icon.get(), nullptr);

    view->reinitialize();  // the buttons are bound once however often this runs
    // With a second binding left by the repeated call, one tap would turn two pages, from 1 to 3.
    tap(kNext);
    EXPECT_EQ(view->currentPage(), 2);
    tap(kNext);
    EXPECT_EQ(view->currentPage(), 3);

    view->startingPage = 7;
    view->reinitialize();
    EXPECT_EQ(view->currentPage(), 3) << "a starting page beyond the last is the last";
}

// Starting the second view on page 0 moves the first view's index as well. The index can even lie
// beyond a view's own pages: once the first view goes to page 2, the second reads 2 although its
// pages are 0 and 1. Code that uses currentPage to reach into a view's pages must allow for that.
TEST_F(UiPaged, PageIndexIsSharedByAllViews) {
    SceneObject* other = scene().createObject("Other", obj("Canvas"));
    other->addComponent<Rect>()->sizeDelta = {300, 400};
    SceneObject* content = scene().createObject("Other Content", other);
    content->addComponent<Rect>()->sizeDelta = {300, 400};
    for (int i = 0; i < 2; ++i) scene().createObject("P" + std::to_string(i), content)->addComponent<Rect>();
    // No content path is set, so the two pages counted below come from Other Content, the child of
    // the object this view is on.
    auto* second = other->addComponent<PagedScrollView>();
    frames(1);  // its start sets it up on page 0
    EXPECT_EQ(second->pageCount(), 2);
    EXPECT_EQ(view->currentPage(), 0);
    second->goToPage(1);
    EXPECT_EQ(view->currentPage(), 1);
    view->goToPage(2);
    EXPECT_EQ(second->currentPage(), 2);
    EXPECT_EQ(heard(), (std::vector<float>{2})) << "each view tells of its own turns only";
}

// The message names the object's path so that the mistake can be found in the scene. After that,
// turning, jumping and dragging must do nothing rather than work on an empty set of pages.
TEST_F(UiPaged, ViewWithoutContentIsLoggedAndInert) {
    SceneObject* bare = scene().createObject("Bare", obj("Canvas"));
    bare->addComponent<Rect>();
    auto* v = bare->addComponent<PagedScrollView>();
    frames(1);
    EXPECT_TRUE(log.contains("PagedScrollView Canvas/Bare: no content to page through"));
    EXPECT_EQ(v->pageCount(), 0);
    v->nextPage();
    v->goToPage(3);
    v->beginDrag(kCentre);
    EXPECT_FALSE(v->dragging());
}

// The input script's own control events, beside pointer events that now go through the UI.
TEST_F(UiControls, InputScriptPressAndSliderStillWork) {
    // Each line holds a time in seconds, an event and its arguments. press and slider name their
    // control, while down and up give a screen point, here the centre of A.
    auto events = parseInputScript(
        "0.05 press A\n"
        "0.10 slider Volume 7.25\n"
        "0.20 down 240 960\n"
        "0.25 up 240 960\n",
        "ui.txt");
    ASSERT_TRUE(events) << events.error().describe();
    InputPlayer player(std::move(events).value());
    // Takes the place of the fixture's hook, so step, down and tap would feed nothing from here
    // on.
    engine->onBeginFrame = [&] { player.apply(*engine); };
    int clicks = 0;
    part<Button>("A")->addClickHandler([&] { ++clicks; });
    std::vector<float> values;
    part<Slider>("Volume")->addChangeHandler([&](float v) { values.push_back(v); });
    frames(25);
    // The hook refers to the local player, so it is removed before the player goes out of scope.
    engine->onBeginFrame = nullptr;
    EXPECT_EQ(clicks, 2) << "once pressed by name, once tapped where it is";
    EXPECT_EQ(values, (std::vector<float>{7.25f}));
}

// The shipped game scene through the binary's composition root: every control on show at the
// start can be pressed where it is drawn, and a tap there goes through the event system.
TEST(UiShippedScene, ControlsOnShowArePressedWhereTheyAreDrawn) {
    // Declared before the harness that is given its path, so it is destroyed after the harness.
    TempDir dir;
    GameHarness game(dir.path());
    game.bootToGame();
    UiInput& ui = game.app->uiInput();
    ASSERT_EQ(UiInput::of(game.engine()), &ui);
    std::vector<Button*> buttons;
    // Buttons that cannot be pressed are left out: those not interactable, inactive or disabled,
    // and those on no canvas.
    game.engine().scene().forEachObject([&](SceneObject& o) {
        if (auto* b = o.getComponent<Button>(); b && b->interactable() && b->isActiveAndEnabled() && canvasOf(o))
            buttons.push_back(b);
    });
    ASSERT_FALSE(buttons.empty()) << "the start screen has buttons";
    // The centre is worked out for the UI's current screen size and put through hitTest, which has
    // to come back with that very button. A button hidden under something else fails with the path
    // of what covers it.
    for (Button* b : buttons) {
        SCOPED_TRACE(b->object().path());
        auto placed = placeObject(b->object(), ui.screenSize());
        ASSERT_TRUE(placed);
        const Vec2 centre = placed->pivotOnScreen({0.5f, 0.5f});
        const UiHit hit = ui.hitTest(centre);
        EXPECT_EQ(hit.control, b) << "covered by " << (hit.object ? hit.object->path() : std::string("nothing"));
    }
    Button* first = buttons.front();
    // The placement is used unchecked because the loop above has already required one for each
    // button in the list.
    const Vec2 at = placeObject(first->object(), ui.screenSize())->pivotOnScreen({0.5f, 0.5f});
    int clicks = 0;
    first->addClickHandler([&] { ++clicks; });
    // Down and up are fed in separate steps so that the flag and the selection can be checked
    // while the finger is held.
    game.engine().onBeginFrame = [&] { game.engine().input().fingerDown(0, at); };
    game.step();
    EXPECT_TRUE(ui.pointerOverUi());
    EXPECT_EQ(ui.selected(), &first->object());
    game.engine().onBeginFrame = [&] { game.engine().input().fingerUp(0, at); };
    game.step();
    game.engine().onBeginFrame = nullptr;
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace tq::test
