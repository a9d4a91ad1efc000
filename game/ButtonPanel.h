#pragma once
// The developer options panel: a settings overlay for trying levels and lights. A toggle
// reveals two buttons; one opens a panel with a button for every name of the level list,
// the other a panel with a button for every light of the scene's light group, and pressing
// a light button leaves exactly that light on. Every operation is bound to a control in the
// scene; no game code calls them.
#include "platform/core/Component.h"
#include "platform/core/Fields.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace tq {

class SceneObject;

class ButtonPanel : public Component {
public:
    // How far the developer toggle moves up when switched on (and back down when off).
    static constexpr float kToggleRisePx = 170.0f;
    static constexpr float kToggleMoveSec = 0.5f;
    // Gap between the buttons laid out in a panel's content.
    static constexpr float kGridSpacingPx = 24.0f;

    // The level panel and the container that receives its buttons.
    Ref<SceneObject> buttonPanel;
    Ref<SceneObject> buttonPanelContent;
    // Template of a level button.
    TemplateRef buttonPrefab;
    Ref<SceneObject> settingPanel;
    // The light panel and the container that receives its buttons.
    Ref<SceneObject> lightButtonPanel;
    Ref<SceneObject> lightButtonPanelContent;
    // The light group: its direct children are the lights to choose from.
    Ref<SceneObject> dLights;
    // Template of a light button.
    TemplateRef lButton;
    // Shown while the developer option is on.
    Ref<SceneObject> settingLevelButton;
    Ref<SceneObject> settingsLightButton;

    // Adds a button for every level name (each call adds a full set), then swaps the
    // settings panel for the level panel.
    void ActiveButtonPanel();
    void DeActivateButtonPanel();
    // Logs the label of the selected control.
    void LodLevel();
    // Loads the level named by the selected control's label (what a level button does).
    void LoadSelectedLevel();
    void ActiveSettingPanel();
    void DeactiveSettingPanel();
    void ActiveLighButtonPanel();
    void DeactiveLighButtonPanel();
    // Switches on exactly the lights named like the selected control's label.
    void MakeLightActive();
    // Follows the toggle of the selected control: on raises it and then shows the two
    // buttons, off hides them at once and lowers it.
    void DeveloperOption();

    std::string_view typeName() const override { return "ButtonPanel"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    void onStart() override;

private:
    Routine showDeveloperButtons(Ref<SceneObject> toggle);
    // A copy of a button template under content, labelled label.
    SceneObject* addButton(const TemplateRef& tmpl, SceneObject* content, const std::string& label);
    // The selected control's label text; false when nothing labelled is selected.
    bool selectedLabel(std::string& out) const;
};

// The first text label on a button or below it ("" when it has none).
std::string buttonLabel(const SceneObject& button);

}  // namespace tq
