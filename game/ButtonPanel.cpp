/*
 * Fills the level and light panels with copies of button templates and acts on the control that is
 * selected when an operation arrives. callAction turns an operation name into a method call; the
 * methods that depend on which button was pressed ask the UI input for the selected object and
 * read its label. The label text is thus the only link between a button and its level or light.
 * Light buttons are built in onStart, level buttons whenever their panel is opened.
 */
#include "game/ButtonPanel.h"

#include <algorithm>
#include <cmath>

#include "game/LevelManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneFile.h"
#include "platform/core/Tween.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiInput.h"

namespace tq {

namespace {

void setActive(const Ref<SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}

// Lays the buttons of a content container out in rows, left to right from the top left,
// as many to a row as its width holds.
void arrangeInGrid(SceneObject& content, float spacingPx) {
    const Rect* box = content.getComponent<Rect>();
    if (!box) return;
    const float widthPx = box->sizeDelta.x;
    int index = 0;
    for (auto& child : content.children()) {
        Rect* r = child->getComponent<Rect>();
        // A child without a Rect takes no cell, because index moves on only for the children that
        // are placed.
        if (!r) continue;
        const Vec2 size = r->sizeDelta;
        // Each column takes a button and a gap, with one more gap at the left edge. With a gap of
        // 24, a content 500 wide and buttons 200 wide, (500 - 24) / 224 is about 2.1, so 2
        // columns. The lower limit of 1 covers a button wider than the content and keeps the
        // division and remainder below from dividing by zero.
        const int columns = std::max(1, static_cast<int>(std::floor((widthPx - spacingPx) / (size.x + spacingPx))));
        const int col = index % columns, row = index / columns;
        r->anchorMin = r->anchorMax = {0.0f, 1.0f};
        r->pivot = {0.5f, 0.5f};
        // The position is that of the button's centre, with y negative below the top edge. For 200
        // by 80 buttons in 2 columns, index 3 falls in column 1, row 1: x = 24 + 100 + 224 = 348,
        // y = -(24 + 40 + 104) = -168.
        r->anchoredPosition = {spacingPx + size.x * 0.5f + static_cast<float>(col) * (size.x + spacingPx),
                               -(spacingPx + size.y * 0.5f + static_cast<float>(row) * (size.y + spacingPx))};
        ++index;
    }
}

}  // namespace

std::string buttonLabel(const SceneObject& button) {
    const Text* label = button.getComponentInChildren<Text>(true);
    return label ? label->text() : std::string();
}

void ButtonPanel::fields(FieldReader& f) {
    f.field("buttonPanel", buttonPanel);
    f.field("buttonPanelContent", buttonPanelContent);
    f.field("buttonPrefab", buttonPrefab);
    f.field("settingPanel", settingPanel);
    f.field("lightButtonPanel", lightButtonPanel);
    f.field("lightButtonPanelContent", lightButtonPanelContent);
    f.field("dLights", dLights);
    f.field("lButton", lButton);
    f.field("settingLevelButton", settingLevelButton);
    f.field("settingsLightButton", settingsLightButton);
}

// The strings must match the operation names stored with the scene's controls, so renaming one
// here cuts its control off. An unknown name gives false; the float value is ignored.
bool ButtonPanel::callAction(std::string_view op, float) {
    if (op == "ActiveButtonPanel") ActiveButtonPanel();
    else if (op == "DeActivateButtonPanel") DeActivateButtonPanel();
    else if (op == "LodLevel") LodLevel();
    else if (op == "LoadSelectedLevel") LoadSelectedLevel();
    else if (op == "ActiveSettingPanel") ActiveSettingPanel();
    else if (op == "DeactiveSettingPanel") DeactiveSettingPanel();
    else if (op == "ActiveLighButtonPanel") ActiveLighButtonPanel();
    else if (op == "DeactiveLighButtonPanel") DeactiveLighButtonPanel();
    else if (op == "MakeLightActive") MakeLightActive();
    else if (op == "DeveloperOption") DeveloperOption();
    else return false;
    return true;
}

void ButtonPanel::onStart() {
    if (!dLights) return;
    // A copy of the list: building buttons must not depend on the group's children staying put.
    std::vector<std::string> names;
    for (auto& light : dLights->children()) names.push_back(light->name());
    // Lights that share a name get a button each, and either button switches on all of them.
    for (const std::string& name : names) addButton(lButton, lightButtonPanelContent.get(), name);
}

// Returns null when the template or container is missing or the copy fails. Both callers ignore
// the result, so a missing link simply leaves the panel without buttons.
SceneObject* ButtonPanel::addButton(const TemplateRef& tmpl, SceneObject* content, const std::string& label) {
    if (!tmpl || !content) return nullptr;
    // Copied straight under the content: the template's local placement is kept as it is.
    SceneObject* button = scene().instantiate(*tmpl, content);
    if (!button) return nullptr;
    // Switched on explicitly, so the button shows whatever state the copy arrives in.
    button->setActive(true);
    // A name of its own, so a script or a tester can press this very button.
    button->setName(button->name() + " " + label);
    if (Text* text = button->getComponentInChildren<Text>(true)) text->setText(label);
    // The whole grid is laid out again after each addition, so no separate call is needed once the
    // last button is in.
    arrangeInGrid(*content, kGridSpacingPx);
    return button;
}

void ButtonPanel::ActiveButtonPanel() {
    // Without a level manager the panel still opens, only with no buttons added.
    if (LevelManager::Instance) {
        // By index: the list is read afresh for every button.
        for (size_t i = 0; i < LevelManager::Instance->LevelsList.size(); ++i)
            addButton(buttonPrefab, buttonPanelContent.get(), LevelManager::Instance->LevelsList[i]);
    }
    setActive(settingPanel, false);
    setActive(buttonPanel, true);
}

void ButtonPanel::DeActivateButtonPanel() { setActive(buttonPanel, false); }

// On false, out is left untouched, so callers must test the result before using the label.
bool ButtonPanel::selectedLabel(std::string& out) const {
    UiInput* events = UiInput::of(engine());
    SceneObject* selected = events ? events->selected() : nullptr;
    if (!selected) return false;
    const Text* label = selected->getComponentInChildren<Text>(true);
    if (!label) return false;
    out = label->text();
    return true;
}

void ButtonPanel::LodLevel() {
    std::string label;
    if (selectedLabel(label)) engine().log().info(label);
}

void ButtonPanel::LoadSelectedLevel() {
    std::string label;
    // The label is passed on as the level name, so the text on a level button must stay the plain
    // list entry.
    if (selectedLabel(label) && LevelManager::Instance) LevelManager::Instance->LevelLoadFromButton(label);
}

void ButtonPanel::ActiveSettingPanel() { setActive(settingPanel, true); }

void ButtonPanel::DeactiveSettingPanel() { setActive(settingPanel, false); }

void ButtonPanel::ActiveLighButtonPanel() {
    setActive(settingPanel, false);
    setActive(lightButtonPanel, true);
}

void ButtonPanel::DeactiveLighButtonPanel() { setActive(lightButtonPanel, false); }

void ButtonPanel::MakeLightActive() {
    std::string label;
    if (!selectedLabel(label) || !dLights) return;
    // One pass switches the match on and the rest off. A label that matches no light therefore
    // turns them all off.
    for (auto& light : dLights->children()) light->setActive(light->name() == label);
}

void ButtonPanel::DeveloperOption() {
    UiInput* events = UiInput::of(engine());
    SceneObject* selected = events ? events->selected() : nullptr;
    // The Toggle must sit on the selected object itself; its children are not searched.
    const Toggle* toggle = selected ? selected->getComponent<Toggle>() : nullptr;
    if (!toggle) return;
    if (toggle->isOn()) {
        startRoutine(showDeveloperButtons(selected));
        return;
    }
    setActive(settingLevelButton, false);
    setActive(settingsLightButton, false);
    const Vec3 p = selected->position();
    // Mirrors the rise in showDeveloperButtons: a toggle at y 300 is sent to 470 when switched on,
    // and from 470 back to 300 when switched off. Both moves take z to 0.
    engine().tweens().moveTo(selected, {p.x, p.y - kToggleRisePx, 0.0f}, kToggleMoveSec);
}

Routine ButtonPanel::showDeveloperButtons(Ref<SceneObject> toggle) {
    if (toggle) {
        const Vec3 p = toggle->position();
        engine().tweens().moveTo(toggle, {p.x, p.y + kToggleRisePx, 0.0f}, kToggleMoveSec);
    }
    // The wait equals the duration of the move, so the buttons appear as the toggle arrives.
    co_await waitSeconds(kToggleMoveSec);
    // Shown even if the toggle went off meanwhile: the off branch does not stop this routine.
    setActive(settingLevelButton, true);
    setActive(settingsLightButton, true);
}

}  // namespace tq
