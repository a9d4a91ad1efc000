#pragma once
// Scene-data bindings from a control to an operation of a component, so that a scene file
// says which button calls what: "Canvas:UIManager.ResetGame" (object path, ':', component
// type, '.', operation). A component answers through Component::callAction.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace tq {

class Scene;

struct ActionBinding {
    std::string objectPath;  // full path from a root, or a plain object name
    std::string component;   // type name
    std::string method;
};

Result<ActionBinding> parseActionBinding(std::string_view text);

// Calls the bound operation with value (sliders pass their value, toggles 1 or 0, buttons 0).
// An object, component or operation that is not there is logged as an error; false then.
bool invokeAction(Scene& scene, const ActionBinding& binding, float value);
// Parses every text of a control's list; faulty ones are logged and dropped.
std::vector<ActionBinding> parseActionList(const std::vector<std::string>& texts, Scene& scene,
                                           std::string_view control);

}  // namespace tq
