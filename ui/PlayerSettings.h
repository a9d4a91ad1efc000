#pragma once
// The player's switches on the settings panel: vibration and usage reports, each a toggle
// whose state is stored ("vibrationOn", "usageReportsOn"; on until switched off) and shown
// on the toggle itself (its label reads "<caption>: ON" or "OFF", its picture turns from
// the on to the off sprite). Vibration off means no rumble at all; reports off, that no
// report leaves the device (the reporting client reads the stored switch itself). It sits on
// an object that is active from the scene's start (the canvas), so the toggles show the
// stored switches before the panel first opens.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace tq {

class Text;
class Toggle;

class PlayerSettings : public Component {
public:
    Ref<Toggle> vibrationToggle;
    Ref<Toggle> usageReportsToggle;
    // Labels on the toggles and their captions.
    Ref<Text> vibrationLabel;
    Ref<Text> usageReportsLabel;
    std::string vibrationCaption = "VIBRATION";
    std::string usageReportsCaption = "USAGE REPORTS";
    // The toggles' pictures when on and off.
    std::string onSprite = "button-green";
    std::string offSprite = "button-grey";

    // Bound to the toggles' change notifications in the scene; store and apply at once.
    void SetVibration(bool on);
    void SetUsageReports(bool on);

    std::string_view typeName() const override { return "PlayerSettings"; }
    void fields(FieldReader& f) override;
    bool callAction(std::string_view operation, float value) override;
    // The stored vibration switch holds from the moment the scene exists.
    void onCreate() override;
    // The toggles show the stored switches.
    void onStart() override;

private:
    void show(Toggle* toggle, Text* label, const std::string& caption, bool on);
    void refresh();
};

}  // namespace tq
