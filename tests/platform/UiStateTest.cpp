// The state parts of the UI: their file fields by name, the clamping of values and the
// change notifications, without any pointer involved.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/SceneFile.h"
#include "platform/ui/PagedScrollView.h"
#include "platform/ui/Ui.h"
#include "support/EngineFixture.h"

namespace tq::test {
namespace {

// Works on the components alone: no UiInput is made, so changes come from scene text or from
// direct calls.
class UiState : public EngineFixture {
protected:
    UiState() {
        registerUiComponents(engine->registry());
        engine->registry().add<PagedScrollView>("PagedScrollView");
    }

    void load(const std::string& objectsJson) {
        auto desc = parseSceneFile(R"({"name": "Ui", "objects": [)" + objectsJson + "]}", "Ui.json");
        ASSERT_TRUE(desc) << desc.error().describe();
        // No frame is run, so the tests read what the file set before a component has started. The
        // PagedScrollView in the first test has no content and would log that on starting.
        scene().loadNow(desc.value());
    }
    template <typename T>
    T* part(const std::string& object) {
        SceneObject* o = scene().find(object);
        return o ? o->getComponent<T>() : nullptr;
    }
    // An error line that ends with text (the start names the file and place).
    bool logged(const std::string& text) const {
        for (const LogLine& l : log.lines())
            if (l.isError && l.text.size() >= text.size() && l.text.ends_with(text)) return true;
        return false;
    }
    // Lets a test show that nothing beyond the errors it expects was logged.
    size_t errorCount() const {
        size_t n = 0;
        for (const LogLine& l : log.lines()) n += l.isError ? 1 : 0;
        return n;
    }
};

// Many values differ on purpose from the defaults checked in the next test, such as fillAmount
// 0.25 against 1 and isOn true against false, so a field that is not read shows up as its default.
// A field added to one of these components belongs both in this scene text and in the checks.
TEST_F(UiState, EveryFieldIsReadByItsName) {
    load(R"(
      {"name": "Canvas", "components": [{"type": "Canvas", "referenceWidth": 720, "referenceHeight": 1280}],
       "children": [
        {"name": "Box", "components": [{"type": "Rect", "anchorMin": [0.1, 0.2], "anchorMax": [0.9, 0.8],
           "pivot": [0, 1], "anchoredPosition": [12, -34], "sizeDelta": [-20, 40]}]},
        {"name": "Picture", "components": [{"type": "Image", "sprite": "ShopItems/ball-3", "fillAmount": 0.25,
           "color": [0.5, 0.25, 1], "enabled": false, "raycastTarget": true}]},
        {"name": "Label", "components": [{"type": "Text", "text": "Level 2", "fontSize": 64,
           "color": [1, 0, 0, 0.5], "alignment": 2}]},
        {"name": "Go", "components": [{"type": "Button", "interactable": false, "pressedScale": 1.2,
           "selectedColor": [1, 0.9, 0.5]}]},
        {"name": "Switch", "components": [{"type": "Toggle", "isOn": true, "interactable": false,
           "selectedColor": [0.1, 0.2, 0.3, 1]}]},
        {"name": "Volume", "components": [{"type": "Slider", "minValue": -1, "maxValue": 3, "value": 2,
           "interactable": false, "selectedColor": [0.4, 0.5, 0.6]}]},
        {"name": "Pages", "components": [{"type": "PagedScrollView", "startingPage": 2, "indicatorOnSprite": "dot-on",
           "indicatorOffSprite": "dot-off", "indicatorOnColor": [1, 1, 0], "indicatorOffColor": [0, 0, 0, 0.5],
           "indicatorSpacing": 60, "snapDurationSec": 0.5, "interactable": false}]}
      ]})");
    EXPECT_EQ(errorCount(), 0u) << "every field above is known and well formed";

    auto* canvas = part<Canvas>("Canvas");
    EXPECT_EQ(canvas->referenceWidth, 720.0f);
    EXPECT_EQ(canvas->referenceHeight, 1280.0f);

    auto* rect = part<Rect>("Box");
    EXPECT_EQ(rect->anchorMin, (Vec2{0.1f, 0.2f}));
    EXPECT_EQ(rect->anchorMax, (Vec2{0.9f, 0.8f}));
    EXPECT_EQ(rect->pivot, (Vec2{0.0f, 1.0f}));
    EXPECT_EQ(rect->anchoredPosition, (Vec2{12.0f, -34.0f}));
    EXPECT_EQ(rect->sizeDelta, (Vec2{-20.0f, 40.0f}));

    auto* image = part<Image>("Picture");
    EXPECT_EQ(image->sprite(), "ShopItems/ball-3");
    EXPECT_FLOAT_EQ(image->fillAmount(), 0.25f);
    EXPECT_EQ(image->color(), (Color{0.5f, 0.25f, 1.0f, 1.0f})) << "three channels: alpha 1";
    EXPECT_FALSE(image->enabled());
    EXPECT_TRUE(image->raycastTarget());

    auto* text = part<Text>("Label");
    EXPECT_EQ(text->text(), "Level 2");
    EXPECT_EQ(text->fontSize(), 64.0f);
    EXPECT_EQ(text->color(), (Color{1, 0, 0, 0.5f}));
    // The file gives the alignment as a number, and 2 is Right.
    EXPECT_EQ(text->alignment(), TextAlignment::Right);

    auto* button = part<Button>("Go");
    EXPECT_FALSE(button->interactable());
    EXPECT_FLOAT_EQ(button->pressedScale, 1.2f);
    EXPECT_EQ(button->selectedColor, (Color{1, 0.9f, 0.5f, 1}));

    auto* toggle = part<Toggle>("Switch");
    EXPECT_TRUE(toggle->isOn());
    EXPECT_FALSE(toggle->interactable());
    EXPECT_EQ(toggle->selectedColor, (Color{0.1f, 0.2f, 0.3f, 1}));

    auto* slider = part<Slider>("Volume");
    EXPECT_EQ(slider->minValue(), -1.0f);
    EXPECT_EQ(slider->maxValue(), 3.0f);
    // The default maximum is 1, so the value 2 survives only if it is held to the range from the
    // file and not to the default one.
    EXPECT_EQ(slider->value(), 2.0f);
    EXPECT_FALSE(slider->interactable());
    EXPECT_EQ(slider->selectedColor, (Color{0.4f, 0.5f, 0.6f, 1}));

    auto* view = part<PagedScrollView>("Pages");
    EXPECT_EQ(view->startingPage, 2);
    EXPECT_EQ(view->indicatorOnSprite, "dot-on");
    EXPECT_EQ(view->indicatorOffSprite, "dot-off");
    EXPECT_EQ(view->indicatorOnColor, (Color{1, 1, 0, 1}));
    EXPECT_EQ(view->indicatorOffColor, (Color{0, 0, 0, 0.5f}));
    EXPECT_EQ(view->indicatorSpacing, 60.0f);
    EXPECT_EQ(view->snapDurationSec, 0.5f);
    EXPECT_FALSE(view->interactable);
}

// The default Rect of 100 x 100 also matters to the pointer tests, where several buttons and the
// cells give no sizeDelta and are pressed by position.
TEST_F(UiState, DefaultsWhenTheFileLeavesFieldsOut) {
    load(R"({"name": "All", "components": [{"type": "Image"}, {"type": "Text"}, {"type": "Button"},
              {"type": "Toggle"}, {"type": "Slider"}, {"type": "Rect"}]})");
    EXPECT_EQ(errorCount(), 0u);
    auto* image = part<Image>("All");
    EXPECT_EQ(image->fillAmount(), 1.0f);
    EXPECT_EQ(image->color(), Color{});
    EXPECT_FALSE(image->raycastTarget()) << "decorative by default: pictures do not eat presses";
    EXPECT_EQ(image->tint(), Color{});
    EXPECT_EQ(part<Text>("All")->alignment(), TextAlignment::Center);
    EXPECT_TRUE(part<Button>("All")->interactable());
    EXPECT_GT(part<Button>("All")->pressedScale, 1.0f) << "buttons grow a little when pressed";
    EXPECT_FALSE(part<Toggle>("All")->isOn());
    EXPECT_EQ(part<Slider>("All")->value(), 0.0f);
    EXPECT_EQ(part<Slider>("All")->maxValue(), 1.0f);
    EXPECT_EQ(part<Rect>("All")->sizeDelta, (Vec2{100, 100}));
}

// Four fields are wrong: text for a number twice, a colour with two channels, and the number 1
// where true or false is needed. The exact count of four shows that the well formed maxValue
// raised no error of its own.
TEST_F(UiState, FieldOfTheWrongKindIsLoggedAndKeepsItsValue) {
    load(R"({"name": "Bad", "components": [
        {"type": "Slider", "value": "loud", "maxValue": 4},
        {"type": "Button", "pressedScale": "big", "selectedColor": [1, 2]},
        {"type": "Image", "raycastTarget": 1}]})");
    for (const char* why : {"field \"value\" must be a number", "field \"pressedScale\" must be a number",
                            "field \"selectedColor\" must be [r, g, b] or [r, g, b, a]",
                            "field \"raycastTarget\" must be true or false"}) {
        SCOPED_TRACE(why);
        EXPECT_TRUE(logged(why));
    }
    EXPECT_EQ(errorCount(), 4u);
    EXPECT_EQ(part<Slider>("Bad")->value(), 0.0f);
    EXPECT_EQ(part<Slider>("Bad")->maxValue(), 4.0f) << "the good field next to a bad one is still read";
    // A rejected field keeps the component's own default, here 1.08 and a light grey. Changing one
    // of these defaults means changing it here too.
    EXPECT_FLOAT_EQ(part<Button>("Bad")->pressedScale, 1.08f);
    EXPECT_EQ(part<Button>("Bad")->selectedColor, (Color{0.85f, 0.85f, 0.85f, 1}));
    EXPECT_FALSE(part<Image>("Bad")->raycastTarget());
}

// Values from files and from setters are held to the same limits, and one that is out of range
// goes to the nearer end: alignment -3 becomes Left, 9 becomes Right, and fillAmount 1.5 becomes
// 1.
TEST_F(UiState, ValuesAreClampedFromFilesAndFromCode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    load(R"(
      {"name": "Fill", "components": [{"type": "Image", "fillAmount": 1.5}]},
      {"name": "Left", "components": [{"type": "Text", "alignment": -3}]},
      {"name": "Right", "components": [{"type": "Text", "alignment": 9}]},
      {"name": "Reversed", "components": [{"type": "Slider", "minValue": 5, "maxValue": 1, "value": 9}]})");
    EXPECT_EQ(part<Image>("Fill")->fillAmount(), 1.0f);
    EXPECT_EQ(part<Text>("Left")->alignment(), TextAlignment::Left);
    EXPECT_EQ(part<Text>("Right")->alignment(), TextAlignment::Right);
    // The range 5..1 is turned into 1..5, and the value 9 is then limited to 5.
    auto* s = part<Slider>("Reversed");
    EXPECT_EQ(s->minValue(), 1.0f) << "a reversed range is put in order";
    EXPECT_EQ(s->maxValue(), 5.0f);
    EXPECT_EQ(s->value(), 5.0f);

    auto* fill = part<Image>("Fill");
    struct Case {
        float in, out;
    };
    // A plain clamp lets NaN through, since ordering comparisons with it are false. It has to end
    // up at the lower bound, here 0, or it would spread into whatever is computed from the fill.
    for (Case c : {Case{-0.5f, 0.0f}, Case{0.375f, 0.375f}, Case{7.0f, 1.0f}, Case{nan, 0.0f}}) {
        SCOPED_TRACE(c.in);
        fill->setFillAmount(c.in);
        EXPECT_EQ(fill->fillAmount(), c.out);
    }
    // The slider's corrected range is 1..5, so NaN gives 1 here and not 0.
    for (Case c : {Case{0.0f, 1.0f}, Case{3.5f, 3.5f}, Case{100.0f, 5.0f}, Case{nan, 1.0f}}) {
        SCOPED_TRACE(c.in);
        s->setValueWithoutNotify(c.in);
        EXPECT_EQ(s->value(), c.out);
    }
}

// The range starts as 0..1, and what counts is the value after clamping: 3 becomes 1 and is told,
// 9 becomes 1 again and is not. Narrowing the range tells the value it forces, first 0.2 and then
// 0.1.
TEST_F(UiState, SliderTellsOnlyRealChanges) {
    SceneObject* o = scene().createObject("Volume");
    auto* s = o->addComponent<Slider>();
    std::vector<float> heard;
    s->addChangeHandler([&](float v) { heard.push_back(v); });
    s->setValue(0.5f);
    s->setValue(0.5f);   // same value: nothing
    s->setValue(3.0f);   // clamped to 1
    s->setValue(9.0f);   // still 1: nothing
    // Moves the value silently, so 0.25 is missing from the list, but the next change of range
    // still starts from it.
    s->setValueWithoutNotify(0.25f);
    s->setRange(0.0f, 0.2f);  // 0.25 pushed out: clamped and told
    s->setRange(0.0f, 0.1f);  // again
    s->setRange(0.0f, 0.5f);  // 0.1 fits: nothing
    EXPECT_EQ(heard, (std::vector<float>{0.5f, 1.0f, 0.2f, 0.1f}));
}

// The list holds true twice in a row because the change to off between them was made without
// notice. The last two clicks are refused, one because the toggle is not interactable and one
// because its object is inactive, so it stays on.
TEST_F(UiState, ToggleTellsOnlyRealChangesAndClickFlipsWhenAllowed) {
    SceneObject* o = scene().createObject("Switch");
    auto* t = o->addComponent<Toggle>();
    std::vector<bool> heard;
    t->addChangeHandler([&](bool on) { heard.push_back(on); });
    t->setIsOn(false);  // already off
    t->setIsOn(true);
    t->setIsOnWithoutNotify(false);
    t->click();  // off -> on
    t->setInteractable(false);
    t->click();
    t->setInteractable(true);
    o->setActive(false);
    t->click();
    EXPECT_EQ(heard, (std::vector<bool>{true, true}));
    EXPECT_TRUE(t->isOn());
}

TEST_F(UiState, ButtonClicksOnlyWhenInteractableActiveAndEnabled) {
    SceneObject* parent = scene().createObject("Panel");
    SceneObject* o = scene().createObject("Go", parent);
    auto* b = o->addComponent<Button>();
    int clicks = 0, late = 0;
    // Adding a handler from inside a handler must not disturb the run in progress. The first click
    // gives clicks 1 and late 0; the next one that succeeds gives clicks 2 and late 1, and the
    // handler it adds waits in turn.
    b->addClickHandler([&] {
        ++clicks;
        // Added during a click: runs from the next click on.
        b->addClickHandler([&] { ++late; });
    });
    b->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(late, 0);
    struct Case {
        const char* name;
        std::function<void(bool)> set;  // false: make the button unable to click
    };
    // With the parent inactive the button's own object is still switched on, so click has to take
    // the parents into account as well.
    const Case cases[] = {
        {"not interactable", [&](bool on) { b->setInteractable(on); }},
        {"object inactive", [&](bool on) { o->setActive(on); }},
        {"parent inactive", [&](bool on) { parent->setActive(on); }},
        {"component disabled", [&](bool on) { b->setEnabled(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its obstacle away again at the end, so the next one is tested alone and
        // the click after the loop goes through.
        const int before = clicks;
        c.set(false);
        b->click();
        EXPECT_EQ(clicks, before);
        c.set(true);
    }
    b->click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(late, 1);
    // With the handlers gone a click has nothing left to run, so the counter stays at 2.
    b->clearClickHandlers();
    b->click();
    EXPECT_EQ(clicks, 2);
}

// The drawn colour is colour times tint in each channel: 0.5 x 0.5 = 0.25, 1 x 0.5 = 0.5, 0.8 x 1
// = 0.8, and alpha 0.5 x 1 = 0.5.
TEST_F(UiState, TintMultipliesTheDrawnColourOnly) {
    SceneObject* o = scene().createObject("Picture");
    auto* im = o->addComponent<Image>();
    im->setColor({0.5f, 1.0f, 0.8f, 0.5f});
    im->setTint({0.5f, 0.5f, 1.0f, 1.0f});
    EXPECT_EQ(im->color(), (Color{0.5f, 1.0f, 0.8f, 0.5f})) << "the game's colour stays as set";
    EXPECT_EQ(im->displayColor(), (Color{0.25f, 0.5f, 0.8f, 0.5f}));
    // The alpha set here belongs to the colour; as the tint's alpha is 1, the drawn alpha follows
    // it to 1.
    im->setAlpha(1.0f);
    EXPECT_EQ(im->displayColor().a, 1.0f);
}

}  // namespace
}  // namespace tq::test
