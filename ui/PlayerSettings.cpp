/*
 * Keeps two on/off settings in the preferences and mirrors them on toggles and labels. Creation
 * applies the stored vibration choice, and start brings the controls in line with the store. A
 * later change arrives by operation name, is stored, and is then drawn again from the store.
 */
#include "ui/PlayerSettings.h"

#include "game/PrefKeys.h"
#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/storage/Preferences.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Ui.h"
#include "platform/audio/Vibration.h"

namespace tq {

namespace {
// A key that was never written reads as 1, so both settings start out on.
bool stored(Preferences& prefs, const char* key) { return prefs.getInt(key, 1) != 0; }
}  // namespace

void PlayerSettings::fields(FieldReader& f) {
    f.field("vibrationToggle", vibrationToggle);
    f.field("usageReportsToggle", usageReportsToggle);
    f.field("vibrationLabel", vibrationLabel);
    f.field("usageReportsLabel", usageReportsLabel);
    f.field("vibrationCaption", vibrationCaption);
    f.field("usageReportsCaption", usageReportsCaption);
    f.field("onSprite", onSprite);
    f.field("offSprite", offSprite);
}

bool PlayerSettings::callAction(std::string_view op, float value) {
    // The toggle state arrives as a float: 1 gives on, 0 gives off.
    if (op == "SetVibration") SetVibration(value > 0.5f);
    else if (op == "SetUsageReports") SetUsageReports(value > 0.5f);
    else return false;
    return true;
}

void PlayerSettings::onCreate() {
    if (Vibration* v = Vibration::of(engine())) v->setEnabled(stored(engine().prefs(), keys::kVibrationOn));
}

void PlayerSettings::onStart() {
    Preferences& prefs = engine().prefs();
    // Set without notifying, so that showing the stored state does not count as a change by the
    // player.
    if (vibrationToggle) vibrationToggle->setIsOnWithoutNotify(stored(prefs, keys::kVibrationOn));
    if (usageReportsToggle) usageReportsToggle->setIsOnWithoutNotify(stored(prefs, keys::kUsageReportsOn));
    refresh();
}

void PlayerSettings::SetVibration(bool on) {
    engine().prefs().setInt(keys::kVibrationOn, on ? 1 : 0);
    if (Vibration* v = Vibration::of(engine())) v->setEnabled(on);
    refresh();
}

void PlayerSettings::SetUsageReports(bool on) {
    engine().prefs().setInt(keys::kUsageReportsOn, on ? 1 : 0);
    refresh();
}

// Reads the store rather than the toggles, so a setter must write its value before calling this.
void PlayerSettings::refresh() {
    Preferences& prefs = engine().prefs();
    show(vibrationToggle.get(), vibrationLabel.get(), vibrationCaption, stored(prefs, keys::kVibrationOn));
    show(usageReportsToggle.get(), usageReportsLabel.get(), usageReportsCaption, stored(prefs, keys::kUsageReportsOn));
}

// A caption "Sound" would read "Sound: ON" or "Sound: OFF".
void PlayerSettings::show(Toggle* toggle, Text* label, const std::string& caption, bool on) {
    if (label) label->setText(caption + (on ? ": ON" : ": OFF"));
    if (toggle)
        if (auto* picture = toggle->object().getComponent<Image>()) picture->setSprite(on ? onSprite : offSprite);
}

}  // namespace tq
